// provision: commission a batch in one pass, from a list or an address range: one search, one frame for each module
// that needs one, one read-back search.

#include "commands.h"

#include "commandline.h"
#include "configuration.h"
#include "inventory.h"
#include "moduleenums.h"
#include "modulejson.h"
#include "modulereport.h"
#include "output.h"
#include "provisionplan.h"
#include "rangeplan.h"
#include "regularfile.h"
#include "session.h"
#include "verifyoptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace {

constexpr int MostNumber = 999999999; // {n} as the name pattern takes it: at most nine digits
// The placeholder --name-pattern must contain; planRange fills it with the module's number.
const QLatin1String NumberPlaceholder("{n}");
// The planning search asks again while a round still adds modules, so that a module whose reply was lost is not
// taken for absent and its address handed out again; this many rounds at the most.
constexpr int MostPlanningRounds = 5;

// The report's form, chosen by --json or --csv.
enum class Form { Text, Json, Csv };

// The checks run in order. A missing module and an unchanged one are reported as such even in a
// dry run. A confirmed target says "confirmed" before the sent test is reached. A sent target
// without problems says "sent".
QString outcomeOf(const ProvisionTarget &target, bool dryRun)
{
    if (!target.found)
        return QStringLiteral("not found");
    if (target.changes.isEmpty())
        return QStringLiteral("nothing to do");
    if (dryRun)
        return QStringLiteral("would change");
    if (target.confirmed)
        return QStringLiteral("confirmed");
    if (!target.sent)
        return QStringLiteral("not sent");
    return target.problems.isEmpty() ? QStringLiteral("sent") : QStringLiteral("not confirmed");
}

QJsonObject targetJson(const ProvisionTarget &target, bool dryRun)
{
    // One object per target, with changes, warnings and problems as string arrays.
    return {{QStringLiteral("mac"), target.row.mac},
            {QStringLiteral("line"), target.row.line},
            {QStringLiteral("found"), target.found},
            {QStringLiteral("outcome"), outcomeOf(target, dryRun)},
            {QStringLiteral("changes"), QJsonArray::fromStringList(target.changes)},
            {QStringLiteral("sent"), target.sent},
            {QStringLiteral("confirmed"), target.confirmed},
            {QStringLiteral("warnings"), QJsonArray::fromStringList(target.warnings)},
            {QStringLiteral("problems"), QJsonArray::fromStringList(target.problems)}};
}

QString reportText(const ProvisionPlan &plan, Form form, bool dryRun, const QString &summary, int rounds)
{
    if (form == Form::Json) {
        QJsonArray modules;
        for (const ProvisionTarget &target : plan.targets)
            modules.append(targetJson(target, dryRun));
        const QJsonObject report {{QStringLiteral("modules"), modules},
                                  {QStringLiteral("summary"), summary},
                                  {QStringLiteral("dry-run"), dryRun},
                                  {QStringLiteral("search-rounds"), rounds}};
        // Indented QJsonDocument output, whose keys come out sorted.
        return QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Indented));
    }
    if (form == Form::Csv) {
        // Lists are joined with "; " and passed through csvField; MACs, numbers and booleans need
        // no quoting.
        QString text = QStringLiteral("mac,line,found,outcome,changes,sent,confirmed,warnings,problems\n");
        const auto yes = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
        for (const ProvisionTarget &target : plan.targets)
            text += QStringList {target.row.mac,
                                 QString::number(target.row.line),
                                 yes(target.found),
                                 outcomeOf(target, dryRun),
                                 csvField(target.changes.join(QStringLiteral("; "))),
                                 yes(target.sent),
                                 yes(target.confirmed),
                                 csvField(target.warnings.join(QStringLiteral("; "))),
                                 csvField(target.problems.join(QStringLiteral("; ")))}
                        .join(QLatin1Char(','))
                + QLatin1Char('\n');
        return text;
    }
    QString text;
    for (const ProvisionTarget &target : plan.targets) {
        // When a target has problems, they replace its changes in the text line.
        const QStringList details = !target.problems.isEmpty() ? target.problems : target.changes;
        // Values come from the list: a terminal is shown their control characters, never handed them.
        text += details.isEmpty()
            ? QStringLiteral("%1 %2\n").arg(target.row.mac, outcomeOf(target, dryRun))
            : QStringLiteral("%1 %2: %3\n")
                  .arg(target.row.mac, outcomeOf(target, dryRun), visibleText(details.join(QStringLiteral("; "))));
    }
    // The summary line closes the text form.
    return text + summary + QLatin1Char('\n');
}

