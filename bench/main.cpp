// kestrel-bench: what the frame work, the window's receive path and a burst of simulated replies cost on this
// machine, as one table. Run by `make bench` inside a private network namespace (scripts/netns-run.sh).

#include "benchtable.h"
#include "burst.h"
#include "floodsender.h"
#include "framecosts.h"
#include "framekeysource.h"
#include "machine.h"
#include "modulememory.h"
#include "pacedsender.h"
#include "privatenetwork.h"
#include "provisionbench.h"
#include "readercost.h"
#include "receivebench.h"
#include "startup.h"
#include "timedapplication.h"

#include <QCommandLineParser>
#include <QFile>
#include <QTextStream>

#include <algorithm>

namespace {

// The sizes at which measureReceivePath runs the window's receive path, from none up to 100,000.
const QVector<int> ReceiveRowCounts = {0, 10000, 100000};
// The number of times measureStartup starts the window; its reported figure comes from these runs.
constexpr int StartupRuns = 11;
const QVector<int> ProvisionSizes = {250}; // a range of the test segment's /24
// Replies that come while the window merely listens: nobody asks again, so whatever is dropped stays missing.
constexpr int UnsolicitedReplies = 10000;

// Progress goes to stderr so that stdout carries nothing but the table. measurePreviousRelease
// relies on that: it forwards an older bench's stderr and parses its stdout.
void progress(const QString &line)
{
    // A fresh stream per call is flushed when it is destroyed, so each line shows at once, even
    // though some of the steps that follow can take minutes.
    QTextStream(stderr) << "kestrel-bench: " << line << '\n';
}

// The window writes diagnostic lines for every datagram; they are made as always but go nowhere, so the
// terminal's speed is not measured. Warnings still show.
QtMessageHandler qtHandler = nullptr;
// Installed only after the private-network check. Debug and info messages are discarded; warning,
// critical and fatal ones reach the handler that was in place before, which qtHandler keeps.
void dropDiagnostics(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        qtHandler(type, context, message);
}

// Numbers of at least `least`, comma-separated.
QVector<int> parseCounts(const QString &text, bool *ok, int least = 1)
{
    // Every part is appended even when it is bad, so the caller must check *ok before using the
    // list. An empty text gives an empty list with *ok still true.
    QVector<int> counts;
    *ok = true;
    // Empty parts are skipped, so "1000,,10000" gives {1000, 10000}. measurePreviousRelease passes
    // an empty --bursts to get no bursts at all.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool isNumber = false;
        const int value = part.trimmed().toInt(&isNumber);
        // least is 1 for module counts and 0 for rates, where 0 means full speed: "50000,0" passes
        // as rates but fails as burst sizes.
        if (!isNumber || value < least)
            *ok = false;
        counts.append(value);
    }
    return counts;
}

// Everything but the bursts and the memory: the frame work, the receive path, the start-up and the reader.
bool measureEverythingElse(const QByteArray &key, BenchResults *results, QString *error)
{
    // Each step stops at its first failure and leaves the reason in *error; main reports it and
    // exits with 1.
    progress(QStringLiteral("frame cipher, checksum and reply decoding"));
    if (!measureFrameCosts(key, &results->frames, error))
        return false;
    progress(QStringLiteral("the window's receive path"));
    if (!measureReceivePath(ReceiveRowCounts, &results->receive, error))
        return false;
    progress(QStringLiteral("the window's start-up on a virtual display"));
    // measureStartup returns no error, so its result is stored whatever it holds, and the reader
    // is measured next.
    results->startup = measureStartup(QStringLiteral(KESTREL_WINDOW_PATH), StartupRuns);
    progress(QStringLiteral("the device port's reader"));
    return measureReaderCost(&results->reader, error);
}

} // namespace

