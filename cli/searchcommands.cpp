// search, show and export: commands that only listen to what modules report.

#include "commands.h"

#include "commandline.h"
#include "macaddress.h"
#include "modulereport.h"
#include "output.h"
#include "regularfile.h"
#include "searchrounds.h"
#include "session.h"

#include <QJsonDocument>

namespace {

// Indented JSON as text, the form that show and export print.
QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// The hint comes from the last search, so this belongs after session.search.
QString noModuleAnswered(const Session &session)
{
    return QStringLiteral("no module answered") + session.noAnswerHint();
}

// The one MAC a command takes, searched for until it answers.
struct OneModule {
    // Set when the command must end; module is then left default.
    std::optional<Failure> failure;
    FoundModule module;
};

// Checks the argument count and the MAC text before opening the session, so a usage error binds no
// port and sends nothing. The search is given the one MAC, so it ends as soon as that module
// answers; a module that never answers is ModuleNotFound with the session's hint.
OneModule findOneModule(const CommandLine &commandLine, Session &session)
{
    OneModule result;
    const QStringList arguments = commandLine.arguments();
    if (arguments.size() != 1) {
        result.failure = commandLine.usageError(arguments.isEmpty() ? QStringLiteral("the MAC address is missing")
                                                                    : QStringLiteral("takes one MAC address"));
        return result;
    }
    // The parsed value, not the raw argument, is what the search and found.contains compare.
    const std::optional<QString> mac = parseMacAddress(arguments.first());
    if (!mac) {
        result.failure = commandLine.usageError(
            QStringLiteral("\"%1\" is not a MAC address such as 001A2B3C4D5E or 00:1A:2B:3C:4D:5E")
                .arg(arguments.first()));
        return result;
    }
    // Assignment in the condition: any failure from open is kept in result and returned.
    if ((result.failure = session.open(commandLine)))
        return result;
    FoundModules found;
    if ((result.failure = session.search(&found, {*mac})))
        return result;
    // found.contains decides, since the search can also end by time without the MAC having
    // answered.
    if (!found.contains(*mac)) {
        result.failure
            = Failure {ExitStatus::ModuleNotFound,
                       QStringLiteral("no module %1 answered").arg(*mac) + session.noAnswerHint()};
        return result;
    }
    // Notes are filled in from the adapters the session searched through.
    result.module = session.annotated(found.module(*mac));
    return result;
}

} // namespace

// Checks its arguments and options before opening the session, then searches with no MAC list, so
// only --expect or the end of the rounds stops it. It prints the list in the chosen form and then
// judges the count.
int searchCommand(const QStringList &arguments)
{
    CommandLine commandLine(
        QStringLiteral("search"), QString(),
        QStringLiteral(
            "Sends the discovery request through every adapter that can broadcast and lists the modules\n"
            "that answer, merged by MAC. Notes point out a module whose address lies in no subnet of the\n"
            "adapter it answered on (\"foreign subnet\": nobody there can reach it), an address claimed by\n"
            "two modules, and a MAC that answered from two addresses. A search takes --timeout when the\n"
            "system drops no reply. When it dropped replies for want of room, the request goes out again as\n"
            "soon as the replies before have stopped coming, and again only while a request adds modules, up\n"
            "to %1 rounds in all; the last round waits the whole --timeout for late replies. Replies still\n"
            "dropped in the last round are warned about. Where the system counts no drops (Windows), the\n"
            "search asks once and warns that modules may be missing.\n")
                .arg(SearchRounds::MostRounds)
            + frameKeySourcesHelp());
    Session::addOptions(commandLine);
    Session::addExpectOption(commandLine, QStringLiteral("Stop as soon as this many modules answered; fewer is exit "
                                                         "status %1.")
                                              .arg(ExitStatus::NothingFound));
    commandLine.addOption(jsonOption(QStringLiteral("the modules, the search's rounds and the replies still lost")));
    commandLine.addOption(
        QCommandLineOption(QStringLiteral("csv"), QStringLiteral("Print the modules as CSV, a header line first.")));
    // A status here ends the command at once, before anything is sent.
    if (const std::optional<int> status = commandLine.parse(arguments))
        return *status;

    if (!commandLine.arguments().isEmpty())
        return reportFailure(
            commandLine.usageError(QStringLiteral("unexpected argument \"%1\"").arg(commandLine.arguments().first())));
    const bool json = commandLine.isSet(QStringLiteral("json"));
    const bool csv = commandLine.isSet(QStringLiteral("csv"));
    if (json && csv)
        return reportFailure(commandLine.usageError(QStringLiteral("--json and --csv exclude each other")));
    int expect = 0;
    // Read before the session opens, so a bad --expect fails without touching the network; when
    // absent, expect stays 0 and never ends the search early.
    if (const std::optional<Failure> failure = Session::readExpect(commandLine, &expect))
        return reportFailure(*failure);

    Session session;
    if (const std::optional<Failure> failure = session.open(commandLine))
        return reportFailure(*failure);
    FoundModules found;
    if (const std::optional<Failure> failure = session.search(&found, {}, expect))
        return reportFailure(*failure);

    const int listed = found.size();
    // JSON is written even for an empty list, and CSV then prints its header alone; the table
    // prints nothing.
    if (json) {
        // A module at a time from the kept replies: a long list is never held decoded.
        writeSearchJson(
            listed, [&](const ModuleVisitor &visit) { session.forEachAnnotated(found, visit); }, session.lastSearch(),
            printOut);
    } else if (listed > 0) {
        // Only the table and CSV forms decode every module at once.
        const QList<FoundModule> modules = session.annotated(found);
        printOut(csv ? csvText(modules) : tableText(modules));
    } else if (csv) {
        printOut(csvText({}));
    }

    // Output is written before these failures, so a caller still gets it when the exit status is
    // NothingFound.
    if (listed == 0)
        return reportFailure({ExitStatus::NothingFound, noModuleAnswered(session)});
    // With --expect 5 and 3 modules answering, the 3 are printed and the command still ends with
    // NothingFound.
    if (listed < expect)
        return reportFailure(
            {ExitStatus::NothingFound, QStringLiteral("%1 of %2 expected modules answered").arg(listed).arg(expect)});
    return ExitStatus::Success;
}

