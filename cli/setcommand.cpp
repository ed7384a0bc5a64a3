// set: change some of a module's parameters, send them, read them back.

#include "commands.h"

#include "commandline.h"
#include "configframe.h"
#include "configuration.h"
#include "factorydefaults.h"
#include "macaddress.h"
#include "moduleenums.h"
#include "modulejson.h"
#include "output.h"
#include "session.h"
#include "verifyoptions.h"

#include <QSet>
#include <QVector>

namespace {

// One FIELD=VALUE argument split at its first '=': key and value are what gets applied, and word
// keeps the whole argument so that a refusal quotes exactly what was typed.
struct Edit {
    QString key;
    QString value;
    QString word; // as typed, for messages
};

// Edits are appended in the order given, and the first bad word ends the parse with a usage error.
// Only the first '=' splits, so the value may hold more '=' or be empty ("name=" gives an empty
// value). A word with no '=', or one that starts with '=', has equals <= 0 and is refused.
std::optional<Failure> parseEdits(const CommandLine &commandLine, const QStringList &words, QVector<Edit> *edits)
{
    const QStringList settable = settableModuleKeys();
    const QStringList identityKeys = identityModuleKeys() + sightingModuleKeys();
    QSet<QString> seen;
    for (const QString &word : words) {
        const int equals = word.indexOf(QLatin1Char('='));
        if (equals <= 0)
            return commandLine.usageError(QStringLiteral("\"%1\" is not FIELD=VALUE").arg(word));
        const QString key = word.left(equals);
        // Checked before the settable list, so a key of who the module is or where it was seen
        // gets this message whatever the settable list holds.
        if (identityKeys.contains(key))
            return commandLine.usageError(
                QStringLiteral("\"%1\" cannot be set: it is who the module is or where it was seen").arg(key));
        if (!settable.contains(key))
            return commandLine.usageError(QStringLiteral("unknown field \"%1\"; the fields are %2")
                                              .arg(key, settable.join(QStringLiteral(", "))));
        // A repeated key is refused rather than letting the last one win: "baud=9600 baud=115200"
        // fails here.
        if (seen.contains(key))
            return commandLine.usageError(QStringLiteral("\"%1\" is given twice").arg(key));
        seen.insert(key);
        edits->append({key, word.mid(equals + 1), word});
    }
    return std::nullopt;
}

// Both callers reach this before sendConfiguration, which is what lets the message say nothing was
// sent.
Failure refused(const QString &word, const QString &reason)
{
    return {ExitStatus::RefusedValue, QStringLiteral("refused %1: %2; nothing was sent").arg(word, reason)};
}

// Applies every edit, each refused on its own only for what its value can never be; the edits are then judged
// together, as the window judges its form, so that their order does not matter (a new address and the gateway
// of its subnet go together).
std::optional<Failure> applyEdits(DeviceRecord *record, const QVector<Edit> &edits)
{
    // A copy of the record as the module reported it, taken before the loop edits it;
    // checkEditedModule compares the edited record against this baseline.
    const DeviceRecord reported = *record;
    for (const Edit &edit : edits) {
        QString reason;
        // The first value refused on its own ends the pass, and the record is then left partly
        // edited. The caller returns on the failure, so that record is never sent.
        if (!setModuleField(record, edit.key, edit.value, &reason, EditJudgement::ValueAlone))
            return refused(edit.word, reason);
    }
    QString reason;
    if (checkEditedModule(reported, *record, &reason))
        return std::nullopt;
    QStringList words;
    for (const Edit &edit : edits)
        words << edit.word;
    return refused(words.join(QLatin1Char(' ')), reason);
}

} // namespace