// Three modes share this binary: a flood sender, a burst child or paced sender that the full run
// starts of itself, and the full run that prints the table. Usage errors and a missing frame key
// exit with 2; a refusal or a failed measurement exits with 1.
int main(int argc, char *argv[])
{
    // A window is made, but nobody needs to see it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A QT_QPA_PLATFORM value that the caller set is left alone; otherwise offscreen is in the
    // environment before the application is constructed.
    TimedApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrel-bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Measures the frame cipher, the window's receive path and "
                                                    "bursts of replies from kestrel-sim; prints one table.\n"
                                                    "Run it inside scripts/netns-run.sh."));
    parser.addHelpOption();
    const QCommandLineOption burstsOption(QStringLiteral("bursts"),
                                          QStringLiteral("Burst sizes, comma-separated (default 1000,10000,100000)."),
                                          QStringLiteral("list"), QStringLiteral("1000,10000,100000"));
    const QCommandLineOption outputOption(QStringLiteral("output"),
                                          QStringLiteral("Also write the table to this file."), QStringLiteral("file"));
    const QCommandLineOption burstOption(QStringLiteral("burst"),
                                         QStringLiteral("Run one burst of N replies and print its result line (what "
                                                        "each burst's child process does)."),
                                         QStringLiteral("N"));
    const QCommandLineOption pacedOption(QStringLiteral("paced-bursts"),
                                         QStringLiteral("Burst sizes from the paced sender (default 10000,100000)."),
                                         QStringLiteral("list"), QStringLiteral("10000,100000"));
    const QCommandLineOption ratesOption(QStringLiteral("rates"),
                                         QStringLiteral("Replies per second of the paced sender, 0 for as fast as it "
                                                        "goes (default 50000,100000,200000,0)."),
                                         QStringLiteral("list"), QStringLiteral("50000,100000,200000,0"));
    // The default is FromSimulator, which the help text gives as -1, so --send without --rate is
    // refused below.
    const QCommandLineOption rateOption(QStringLiteral("rate"),
                                        QStringLiteral("With --burst or --send: replies per second (0: unpaced, "
                                                       "-1: from kestrel-sim)."),
                                        QStringLiteral("R"), QString::number(FromSimulator));
    const QCommandLineOption sendOption(QStringLiteral("send"),
                                        QStringLiteral("Be the paced sender of N replies (what each paced burst "
                                                       "starts)."),
                                        QStringLiteral("N"));
    const QCommandLineOption floodOption(QStringLiteral("flood"),
                                         QStringLiteral("Be a flood of distinct random 64-byte datagrams from port "
                                                        "1500 of another host for S seconds, at most "
                                                        "--flood-count of them, then exit."),
                                         QStringLiteral("S"));
    const QCommandLineOption floodCountOption(QStringLiteral("flood-count"),
                                              QStringLiteral("The most datagrams a flood sends (default "
                                                             "100000000)."),
                                              QStringLiteral("N"), QStringLiteral("100000000"));
    const QCommandLineOption unsolicitedOption(QStringLiteral("unsolicited"),
                                               QStringLiteral("With --burst and --rate: no search is pressed; the "
                                                              "replies come once, while the window listens."));
    const QCommandLineOption unsolicitedRunsOption(
        QStringLiteral("unsolicited-runs"),
        QStringLiteral("How often 10,000 unpaced replies come to a listening window, no search pressed (default 5)."),
        QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption memoryOption(QStringLiteral("memory-only"),
                                          QStringLiteral("Measure only the memory per listed module: the bursts from "
                                                         "kestrel-sim (--bursts) and kestrelctl search --json."));
    const QCommandLineOption previousOption(
        QStringLiteral("previous"),
        QStringLiteral("The previous release's kestrel-bench: its figures are measured in the same run, each burst "
                       "right after this build's, and shown beside this build's."),
        QStringLiteral("program"));
    const QCommandLineOption previousLabelOption(QStringLiteral("previous-label"),
                                                 QStringLiteral("How the table names the previous release."),
                                                 QStringLiteral("text"), QStringLiteral("previous release"));
    parser.addOptions({burstsOption, outputOption, burstOption, pacedOption, ratesOption, rateOption, sendOption,
                       floodOption, floodCountOption, unsolicitedOption, unsolicitedRunsOption, memoryOption,
                       previousOption, previousLabelOption});
    // QCommandLineParser::process prints help and exits on --help, and reports an unknown option
    // and exits, before anything is measured.
    parser.process(app);

    QString why;
    // This check runs before every mode, including the flood and the child modes.
    if (!insidePrivateNetwork(&why)) {
        progress(QStringLiteral("refusing to run: it broadcasts on UDP port 1500 (%1); run it as "
                                "scripts/netns-run.sh %2")
                     .arg(why, QCoreApplication::applicationFilePath()));
        return 1;
    }
    qtHandler = qInstallMessageHandler(dropDiagnostics);

    // The flood is handled before the frame key is installed, so it needs no key, and it returns
    // straight from here.
    if (parser.isSet(floodOption)) {
        bool secondsOk = false;
        bool countOk = false;
        const double seconds = parser.value(floodOption).toDouble(&secondsOk);
        const qint64 most = parser.value(floodCountOption).toLongLong(&countOk);
        // Seconds must lie in (0, 3600] and the count must be at least 1, so "--flood 0" or
        // "--flood-count 0" ends with 2.
        if (!secondsOk || seconds <= 0 || seconds > 3600 || !countOk || most < 1) {
            progress(QStringLiteral("--flood needs seconds from 0 to 3600, --flood-count a number of datagrams"));
            return 2;
        }
        return runFloodSender(seconds, most);
    }

    // The key the window and kestrel-sim will choose too.
    FrameKeyChoice key;
    QString keyError;
    // Without a key nothing is measured: a failure ends the run with 2 before any child process or
    // measurement starts.
    if (!installChosenFrameKey(std::nullopt, &key, &keyError)) {
        progress(keyError);
        return 2;
    }

    bool rateOk = false;
    // The rate is parsed for every mode but checked only for the child modes; the full run passes
    // its own rates to runBurst.
    const int rate = parser.value(rateOption).toInt(&rateOk);
    if (parser.isSet(burstOption) || parser.isSet(sendOption)) {
        const bool sending = parser.isSet(sendOption);
        bool ok = false;
        const int modules = parser.value(sending ? sendOption : burstOption).toInt(&ok);
        // --send needs a rate of 0 or more, while --burst also accepts FromSimulator: "--send 100
        // --rate -1" is refused, but "--burst 100 --rate -1" runs.
        if (!ok || modules < 1 || !rateOk || rate < (sending ? 0 : FromSimulator)) {
            progress(QStringLiteral("--burst and --send need a number of modules, --rate a number of replies per "
                                    "second"));
            return 2;
        }
        // --unsolicited reaches only the burst child; the paced sender is not given it.
        return sending ? runPacedSender(modules, rate)
                       : runBurstChild(app, modules, rate, parser.isSet(unsolicitedOption));
    }
    bool countsOk = false;
    const QVector<int> burstSizes = parseCounts(parser.value(burstsOption), &countsOk);
    bool pacedOk = false;
    const QVector<int> pacedSizes = parseCounts(parser.value(pacedOption), &pacedOk);
    bool ratesOk = false;
    const QVector<int> rates = parseCounts(parser.value(ratesOption), &ratesOk, 0);
    bool runsOk = false;
    // Zero runs is allowed and skips the unsolicited bursts; a negative or non-numeric value is a
    // usage error.
    const int unsolicitedRuns = parser.value(unsolicitedRunsOption).toInt(&runsOk);
    if (!countsOk || !pacedOk || !ratesOk || !runsOk || unsolicitedRuns < 0) {
        progress(QStringLiteral("--bursts and --paced-bursts need numbers of modules such as 1000,10000, --rates "
                                "numbers of replies per second"));
        return 2;
    }

    BenchResults results;
    results.machine = describeMachine();
    // --memory-only keeps the kestrel-sim bursts, the search memory and the inventory memory, and
    // skips everything else below.
    results.memoryOnly = parser.isSet(memoryOption);
    QString error;
    if (!results.memoryOnly && !measureEverythingElse(key.key, &results, &error)) {
        progress(error);
        return 1;
    }
    const QString previous = parser.value(previousOption);
    // The previous release is measured only after this build's figures, and only when a program
    // was given. Its bursts run later, one beside each of this build's.
    if (!previous.isEmpty() && !results.memoryOnly) {
        progress(QStringLiteral("the same with the previous release's kestrel-bench, without bursts"));
        results.previous = measurePreviousRelease(previous, parser.value(previousLabelOption));
    }
    // Program and label are stored even in memory-only runs, where measurePreviousRelease was
    // never called.
    results.previous.program = previous;
    results.previous.label = parser.value(previousLabelOption);
    // Each burst, then the same by the previous release at once, so that both meet the same load.
    const auto burst = [&](int modules, int rate) {
        results.bursts.append(runBurst(modules, rate));
        if (!previous.isEmpty()) {
            progress(QStringLiteral("the same burst by the previous release"));
            results.previousBursts.append(runBurst(modules, rate, previous));
        }
    };

    for (const int modules : burstSizes) {
        progress(QStringLiteral("a burst of %1 replies from kestrel-sim").arg(modules));
        burst(modules, FromSimulator);
    }
    // The search memory needs two distinct sizes to spread the difference over; the defaults give
    // 1000 and 100000. A single size skips it, which also keeps bytesPerModule from dividing by
    // zero.
    if (!burstSizes.isEmpty()) {
        const int most = *std::max_element(burstSizes.cbegin(), burstSizes.cend());
        const int least = *std::min_element(burstSizes.cbegin(), burstSizes.cend());
        if (most > least) {
            progress(QStringLiteral("kestrelctl search --json listing %1 and %2 modules").arg(least).arg(most));
            results.memory.append(measureSearchJsonMemory(least, most));
        }
    }
    // Lists up to the largest a list may be (1 MB): a row of this kind takes about 41 bytes, so 20,000 rows about
    // 0.82 MB (30,000 were over the limit, refused before a row was read).
    progress(QStringLiteral("kestrelctl provision reading inventories of 1,000 and 20,000 rows"));
    // This runs in every mode, memory-only included.
    results.memory.append(measureInventoryMemory(1000, 20000));
    // Every paced size meets every rate: the defaults give 2 × 4 = 8 bursts, or twice that with a
    // previous release.
    for (const int modules : results.memoryOnly ? QVector<int>() : pacedSizes) {
        for (const int pace : rates) {
            // A pace of 0 is shown as full speed.
            progress(QStringLiteral("a burst of %1 replies at %2 per second")
                         .arg(modules)
                         .arg(pace > 0 ? QString::number(pace) : QStringLiteral("full speed")));
            burst(modules, pace);
        }
    }

    for (int run = 0; !results.memoryOnly && run < unsolicitedRuns; ++run) {
        progress(QStringLiteral("%1 unsolicited replies, run %2 of %3").arg(UnsolicitedReplies).arg(run + 1).arg(unsolicitedRuns));
        // These bursts use rate 0, this build's program and the unsolicited flag. The default of 5
        // gives five bursts of 10,000 replies. They bypass the burst lambda, so none is repeated
        // by the previous release.
        results.unsolicited.append(runBurst(UnsolicitedReplies, 0, QString(), true));
    }

    for (const int modules : results.memoryOnly ? QVector<int>() : ProvisionSizes) {
        progress(QStringLiteral("kestrelctl provision for %1 modules").arg(modules));
        results.provisions.append(runProvision(modules));
    }

    const QString table = benchTable(results);
    // The table goes to stdout first, so it is printed even when the output file cannot be
    // written.
    QTextStream(stdout) << table;
    if (parser.isSet(outputOption)) {
        QFile output(parser.value(outputOption));
        // Truncate replaces an older file's contents; a failed open or write ends the run with 1.
        if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)
            || output.write(table.toUtf8()) < 0) {
            progress(QStringLiteral("cannot write %1: %2").arg(output.fileName(), output.errorString()));
            return 1;
        }
    }
    return 0;
}