// Each warning once, with the modules it concerns (at most a few named).
void printWarnings(const ProvisionPlan &plan)
{
    // QMap orders by warning text, so order keeps the order in which warnings first appear.
    QMap<QString, QStringList> byText;
    QStringList order;
    for (const ProvisionTarget &target : plan.targets) {
        for (const QString &warning : target.warnings) {
            if (!byText.contains(warning))
                order << warning;
            byText[warning] << target.row.mac;
        }
    }
    for (const QString &warning : qAsConst(order)) {
        const QStringList macs = byText.value(warning);
        // When more modules than ClaimedByShown share a warning, the count and the first
        // ClaimedByShown MACs are named.
        printWarning(QStringLiteral("%1 (%2)").arg(
            warning,
            macs.size() <= ClaimedByShown
                ? macs.join(QStringLiteral(", "))
                : QStringLiteral("%1 modules: %2, ...")
                      .arg(macs.size())
                      .arg(QStringList(macs.mid(0, ClaimedByShown)).join(QStringLiteral(", ")))));
    }
}

// Every address given out that two modules or more claim, as one more search finds them after the read-back: a
// module whose reply was lost may still have held an address that was handed out. The search takes its whole time,
// unless --expect said how many modules there are.
QStringList sharedAddresses(Session &session, const QSet<QString> &given, int expect)
{
    FoundModules after;
    // If this search returns a failure, no shared address is reported.
    if (session.search(&after, {}, expect))
        return {};
    QStringList shared;
    QSet<QString> said;
    session.forEachAnnotated(after, [&](const FoundModule &module) {
        // Only addresses this run gave out and that other modules also claim are reported. said
        // keeps each address to one line, although every claimant reports it.
        if (module.ipClaimedByCount == 0 || !given.contains(module.record.localIp) || said.contains(module.record.localIp))
            return;
        said.insert(module.record.localIp);
        shared << QStringLiteral("%1 is claimed by %2 and %3").arg(module.record.localIp, module.record.macAddress,
                                                                  module.ipClaimedBy.join(QStringLiteral(", ")));
    });
    return shared;
}

std::optional<Failure> writeList(const QString &path, const QVector<InventoryRow> &rows, const QStringList &keys)
{
    QString error;
    if (!writeOutputFile(path, inventoryCsv(rows, keys).toUtf8(), &error))
        return Failure {ExitStatus::UsageError, QStringLiteral("%1; nothing was sent").arg(error)};
    return std::nullopt;
}

} // namespace