// Goes through findOneModule, so parsing, searching and the not-found failure are the same as for
// export.
int showCommand(const QStringList &arguments)
{
    CommandLine commandLine(QStringLiteral("show"), QStringLiteral("MAC"),
                            QStringLiteral("Searches until the module answers and prints its parameters, one field a "
                                           "line, with the\nfield names of the JSON form.\n")
                                + frameKeySourcesHelp());
    commandLine.addArgument(QStringLiteral("MAC"), QStringLiteral("The module, such as 00:1A:2B:3C:4D:5E."));
    Session::addOptions(commandLine);
    commandLine.addOption(jsonOption(QStringLiteral("the parameters")));
    if (const std::optional<int> status = commandLine.parse(arguments))
        return *status;

    Session session;
    const OneModule found = findOneModule(commandLine, session);
    if (found.failure)
        return reportFailure(*found.failure);
    printOut(commandLine.isSet(QStringLiteral("json")) ? jsonText(reportJson(found.module))
                                                       : detailsText(found.module));
    return ExitStatus::Success;
}

// Like show, but prints the export form and can write it to a file through --output.
int exportCommand(const QStringList &arguments)
{
    CommandLine commandLine(QStringLiteral("export"), QStringLiteral("MAC"),
                            QStringLiteral("Writes the module's parameters as a JSON object, the form that kestrelctl "
                                           "apply reads\nand kestrel-sim keeps its modules in.\n")
                                + frameKeySourcesHelp());
    commandLine.addArgument(QStringLiteral("MAC"), QStringLiteral("The module, such as 00:1A:2B:3C:4D:5E."));
    Session::addOptions(commandLine);
    const QCommandLineOption outputOption(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write to this file instead of stdout (\"-\": stdout). A file is "
                       "replaced whole; a FIFO or a device is written to."),
        QStringLiteral("file"));
    commandLine.addOption(outputOption);
    if (const std::optional<int> status = commandLine.parse(arguments))
        return *status;
    // An empty --output value is refused before the search, so no module is searched for in vain.
    if (commandLine.isSet(QStringLiteral("output")) && commandLine.value(QStringLiteral("output")).isEmpty())
        return reportFailure(commandLine.usageError(QStringLiteral("--output needs a file name")));

    Session session;
    const OneModule found = findOneModule(commandLine, session);
    if (found.failure)
        return reportFailure(*found.failure);
    const QString text = jsonText(exportJson(found.module));
    if (!commandLine.isSet(QStringLiteral("output"))) {
        printOut(text);
        return ExitStatus::Success;
    }
    QString error;
    // A file that cannot be written ends with UsageError and the message writeOutputFile gave.
    if (!writeOutputFile(commandLine.value(QStringLiteral("output")), text.toUtf8(), &error))
        return reportFailure({ExitStatus::UsageError, error});
    return ExitStatus::Success;
}
