// kestrel-sim: simulated converter modules for trying the configure tool
// without hardware. Run it only inside a private network namespace
// (scripts/netns-run.sh), beside the tool.

#include "factorydefaults.h"
#include "frameconstants.h"
#include "framekeysource.h"
#include "jsontext.h"
#include "modulefactory.h"
#include "modulejson.h"
#include "modulesimulator.h"
#include "output.h"
#include "regularfile.h"
#include "signalwatcher.h"
#include "statefile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <csignal>
#include <cstdlib>

namespace {

// Exit statuses, as --help lists them.
constexpr int SaveFailed = 1;
constexpr int UnusableInput = 2;

// One module's parameters: a few hundred bytes.
constexpr qint64 LargestParametersFile = 1024 * 1024;

// Ends the program at once with status 2 after printing the message. std::exit does not unwind the
// stack, so locals of the callers, main's included, are not destroyed; it serves option and file
// errors before and after the simulator exists.
[[noreturn]] void fail(const QString &message)
{
    printError(message);
    std::exit(UnusableInput);
}

// The parameters every new module starts with: the factory defaults, changed by the --params file.
DeviceRecord readStartingParameters(const QString &path)
{
    // Starts from the factory defaults, so a --params file only has to name the fields it changes;
    // with no --params the defaults are returned unchanged.
    DeviceRecord parameters = factoryDefaultRecord();
    if (path.isEmpty())
        return parameters;
    QByteArray content;
    QString error;
    // The file is read whole, but only when it is a regular file of at most 1 MiB.
    if (!readRegularFile(path, LargestParametersFile, &content, &error))
        fail(error);
    QJsonDocument document;
    if (!parseJsonText(content, &document, &error))
        fail(QStringLiteral("%1: %2").arg(path, error));
    // Module fields are keyed by name, so the document must be one object; the message assumes the
    // only other document parseJsonText lets through is an array.
    if (!document.isObject())
        fail(QStringLiteral("%1: expected a JSON object of module fields such as {\"baud\": 115200}, got an array")
                 .arg(path));
    const QJsonObject object = document.object();

    // Who a module is comes from the options, one module at a time.
    const QList<QPair<QString, QString>> identity = {{QStringLiteral("mac"), QStringLiteral("--mac")},
                                                     {QStringLiteral("version"), QStringLiteral("--firmware")},
                                                     {QStringLiteral("name"), QStringLiteral("--name-prefix")},
                                                     {QStringLiteral("name-hex"), QStringLiteral("--name-prefix")}};
    // Each key is paired with the option that supplies it, so the message can point there: "mac"
    // to --mac, "version" to --firmware, and both "name" and "name-hex" to --name-prefix.
    for (const auto &key : identity) {
        if (object.contains(key.first))
            fail(QStringLiteral("%1: \"%2\" is given by %3, not in the starting parameters")
                     .arg(path, key.first, key.second));
    }
    // moduleFromJson reads the object over a copy of the defaults, so fields left out keep their
    // default values; SendCheck::None applies none of the send rules, which lets the simulator
    // start from values the tools would refuse to send.
    DeviceRecord base = parameters;
    // Any value a module can report: kestrel-sim plays the modules the tools must cope with.
    if (!moduleFromJson(object, base, &parameters, &error, SendCheck::None))
        fail(QStringLiteral("%1: %2").arg(path, error));
    // The starting record carries no MAC; makeModules gets the first MAC separately in
    // request.firstMac.
    parameters.macAddress.clear();
    return parameters;
}

} // namespace