int provisionCommand(const QStringList &arguments)
{
    // The help text gets the exit status numbers filled in, then the send rules and frame key
    // sources appended.
    CommandLine commandLine(
        QStringLiteral("provision"), QStringLiteral("FILE | --ip-range FIRST-LAST"),
        QStringLiteral(
            "Commissions a batch in one pass. FILE lists the modules by MAC with the parameters each should have:\n"
            "CSV with a header row of the fields set takes and a \"mac\" column (an empty cell keeps what the\n"
            "module reports), or JSON (an array of module objects with \"mac\", or search --json's output); at\n"
            "most 1 MB. With --ip-range instead, the modules that need an address get one: those at the factory\n"
            "address, those whose address another module or an adapter also has, those in a foreign subnet (with\n"
            "--all every module, with --foreign-subnet only those); modules in service keep address and name.\n"
            "Each gets the next address of the range in a subnet of its own adapter that nobody has (never a\n"
            "network, broadcast, adapter or gateway address), and a name from --name-pattern whose {n} goes on\n"
            "after the highest number in use. -o FILE is the inventory: its rows are kept and honoured and new\n"
            "modules appended, and it is written whole before anything is sent, so the same command again\n"
            "finishes a run that was cut short. The search asks again while a round adds modules; each module\n"
            "that does not report what its row wants gets one frame with the row's values over its own; one\n"
            "read-back search confirms them, and one more finds addresses two modules claim. What -o and\n"
            "search --csv write reads back as the same values (one apostrophe guards a cell that starts a\n"
            "formula or with an apostrophe, and is taken away again; search --csv's escaped names come back\n"
            "from their name-hex bytes).\n"
            "Before anything is sent, refused with one message naming every conflict (exit status %1): a MAC\n"
            "listed twice or answering from two addresses, one IP in two rows, an IP another module that\n"
            "answered keeps, a new name another module has, a range without a free address; and every value no\n"
            "module should get (exit status %2). Exit status %3 when some modules did not answer, %4 when some\n"
            "did not confirm (%4 wins), %1 when an address given out is claimed twice afterwards.\n"
            "Example: kestrelctl provision --ip-range 10.0.3.10-10.0.3.99 --name-pattern 'Line3-{n}' -o line3.csv\n")
                .arg(ExitStatus::Conflict)
                .arg(ExitStatus::RefusedValue)
                .arg(ExitStatus::ModuleNotFound)
                .arg(ExitStatus::NotConfirmed)
            + sendRulesHelp() + frameKeySourcesHelp());
    commandLine.addArgument(QStringLiteral("FILE"), QStringLiteral("The list, CSV or JSON, or - for stdin."));
    Session::addOptions(commandLine);
    VerifyOptions::addTo(commandLine);
    commandLine.addOption(QCommandLineOption(QStringLiteral("ip-range"),
                                             QStringLiteral("Give the modules found addresses from this range."),
                                             QStringLiteral("first-last")));
    commandLine.addOption(QCommandLineOption(QStringLiteral("name-pattern"),
                                             QStringLiteral("With --ip-range: names, {n} standing for the module's "
                                                            "place in MAC order from 1, such as 'Line3-{n}'."),
                                             QStringLiteral("pattern")));
    commandLine.addOption(QCommandLineOption(QStringLiteral("mask"),
                                             QStringLiteral("With --ip-range: the subnet mask every module gets."),
                                             QStringLiteral("mask")));
    commandLine.addOption(QCommandLineOption(QStringLiteral("gateway"),
                                             QStringLiteral("With --ip-range: the gateway every module gets."),
                                             QStringLiteral("address")));
    commandLine.addOption(QCommandLineOption(QStringLiteral("foreign-subnet"),
                                             QStringLiteral("With --ip-range: only the modules whose address lies in "
                                                            "no subnet of the adapter they answered on.")));
    commandLine.addOption(QCommandLineOption(QStringLiteral("all"),
                                             QStringLiteral("With --ip-range: modules in service get new addresses "
                                                            "and names too.")));
    commandLine.addOption(QCommandLineOption(QStringLiteral("first-number"),
                                             QStringLiteral("With --ip-range: {n} starts here (by default after the "
                                                            "highest number any module or row has)."),
                                             QStringLiteral("n")));
    commandLine.addOption(QCommandLineOption({QStringLiteral("o"), QStringLiteral("output")},
                                             QStringLiteral("With --ip-range: the inventory (CSV), written before "
                                                            "anything is sent; rows it holds already are kept and "
                                                            "honoured, new modules appended."),
                                             QStringLiteral("file")));
    Session::addExpectOption(commandLine, QStringLiteral("Stop searching once this many modules answered (by "
                                                         "default the search takes its whole --timeout)."));
    commandLine.addOption(
        QCommandLineOption(QStringLiteral("dry-run"), QStringLiteral("Print what would change and send nothing.")));
    commandLine.addOption(jsonOption(QStringLiteral("the report")));
    commandLine.addOption(
        QCommandLineOption(QStringLiteral("csv"), QStringLiteral("Print the report as CSV, a header line first.")));
    // A returned status means parsing already ended the command, and it is returned as is.
    if (const std::optional<int> status = commandLine.parse(arguments))
        return *status;

    const QStringList words = commandLine.arguments();
    const bool byRange = commandLine.isSet(QStringLiteral("ip-range"));
    // Exactly one of a single file or --ip-range is allowed. More than one word is "takes one
    // file"; a file with a range is "not both"; neither is "missing".
    if (byRange == (words.size() == 1) || words.size() > 1)
        return reportFailure(commandLine.usageError(words.size() > 1 ? QStringLiteral("takes one file")
                                                        : byRange
                                                        ? QStringLiteral("give a file or --ip-range, not both")
                                                        : QStringLiteral("a file or --ip-range is missing")));
    // These options only mean something with a range; "output" is the long name of -o.
    for (const char *option : {"name-pattern", "mask", "gateway", "foreign-subnet", "output", "all", "first-number"}) {
        if (!byRange && commandLine.isSet(QLatin1String(option)))
            return reportFailure(
                commandLine.usageError(QStringLiteral("--%1 goes with --ip-range").arg(QLatin1String(option))));
    }
    const bool json = commandLine.isSet(QStringLiteral("json"));
    const bool csv = commandLine.isSet(QStringLiteral("csv"));
    if (json && csv)
        return reportFailure(commandLine.usageError(QStringLiteral("--json and --csv exclude each other")));
    const Form form = json ? Form::Json : csv ? Form::Csv : Form::Text;
    const bool dryRun = commandLine.isSet(QStringLiteral("dry-run"));
    // 0 means no --expect: the searches run their full time, as the loop below tests expect > 0.
    int expect = 0;
    VerifyOptions verify;
    if (const std::optional<Failure> failure = VerifyOptions::read(commandLine, &verify))
        return reportFailure(*failure);

    if (const std::optional<Failure> failure = Session::readExpect(commandLine, &expect))
        return reportFailure(*failure);
    RangeRequest request;
    QVector<InventoryRow> rows; // the list, or with a range the inventory an earlier run wrote
    const QString output = commandLine.value(QStringLiteral("output"));
    if (byRange) {
        const std::optional<AddressRange> parsed = parseAddressRange(commandLine.value(QStringLiteral("ip-range")));
        if (!parsed)
            return reportFailure(commandLine.usageError(
                QStringLiteral("--ip-range needs FIRST-LAST, two IPv4 addresses, the first not above the last, such "
                               "as 10.0.3.10-10.0.3.99; got \"%1\"")
                    .arg(commandLine.value(QStringLiteral("ip-range")))));
        request.range = *parsed;
        request.namePattern = commandLine.value(QStringLiteral("name-pattern"));
        // A pattern without {n} would give every module the same name, so it is refused.
        if (commandLine.isSet(QStringLiteral("name-pattern")) && !request.namePattern.contains(NumberPlaceholder))
            return reportFailure(commandLine.usageError(
                QStringLiteral("--name-pattern needs {n} for the module's number, such as 'Line3-{n}'")));
        if (commandLine.isSet(QStringLiteral("first-number"))) {
            // parseCount refuses anything outside 0 to MostNumber. --first-number is refused as
            // well without --name-pattern, since it only numbers names.
            request.firstNumber = parseCount(commandLine.value(QStringLiteral("first-number")), 0, MostNumber);
            if (!request.firstNumber || !commandLine.isSet(QStringLiteral("name-pattern")))
                return reportFailure(commandLine.usageError(
                    QStringLiteral("--first-number needs --name-pattern and a whole number from 0 to %1; got \"%2\"")
                        .arg(MostNumber)
                        .arg(commandLine.value(QStringLiteral("first-number")))));
        }
        // Mask and gateway are passed as given; planRange and planProvision judge their values.
        for (const char *key : {"mask", "gateway"}) {
            if (commandLine.isSet(QLatin1String(key)))
                request.common.insert(QLatin1String(key), commandLine.value(QLatin1String(key)));
        }
        request.all = commandLine.isSet(QStringLiteral("all"));
        request.foreignOnly = commandLine.isSet(QStringLiteral("foreign-subnet"));
        if (request.all && request.foreignOnly)
            return reportFailure(commandLine.usageError(QStringLiteral("--all and --foreign-subnet exclude each other")));
        // -o with an empty value is refused, not treated as no inventory.
        if (commandLine.isSet(QStringLiteral("output")) && output.isEmpty())
            return reportFailure(commandLine.usageError(QStringLiteral("--output needs a file name")));
        // The inventory of an earlier run is the plan: its rows are kept and honoured.
        if (commandLine.isSet(QStringLiteral("output")) && output != QLatin1String("-") && QFileInfo(output).isFile()) {
            if (const std::optional<Failure> failure = readInventory(output, &rows))
                return reportFailure({failure->status, QStringLiteral("%1; nothing was sent").arg(failure->message)});
        }
    } else if (const std::optional<Failure> failure = readInventory(words.first(), &rows)) {
        return reportFailure(*failure);
    }

    Session session;
    // Session::open reads the session options from the command line; a failure ends the command
    // before anything is sent.
    if (const std::optional<Failure> failure = session.open(commandLine))
        return reportFailure(*failure);
    // The whole search, not only until the listed modules answered: an address is checked against every module
    // that answers, listed or not.
    // A module whose reply was lost would look absent, and its address free: the search asks again while a round
    // still adds modules (a list given names its modules, so that search may end once they all answered).
    FoundModules found;
    int rounds = 0;
    // before starts at -1, so the first search always runs. The loop goes on while a round grew
    // found, below five rounds, and until expect modules answered. Example: searches finding 10,
    // 12 and 12 modules stop after the third.
    for (int before = -1; found.size() > before && rounds < MostPlanningRounds && !(expect > 0 && found.size() >= expect);
         ++rounds) {
        before = found.size();
        if (const std::optional<Failure> failure = session.search(&found, {}, expect))
            return reportFailure(*failure);
    }
    // annotated adds the notes (foreign subnet, shared addresses, other sources) that planning
    // uses.
    const QList<FoundModule> answered = session.annotated(found);

    RangePlan ranged;
    if (byRange) {
        // With no answer and no inventory, there is nothing to plan.
        if (answered.isEmpty() && rows.isEmpty())
            return reportFailure({ExitStatus::NothingFound, QStringLiteral("no module answered")});
        // planRange honours the rows of an earlier inventory and appends the modules that need an
        // address; a non-empty conflict refuses the whole run.
        ranged = planRange(request, answered, session.searchAdapters(), rows);
        if (!ranged.conflict.isEmpty())
            return reportFailure(
                {ExitStatus::Conflict, QStringLiteral("refused, nothing was sent: %1").arg(ranged.conflict)});
        // From here on, the range's rows are handled exactly like a given list.
        rows = ranged.rows;
    }

    // Conflicts are checked before refused values, and both before the inventory is written or
    // anything is sent.
    ProvisionPlan plan = planProvision(rows, answered);
    if (!plan.conflicts.isEmpty())
        return reportFailure(
            {ExitStatus::Conflict,
             QStringLiteral("refused, nothing was sent: %1 %2:")
                 .arg(plan.conflicts.size())
                 .arg(plan.conflicts.size() == 1 ? QStringLiteral("conflict") : QStringLiteral("conflicts")),
             plan.conflicts});
    if (!plan.refusals.isEmpty())
        return reportFailure({ExitStatus::RefusedValue,
                              QStringLiteral("refused, nothing was sent: %1 %2:")
                                  .arg(plan.refusals.size())
                                  .arg(plan.refusals.size() == 1 ? QStringLiteral("value") : QStringLiteral("values")),
                              plan.refusals});

    // The inventory is on disk, whole, before any module changes: a run killed part-way is finished by the next.
    if (byRange && commandLine.isSet(QStringLiteral("output"))) {
        // Name and ip come first, then every other key in the order first met. Name is dropped
        // when no row has one: rows holding only ip and mask give the columns ip,mask.
        QStringList keys {QStringLiteral("name"), QStringLiteral("ip")};
        for (const InventoryRow &row : qAsConst(rows)) {
            for (const QString &key : row.fields.keys()) {
                if (!keys.contains(key))
                    keys << key;
            }
        }
        bool named = false;
        for (const InventoryRow &row : qAsConst(rows))
            named = named || row.fields.contains(QStringLiteral("name"));
        if (!named)
            keys.removeFirst();
        // Written before sending, so a run cut short is finished by running the same command again
        // with this file.
        if (const std::optional<Failure> failure = writeList(output, rows, keys))
            return reportFailure(*failure);
    }

    // Warnings are printed once before sending and do not stop the run.
    printWarnings(plan);

    QStringList duplicates; // addresses two modules claim once the modules confirmed
    QList<QPair<DeviceRecord, DeviceRecord>> frames;
    for (const ProvisionTarget &target : qAsConst(plan.targets)) {
        // Only found modules with changes get a frame, pairing what the row wants with what the
        // module reported.
        if (target.found && !target.changes.isEmpty())
            frames.append({target.wanted, target.reported});
    }
    if (!dryRun && !frames.isEmpty()) {
        QStringList notSent;
        // notSent collects the MACs whose frame could not be built; a returned failure ends the
        // command.
        if (const std::optional<Failure> failure = sendConfigurations(session, frames, &notSent))
            return reportFailure(*failure);
        QList<DeviceRecord> sent;
        for (ProvisionTarget &target : plan.targets) {
            if (!target.found || target.changes.isEmpty())
                continue;
            // Targets without a frame keep sent false and get a problem instead.
            target.sent = !notSent.contains(target.row.mac);
            if (!target.sent)
                target.problems << QStringLiteral("its frame could not be built");
            else
                sent << target.wanted;
        }
        if (verify.verify && !sent.isEmpty()) {
            // readBack maps each MAC to the differences still left. A MAC without an entry has
            // none and counts as confirmed.
            const QHash<QString, QStringList> left = readBack(session, sent, verify.timeoutMs);
            for (ProvisionTarget &target : plan.targets) {
                if (!target.sent)
                    continue;
                // The read-back's findings replace the target's problems.
                target.problems = left.value(target.row.mac);
                target.confirmed = target.problems.isEmpty();
            }
            QSet<QString> given; // the static addresses this run changed
            for (const ProvisionTarget &target : qAsConst(plan.targets)) {
                // Only static addresses that actually changed are checked for sharing; DHCP
                // modules and unchanged addresses are left out.
                if (target.sent && target.wanted.ipType == Module::StaticIp
                    && target.wanted.localIp != target.reported.localIp)
                    given.insert(target.wanted.localIp);
            }
            // The extra search runs only when an address was given out.
            if (!given.isEmpty())
                duplicates = sharedAddresses(session, given, expect);
        }
    }

    int notFound = 0;
    int notConfirmed = 0;
    int changed = 0;
    for (const ProvisionTarget &target : qAsConst(plan.targets)) {
        // Every target falls into found or not found; changed counts found targets with changes,
        // whether or not their frame was sent.
        notFound += target.found ? 0 : 1;
        changed += target.found && !target.changes.isEmpty() ? 1 : 0;
        // Unconfirmed targets are counted only when the read-back ran.
        notConfirmed += target.sent && verify.verify && !target.confirmed ? 1 : 0;
    }
    QString summary;
    // Example: 10 targets, 4 changed, 1 not confirmed and 2 not found give "10 modules: 4 changed
    // and 3 confirmed, 4 already as wanted, 2 not found".
    if (plan.targets.isEmpty())
        summary = QStringLiteral("nothing to do: no module to provision");
    else if (changed == 0 && notFound == 0)
        summary = QStringLiteral("nothing to do: all %1 modules already report what the list wants")
                      .arg(plan.targets.size());
    else if (dryRun)
        summary = QStringLiteral("dry run, nothing was sent: %1 of %2 modules would change, %3 not found")
                      .arg(changed)
                      .arg(plan.targets.size())
                      .arg(notFound);
    else
        summary = QStringLiteral("%1 modules: %2 changed and %3, %4 already as wanted, %5 not found")
                      .arg(plan.targets.size())
                      .arg(changed)
                      .arg(!verify.verify ? QStringLiteral("sent unconfirmed")
                                          : QStringLiteral("%1 confirmed").arg(changed - notConfirmed))
                      .arg(plan.targets.size() - changed - notFound)
                      .arg(notFound);
    // With a range, the summary adds the modules planRange left alone and the inventory rows it
    // kept.
    if (byRange)
        summary += QStringLiteral("; %1 in service left alone (a unique address of their adapter's subnet; --all "
                                  "re-addresses them), %2 rows kept from the inventory")
                       .arg(ranged.leftAlone)
                       .arg(ranged.keptRows);
    // The report is printed before any failing exit status, so every run shows what happened to
    // each module.
    printOut(reportText(plan, form, dryRun, summary, session.lastSearch().rounds));
    // Exit statuses go in this order: shared addresses (Conflict), then NotConfirmed, then
    // ModuleNotFound. Not confirmed wins over not found, as the help says.
    if (!duplicates.isEmpty())
        return reportFailure({ExitStatus::Conflict,
                              QStringLiteral("%1 addresses are claimed by two modules or more after provisioning:")
                                  .arg(duplicates.size()),
                              duplicates});
    if (notConfirmed > 0)
        return reportFailure({ExitStatus::NotConfirmed,
                              QStringLiteral("%1 of %2 modules did not confirm").arg(notConfirmed).arg(changed)});
    if (notFound > 0)
        return reportFailure(
            {ExitStatus::ModuleNotFound,
             QStringLiteral("%1 of %2 modules did not answer").arg(notFound).arg(plan.targets.size())});
    return ExitStatus::Success;
}