// Runs in a fixed order: parse the arguments, check each value against a stand-alone sample, open
// the session, search, and apply the edits to what the module reported. It then checks the edits
// together and for address clashes, sends one frame, and, when verify is set, reads back. Every
// failure before sendConfiguration returns without sending.
int setCommand(const QStringList &arguments)
{
    CommandLine commandLine(
        QStringLiteral("set"), QStringLiteral("MAC FIELD=VALUE..."),
        QStringLiteral("Starts from what the module reports, applies the changes, checks them as the window\n"
                       "does (nothing is sent when one is refused), sends one configuration frame through the\n"
                       "adapter the module answered on, then searches again until the module reports the new\n"
                       "values. Fields and values are those of the JSON form: name, name-hex, mode (udp,\n"
                       "tcp-client, udp-server, tcp-server), ip-type (static, dhcp), ip, mask, gateway,\n"
                       "local-port (1-65535, or random in mode tcp-client), remote-ip, remote-port,\n"
                       "baud (100-2000000), parity (none, odd, even, mark, space), data-bits (5, 6, 7, 8),\n"
                       "stop-bits (1, 2), modbus (off, on). Only the fields given are checked: the module's\n"
                       "other values go back as it reported them. A change of ip or ip-type searches the\n"
                       "whole --timeout, so that the new address is compared with every module.\n"
                       "Example: kestrelctl set 00:1A:2B:3C:4D:5E mode=tcp-server local-port=8000 baud=115200\n")
            + sendRulesHelp() + frameKeySourcesHelp());
    commandLine.addArgument(QStringLiteral("MAC"), QStringLiteral("The module, such as 00:1A:2B:3C:4D:5E."));
    commandLine.addArgument(QStringLiteral("FIELD=VALUE"), QStringLiteral("A change, such as baud=115200."));
    Session::addOptions(commandLine);
    VerifyOptions::addTo(commandLine);
    addAllowDuplicateOption(commandLine);
    addAddressSearchExpectOption(commandLine);
    if (const std::optional<int> status = commandLine.parse(arguments))
        return *status;

    // The positional words are the MAC followed by the edits. With none, the MAC is reported
    // missing; with only the MAC, no edit is given.
    const QStringList words = commandLine.arguments();
    if (words.size() < 2)
        return reportFailure(commandLine.usageError(words.isEmpty() ? QStringLiteral("the MAC address is missing")
                                                                    : QStringLiteral("no FIELD=VALUE given")));
    const std::optional<QString> mac = parseMacAddress(words.first());
    if (!mac)
        return reportFailure(commandLine.usageError(
            QStringLiteral("\"%1\" is not a MAC address such as 001A2B3C4D5E or 00:1A:2B:3C:4D:5E")
                .arg(words.first())));
    QVector<Edit> edits;
    if (const std::optional<Failure> failure = parseEdits(commandLine, words.mid(1), &edits))
        return reportFailure(*failure);
    VerifyOptions verify;
    if (const std::optional<Failure> failure = VerifyOptions::read(commandLine, &verify))
        return reportFailure(*failure);
    int expect = 0;
    if (const std::optional<Failure> failure = Session::readExpect(commandLine, &expect))
        return reportFailure(*failure);

    // A value that no module could take is refused before anything goes on the network; how it goes with the
    // module's other values and its mode is judged once it has answered.
    DeviceRecord sample = factoryDefaultRecord();
    // The help allows local-port=random only in mode tcp-client, so the sample takes that mode and
    // such a value passes here; the module's real mode is judged later in applyEdits.
    sample.macAddress = *mac;
    sample.workMode = Module::TcpClient;
    // This pass works on a factory-default sample that is then dropped. It only catches values no
    // module could take before the network is touched.
    for (const Edit &edit : qAsConst(edits)) {
        QString reason;
        if (!setModuleField(&sample, edit.key, edit.value, &reason, EditJudgement::ValueAlone))
            return reportFailure(refused(edit.word, reason));
    }

    Session session;
    // The session opens only after every offline check has passed, so bad arguments never reach
    // the network.
    if (const std::optional<Failure> failure = session.open(commandLine))
        return reportFailure(*failure);
    // A new static address is compared with every module on the segment, so that search lists them all.
    QStringList keys;
    for (const Edit &edit : qAsConst(edits))
        keys << edit.key;
    const bool addressChanges = changesStaticAddress(keys);
    FoundModules found;
    // A changed address needs every module's address for the clash check, so the search is
    // unfiltered and stops at --expect. Otherwise it searches for this MAC alone.
    if (const std::optional<Failure> failure
        = addressChanges ? session.search(&found, {}, expect) : session.search(&found, {*mac}))
        return reportFailure(*failure);
    if (!found.contains(*mac))
        return reportFailure({ExitStatus::ModuleNotFound, QStringLiteral("no module %1 answered").arg(*mac)});

    // wanted starts as the reported record, so every field not named in an edit goes back as the
    // module reported it.
    const DeviceRecord reported = found.module(*mac).record;
    DeviceRecord wanted = reported;
    if (const std::optional<Failure> failure = applyEdits(&wanted, edits))
        return reportFailure(*failure);
    // The clash check uses the addresses of every module this search found. That is only complete
    // when the search was unfiltered, which the address-changing case arranges above.
    if (const std::optional<Failure> failure
        = judgeAddressClash(addressHolders(session, found), reported, wanted, allowsDuplicate(commandLine)))
        return reportFailure(*failure);
    for (const QString &warning : editWarnings(reported, wanted))
        printWarning(warning);
    // Even with nothing changed, a frame is still sent; the message then reads "no change".
    QStringList changed = changes(reported, wanted);
    if (changed.isEmpty())
        changed << QStringLiteral("no change");

    if (const std::optional<Failure> failure = sendConfiguration(session, wanted, reported))
        return reportFailure(*failure);
    // Without verification, the command succeeds as soon as the frame is sent and prints "sent"
    // instead of "confirmed".
    if (!verify.verify) {
        printLine(QStringLiteral("%1 sent: %2").arg(*mac, changed.join(QStringLiteral("; "))));
        return ExitStatus::Success;
    }
    // readBack is given only the wanted record and returns, per MAC, the fields that still differ.
    // An empty list for this MAC counts as confirmed.
    const QStringList left = readBack(session, {wanted}, verify.timeoutMs).value(*mac);
    if (!left.isEmpty())
        return reportFailure({ExitStatus::NotConfirmed,
                              QStringLiteral("%1 not confirmed: %2").arg(*mac, left.join(QStringLiteral("; ")))});
    printLine(QStringLiteral("%1 confirmed: %2").arg(*mac, changed.join(QStringLiteral("; "))));
    return ExitStatus::Success;
}