int main(int argc, char *argv[])
{
    initProgramOutput(QStringLiteral("kestrel-sim"));
    QString argumentError;
    // Checked before QCoreApplication is built from argv, so arguments that are not UTF-8 are
    // refused with status 2.
    if (!argumentsAreUtf8(argc, argv, &argumentError))
        fail(argumentError);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrel-sim"));
    // Before any file is opened, so that SIGINT and SIGTERM always end the program.
    SignalWatcher signalWatcher;
    // Until forwardToEventLoop is called further down, SIGINT or SIGTERM ends the program at once;
    // after it, they arrive as stopRequested so a pending save can be finished first.
    signalWatcher.endAtOnceUntilForwarded();

    QCommandLineParser parser;
    // QString::arg fills the lowest-numbered marker first, so SaveFailed goes to %1, UnusableInput
    // to %2 and DevicePort to %3, even though %3 appears first in the text.
    parser.setApplicationDescription(
        QStringLiteral("Plays serial-to-Ethernet converter modules on UDP port %3: answers searches and applies\n"
                       "configuration frames addressed to its modules. Its broadcasts must reach no real network: run\n"
                       "it only inside a private network namespace.\n"
                       "Module fields in JSON (--params, --state) are those of kestrelctl: mac, name, name-hex,\n"
                       "version, mode, ip-type, ip, mask, gateway, local-port, remote-ip, remote-port, baud,\n"
                       "parity, data-bits, stop-bits, modbus.\n"
                       "Exit status: 0 when stopped by SIGINT or SIGTERM or by the power cut of --power-cut-after,\n"
                       "%1 when the state file could not be saved while running (after the replies in hand are sent),\n"
                       "%2 when an option or a file given cannot be used.")
            .arg(SaveFailed)
            .arg(UnusableInput)
            .arg(DevicePort));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption countOption(
        {QStringLiteral("n"), QStringLiteral("count")},
        QStringLiteral("Number of modules, from 1 to %1 (default 1).").arg(MaxModuleCount), QStringLiteral("N"),
        QStringLiteral("1"));
    // The defaults come from a default ModuleRequest, so --help shows the same values makeModules
    // would use if the option were left out.
    const QCommandLineOption macOption(QStringLiteral("mac"),
                                       QStringLiteral("MAC of the first module, 12 hex digits; the others follow it."),
                                       QStringLiteral("hex"), ModuleRequest().firstMac);
    const QCommandLineOption nameOption(
        QStringLiteral("name-prefix"),
        QStringLiteral("Module names are this prefix and a number from 1, cut to the 10 bytes of the name field."),
        QStringLiteral("text"), ModuleRequest().namePrefix);
    const QCommandLineOption versionOption(QStringLiteral("firmware"),
                                           QStringLiteral("Firmware version the modules report, four numbers from 0 "
                                                          "to 15."),
                                           QStringLiteral("a.b.c.d"), ModuleRequest().version);
    const QCommandLineOption paramsOption(
        QStringLiteral("params"),
        QStringLiteral("JSON object of starting parameters, such as {\"baud\": 115200, \"parity\": \"even\"}; "
                       "fields left out keep the factory defaults."),
        QStringLiteral("file"));
    const QCommandLineOption stateOption(QStringLiteral("state"),
                                         QStringLiteral("JSON state file {\"modules\": [...]}: loaded at start when it "
                                                        "exists (the options above are then not used), rewritten "
                                                        "after every change."),
                                         QStringLiteral("file"));
    const QCommandLineOption keyOption(
        QStringLiteral("key"),
        QStringLiteral("Frame key, 32 hex digits. Without it: the environment variable %1, else \"%2\" in %3, "
                       "else the built-in key.")
            .arg(QLatin1String(FrameKeyVariable), QLatin1String(FrameKeySetting), settingsFilePath()),
        QStringLiteral("hex"));
    const QCommandLineOption ignoreConfigOption(
        QStringLiteral("ignore-config"),
        QStringLiteral("The modules hear configuration frames but keep their settings (to try \"not confirmed\")."));
    const QCommandLineOption silentSearchesOption(
        QStringLiteral("silent-searches"),
        QStringLiteral("Leave the first N search requests unanswered, as if the replies were lost (to try a search "
                       "that misses modules)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption powerCutOption(
        QStringLiteral("power-cut-after"),
        QStringLiteral("The modules lose power once they have taken N configuration frames: what they took is saved,\n"
                       "the rest of what arrived is lost and the program ends (to try a batch cut short)."),
        QStringLiteral("N"));
    parser.addOptions({countOption, macOption, nameOption, versionOption, paramsOption, stateOption, keyOption,
                       ignoreConfigOption, silentSearchesOption, powerCutOption});
    // parse, unlike process, does not exit by itself on a bad option, so the error goes through
    // fail and ends with status 2.
    if (!parser.parse(QCoreApplication::arguments()))
        fail(parser.errorText());
    if (parser.isSet(helpOption))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument \"%1\"; see --help").arg(parser.positionalArguments().first()));

    QString keyError;
    // The optional is filled only when --key was given, so without it installChosenFrameKey falls
    // back to the environment variable, then the settings file, then the built-in key.
    if (!installChosenFrameKey(parser.isSet(keyOption) ? std::optional<QString>(parser.value(keyOption)) : std::nullopt,
                               nullptr, &keyError))
        fail(keyError);

    QList<DeviceRecord> modules;
    QString error;
    const QString statePath = parser.value(stateOption);
    StateWriter stateWriter(statePath);
    // An empty state path means no state file; a given path must name nothing yet or a regular
    // file.
    if (!statePath.isEmpty() && !isAbsentOrRegularFile(statePath, &error))
        fail(error);
    // An existing state file takes precedence over the module options; any that were set are
    // listed as unused rather than refused.
    if (!statePath.isEmpty() && QFileInfo::exists(statePath)) {
        if (!loadModules(statePath, &modules, &error))
            fail(error);
        QStringList unused;
        for (const QCommandLineOption &option : {countOption, macOption, nameOption, versionOption, paramsOption}) {
            if (parser.isSet(option))
                unused << QStringLiteral("--") + option.names().constLast();
        }
        if (!unused.isEmpty())
            printLine(QStringLiteral("the modules come from %1; not used: %2").arg(statePath, unused.join(", ")));
    } else {
        ModuleRequest request;
        bool countIsNumber = false;
        // Only whether the text is a number is checked here; makeModules checks the range from 1
        // to MaxModuleCount.
        request.count = parser.value(countOption).toInt(&countIsNumber);
        if (!countIsNumber)
            fail(QStringLiteral("--count needs a whole number from 1 to %1, got \"%2\"")
                     .arg(MaxModuleCount)
                     .arg(parser.value(countOption)));
        request.firstMac = parser.value(macOption);
        request.namePrefix = parser.value(nameOption);
        request.version = parser.value(versionOption);
        request.parameters = readStartingParameters(parser.value(paramsOption));
        if (!makeModules(request, &modules, &error))
            fail(error);
        // The new modules are saved right away, so the state file exists from the start.
        if (!statePath.isEmpty() && !stateWriter.save(modules, &error))
            fail(error);
    }

    ModuleSimulator simulator(modules);
    // From here on simulator.modules() is the only copy; the saves read from it.
    modules.clear();
    simulator.setIgnoreConfigFrames(parser.isSet(ignoreConfigOption));
    // A whole number of at least `least`, or the program ends with a message naming the option.
    const auto wholeNumber = [&parser](const QCommandLineOption &option, int least) {
        bool read = false;
        const int number = parser.value(option).toInt(&read);
        if (!read || number < least)
            fail(QStringLiteral("--%1 needs a whole number from %2; got \"%3\"")
                     .arg(option.names().constLast())
                     .arg(least)
                     .arg(parser.value(option)));
        return number;
    };
    // The option's default "0" means this is always set, to 0 when the option is not given.
    simulator.setSilentSearches(wholeNumber(silentSearchesOption, 0));
    if (parser.isSet(powerCutOption))
        simulator.setPowerCutAfter(wholeNumber(powerCutOption, 1));
    QObject::connect(&simulator, &ModuleSimulator::event, &printLine);

    // Ending: on a signal at once; after a failed save once the replies in hand are out.
    int exitStatus = 0;
    bool stopping = false;
    // qMax keeps the highest status asked for. If no replies are in hand the loop ends now;
    // otherwise repliesSent ends it once they are out.
    const auto stopAfterReplies = [&simulator, &exitStatus, &stopping](int status) {
        exitStatus = qMax(exitStatus, status);
        stopping = true;
        if (!simulator.isAnswering())
            QCoreApplication::exit(exitStatus);
    };
    // repliesSent is emitted on every round of replies, so it only ends the loop once stopping has
    // been set.
    QObject::connect(&simulator, &ModuleSimulator::repliesSent, [&exitStatus, &stopping] {
        if (stopping)
            QCoreApplication::exit(exitStatus);
    });

    // Changes that arrive together are saved together.
    QTimer saveTimer;
    // Single-shot with a zero interval: several moduleChanged signals in one pass of the event
    // loop restart the same timer and lead to one save.
    saveTimer.setSingleShot(true);
    const auto save = [&simulator, &stateWriter, &exitStatus]() {
        QString saveError;
        if (stateWriter.save(simulator.modules(), &saveError))
            return true;
        printError(QStringLiteral("could not save the state, stopping: %1").arg(saveError));
        exitStatus = SaveFailed;
        return false;
    };
    if (!statePath.isEmpty()) {
        // The writer is told which module changed before the save that follows.
        QObject::connect(&simulator, &ModuleSimulator::moduleChanged, [&stateWriter, &saveTimer](int index) {
            stateWriter.moduleChanged(index);
            saveTimer.start(0);
        });
        // A failed save does not drop the replies being sent: the program stops with status 1 once
        // they are out.
        QObject::connect(&saveTimer, &QTimer::timeout, [&save, &stopAfterReplies] {
            if (!save())
                stopAfterReplies(SaveFailed);
        });
    }
    // A save still pending is done before the loop ends; if it fails, save sets exitStatus to 1
    // before exit reads it.
    QObject::connect(&signalWatcher, &SignalWatcher::stopRequested, [&saveTimer, &save, &exitStatus](int number) {
        printLine(QStringLiteral("stopping on %1").arg(number == SIGINT ? "SIGINT" : "SIGTERM"));
        if (saveTimer.isActive()) {
            saveTimer.stop();
            save();
        }
        QCoreApplication::exit(exitStatus);
    });

    // What the modules took is saved after the event loop, as on a signal.
    QObject::connect(&simulator, &ModuleSimulator::powerLost, [&exitStatus] { QCoreApplication::exit(exitStatus); });

    // Forwarding starts only after every connection is made, so no stop request can arrive before
    // it has a handler.
    signalWatcher.forwardToEventLoop();
    if (!simulator.start(&error))
        fail(error);
    // Returns the value passed to QCoreApplication::exit, which is exitStatus at that moment.
    const int status = app.exec();
    // The event loop may still have handled frames after the signal asked it to end, each announced as configured:
    // they are saved too.
    if (saveTimer.isActive()) {
        saveTimer.stop();
        save();
    }
    // A save here that fails sets exitStatus to 1 after the loop has returned, so the higher of
    // the two is returned.
    return qMax(status, exitStatus);
}
