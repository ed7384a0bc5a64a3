/*
 * Measures how the window copes when many modules answer at once. runBurst starts a fresh copy of
 * this program (or another build) with the receive-buffer clamp preloaded, waits for it, and
 * parses the one tagged line it prints. In that child, runBurstChild checks the granted buffer,
 * shows a MainWindow, starts a reply source (kestrel-sim or a paced copy of this program), starts
 * the burst and runs an event loop until the search finishes or rows stop coming. Counters and
 * per-thread CPU times are read just before and after that loop, so only the burst is measured.
 * printResult and parseResult must use the same field names.
 */
#include "burst.h"

#include "benchclock.h"
#include "machine.h"
#include "frameconstants.h"
#include "mainwindow.h"
#include "pacedsender.h"
#include "processstats.h"
#include "receivebench.h"
#include "timedapplication.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QTableWidget>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace {

// Passed to kestrel-sim as its --mac argument, next to the module count.
constexpr char FirstMac[] = "02BF00000000";
// startSimulator gives up when "listening" has not appeared within these two minutes.
constexpr int SimulatorStartMs = 120000;
// The search ends by itself (searchFinished); should it not, the burst is over when no new row came for this long.
constexpr double QuietSeconds = 30;
// Unsolicited replies come once: when no new row came for this long after the last one, no more will.
constexpr double UnsolicitedQuietSeconds = 2;
// Interval of the tick timer whose late firings give longestGapMs.
constexpr int TickMs = 10;
// Thirty minutes; runBurst kills a child still running after this.
constexpr int ChildTimeoutMs = 30 * 60 * 1000;
// Asking for more than the cap is what shows whether the clamp is in force: the granted size is
// compared with twice StockReceiveBufferMax.
constexpr int RequestedReceiveBuffer = 4 * 1024 * 1024;
// First word of the result line; parseResult skips every line that does not start with it.
constexpr char ResultTag[] = "burst";

// What the kernel grants for a large request; with the clamping shim loaded, at most twice 212,992 (Linux
// reports the doubled value).
int grantedReceiveBuffer()
{
    // Port 0 lets the kernel pick any free port; a failed bind yields 0 instead of a size.
    QUdpSocket probe;
    if (!probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        return 0;
    probe.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, RequestedReceiveBuffer);
    return probe.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
}

// Writes the whole result as one line of name=value words; times get 6 decimals and the gap and
// event lengths 1.
void printResult(const BurstResult &result)
{
    QTextStream(stdout) << ResultTag << " modules=" << result.modules << " listed=" << result.listed
                        << " seconds=" << QString::number(result.seconds, 'f', 6)
                        << " send-seconds=" << QString::number(result.sendSeconds, 'f', 6)
                        << " rcvbuf-errors=" << result.receiveBufferErrors << " peak-rss-kib=" << result.peakRssKiB
                        << " dropped=" << result.dropped << " first-round-dropped=" << result.firstRoundDropped
                        << " rounds=" << result.rounds << " lost=" << result.lost
                        << " longest-event-ms=" << QString::number(result.longestEventMs, 'f', 1)
                        << " longest-gap-ms=" << QString::number(result.longestGapMs, 'f', 1)
                        << " receive-buffer=" << result.receiveBuffer
                        << " gui-cpu-s=" << QString::number(result.guiCpuSeconds, 'f', 6)
                        << " reader-cpu-s=" << QString::number(result.readerCpuSeconds, 'f', 6)
                        << " judge-cpu-s=" << QString::number(result.judgeCpuSeconds, 'f', 6)
                        << " reader-datagrams=" << result.readerDatagrams
                        << " reader-wait-s=" << QString::number(result.readerWaitSeconds, 'f', 6) << '\n';
}

// Takes the first line whose first word is the tag and fills each known name from it. For "burst
// listed=3 seconds=1.5", listed becomes 3 and seconds 1.5. The tag and unknown names match
// nothing, and "modules" is ignored because the caller's value is kept.
BurstResult parseResult(int modules, int rate, const QByteArray &output)
{
    BurstResult result;
    result.modules = modules;
    result.rate = rate;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.value(0) != ResultTag)
            continue;
        for (const QByteArray &field : fields) {
            const int equals = field.indexOf('=');
            const QByteArray name = field.left(equals);
            const QByteArray value = field.mid(equals + 1);
            if (name == "listed")
                result.listed = value.toInt();
            else if (name == "seconds")
                result.seconds = value.toDouble();
            else if (name == "send-seconds")
                result.sendSeconds = value.toDouble();
            else if (name == "rcvbuf-errors")
                result.receiveBufferErrors = value.toLongLong();
            else if (name == "peak-rss-kib")
                result.peakRssKiB = value.toLongLong();
            else if (name == "dropped")
                result.dropped = value.toLongLong();
            else if (name == "first-round-dropped")
                result.firstRoundDropped = value.toLongLong();
            else if (name == "rounds")
                result.rounds = value.toInt();
            else if (name == "lost")
                result.lost = value.toLongLong();
            else if (name == "longest-event-ms")
                result.longestEventMs = value.toDouble();
            else if (name == "longest-gap-ms")
                result.longestGapMs = value.toDouble();
            else if (name == "receive-buffer")
                result.receiveBuffer = value.toInt();
            else if (name == "gui-cpu-s")
                result.guiCpuSeconds = value.toDouble();
            else if (name == "reader-cpu-s")
                result.readerCpuSeconds = value.toDouble();
            else if (name == "judge-cpu-s")
                result.judgeCpuSeconds = value.toDouble();
            else if (name == "reader-datagrams")
                result.readerDatagrams = value.toLongLong();
            else if (name == "reader-wait-s")
                result.readerWaitSeconds = value.toDouble();
        }
        // Any later tagged line is ignored.
        return result;
    }
    // Output without any tagged line is reported as a failure, with the other fields left at their
    // defaults.
    result.failure = QStringLiteral("no result");
    return result;
}

// The paced sender, a copy of this program; true once its replies are made.
bool startPacedSender(QProcess &sender, int modules, int rate)
{
    // The sender's stderr passes straight through, so only its stdout is searched for "ready".
    sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sender.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--send"), QString::number(modules), QStringLiteral("--rate"), QString::number(rate)});
    QByteArray output;
    // There is no time limit here: it fails only once the sender has exited and nothing is left to
    // read.
    while (!output.contains("ready\n")) {
        if (sender.state() == QProcess::NotRunning && !sender.bytesAvailable())
            return false;
        sender.waitForReadyRead(100);
        output += sender.readAllStandardOutput();
    }
    return true;
}

} // namespace

// Waits for "listening" on the simulator's stdout; false if it exits first or SimulatorStartMs
// passes.
bool startSimulator(QProcess &simulator, int modules)
{
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start(
        QStringLiteral(KESTREL_SIM_PATH),
        {QStringLiteral("--count"), QString::number(modules), QStringLiteral("--mac"), QLatin1String(FirstMac)});
    QByteArray output;
    const auto started = BenchClock::now();
    // Output is accumulated because the word may arrive split across reads.
    while (!output.contains("listening")) {
        if (simulator.state() == QProcess::NotRunning
            || microsecondsBetween(started, BenchClock::now()) > SimulatorStartMs * 1000.0)
            return false;
        simulator.waitForReadyRead(100);
        output += simulator.readAllStandardOutput();
    }
    return true;
}

// Returns 1 with a message on stderr for each precondition that fails, before anything is
// measured.
int runBurstChild(TimedApplication &app, int modules, int rate, bool unsolicited)
{
    BurstResult result;
    result.modules = modules;
    result.rate = rate;
    result.unsolicited = unsolicited;
    // With rate FromSimulator the replies would come from kestrel-sim, which needs a search before
    // it replies.
    if (unsolicited && rate == FromSimulator) {
        QTextStream(stderr) << "kestrel-bench: kestrel-sim answers only a search; an unsolicited burst needs --rate\n";
        return 1;
    }
    result.receiveBuffer = grantedReceiveBuffer();
    // Linux reports twice the granted size, so anything above 425,984 bytes means the clamp did
    // not apply.
    if (result.receiveBuffer > 2 * StockReceiveBufferMax) {
        QTextStream(stderr) << "kestrel-bench: the receive buffer is not capped (" << result.receiveBuffer
                            << " bytes granted); is the clamping library preloaded?\n";
        return 1;
    }

    MainWindow window;
    window.show();
    // Measuring before the window is exposed would time its first paint rather than the listing.
    if (!QTest::qWaitForWindowExposed(&window)) {
        QTextStream(stderr) << "kestrel-bench: the window was not shown\n";
        return 1;
    }
    ReceiveBench bench(window);

    QProcess source;
    const bool fromSimulator = rate == FromSimulator;
    if (fromSimulator ? !startSimulator(source, modules) : !startPacedSender(source, modules, rate)) {
        QTextStream(stderr) << "kestrel-bench: the replies' sender did not start\n";
        return 1;
    }
    // When the sender began and finished its first answer: kestrel-sim says so as it answers, the paced sender
    // measures itself.
    bool answered = false;
    auto sendingStarted = BenchClock::now();
    QByteArray sourceOutput;
    // Partial lines stay in sourceOutput until their newline arrives. Only the first answer
    // counts. "sent all" has to be tested before the "sent " prefix, which it also matches. For
    // the paced sender, the fourth space-separated word is taken as the seconds it measured.
    QObject::connect(&source, &QProcess::readyReadStandardOutput, [&] {
        sourceOutput += source.readAllStandardOutput();
        for (int end = sourceOutput.indexOf('\n'); end >= 0; end = sourceOutput.indexOf('\n')) {
            const QByteArray line = sourceOutput.left(end);
            sourceOutput.remove(0, end + 1);
            if (answered)
                continue;
            if (line.contains("search from"))
                sendingStarted = BenchClock::now();
            else if (line.contains("sent all")) {
                result.sendSeconds = microsecondsBetween(sendingStarted, BenchClock::now()) / 1e6;
                answered = true;
            } else if (line.startsWith("sent ")) {
                result.sendSeconds = line.split(' ').value(3).toDouble();
                answered = true;
            }
        }
    });

    QEventLoop loop;
    auto lastRow = BenchClock::now();
    // Each new row restarts the quiet period the watch timer checks.
    QObject::connect(bench.deviceTable()->model(), &QAbstractItemModel::rowsInserted, [&] {
        lastRow = BenchClock::now();
        // Nothing more to come once every module is listed.
        if (unsolicited && bench.listed() >= modules)
            loop.quit();
    });

    // Stands for the user: how long the window can keep a 10 ms timer waiting.
    QTimer tick;
    // A precise timer keeps the timer's own coarseness out of the measured gaps.
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(TickMs);
    // A wait counts when it began while modules were still being listed, however late it ends.
    auto lastTick = BenchClock::now();
    bool listingAtLastTick = true;
    // The state from the previous tick decides whether a gap counts. If listing ends just after a
    // tick and the next one comes 80 ms later, that 80 ms is still counted.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = BenchClock::now();
        if (listingAtLastTick)
            result.longestGapMs = std::max(result.longestGapMs, microsecondsBetween(lastTick, now) / 1000);
        lastTick = now;
        listingAtLastTick = bench.listed() < modules;
    });

    QTimer watch;
    // Every 50 ms the loop ends once no row came for QuietSeconds, or for UnsolicitedQuietSeconds
    // in an unsolicited burst.
    watch.setInterval(50);
    const auto searchPressed = BenchClock::now();
    // The quiet period starts at the press, so a burst that lists nothing ends after QuietSeconds.
    lastRow = searchPressed;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (microsecondsBetween(lastRow, BenchClock::now()) / 1e6 > (unsolicited ? UnsolicitedQuietSeconds : QuietSeconds))
            loop.quit();
    });
    quint64 droppedBefore = 0;
    // Each request of the search, the first and those it repeats after drops, is answered in full.
    QObject::connect(&window, &MainWindow::searchRoundStarted, [&](int round) {
        if (round == 2)
            result.firstRoundDropped = qint64(bench.droppedDatagrams() - droppedBefore);
        if (!fromSimulator)
            source.write("go\n");
    });
    // Receiving this signal is the only way rounds and lost get set; otherwise they keep 0 and -1.
    QObject::connect(&window, &MainWindow::searchFinished, [&](int rounds, quint64 lost) {
        result.rounds = rounds;
        result.lost = qint64(lost);
        loop.quit();
    });
    tick.start();
    lastTick = BenchClock::now();
    watch.start();
    // All baselines are taken right before the burst starts, so setup work stays out of every
    // figure.
    app.forgetLongestEvent();
    const ProcessThreads before = processThreads();
    droppedBefore = bench.droppedDatagrams();
    const quint64 readBefore = bench.readDatagrams();
    const qint64 errorsBefore = namespaceReceiveBufferErrors();
    // An unsolicited burst sends no search; the sender is released directly.
    if (unsolicited)
        source.write("go\n");
    else
        bench.pressSearch();
    // Runs until the search finishes, the quiet period passes, or an unsolicited burst has listed
    // every module.
    loop.exec();
    tick.stop();
    const ProcessThreads after = processThreads();
    result.longestEventMs = app.longestEventMs();
    result.guiCpuSeconds = secondsBetween(before.gui.running, after.gui.running);
    result.readerCpuSeconds = secondsBetween(before.reader.running, after.reader.running);
    result.judgeCpuSeconds = secondsBetween(before.judge.running, after.judge.running);
    result.readerDatagrams = qint64(bench.readDatagrams() - readBefore);
    result.readerWaitSeconds = secondsBetween(before.reader.waiting, after.reader.waiting);

    result.listed = bench.listed();
    // The time runs to the last row, not to the end of the quiet wait; it is 0 when nothing was
    // listed.
    result.seconds = result.listed > 0 ? microsecondsBetween(searchPressed, lastRow) / 1e6 : 0;
    result.peakRssKiB = peakRssKiB();
    result.dropped = qint64(bench.droppedDatagrams() - droppedBefore);
    // With a single round, round 2 never began, so all drops happened during the first request.
    if (result.rounds == 1)
        result.firstRoundDropped = result.dropped;
    result.receiveBufferErrors = namespaceReceiveBufferErrors() - errorsBefore;
    // kestrel-sim is stopped; the paced sender gets end of input on its stdin. Either one gets up
    // to 5 s to finish.
    if (fromSimulator)
        source.terminate();
    else
        source.closeWriteChannel();
    source.waitForFinished(5000);
    printResult(result);
    return 0;
}

BurstResult runBurst(int modules, int rate, const QString &program, bool unsolicited)
{
    // Sampled before the child starts, so the burst's own load does not count.
    const QString loadAverage = currentLoadAverage();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only LD_PRELOAD is added; the child inherits the rest of this environment.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KESTREL_CLAMP_RCVBUF_PATH));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments {QStringLiteral("--burst"), QString::number(modules), QStringLiteral("--rate"),
                           QString::number(rate)};
    if (unsolicited)
        arguments << QStringLiteral("--unsolicited");
    // An empty program means this executable.
    child.start(program.isEmpty() ? QCoreApplication::applicationFilePath() : program, arguments);
    BurstResult result;
    result.modules = modules;
    result.rate = rate;
    result.unsolicited = unsolicited;
    result.loadAverage = loadAverage;
    // The killed child is reaped before returning, and no output is parsed.
    if (!child.waitForFinished(ChildTimeoutMs)) {
        child.kill();
        child.waitForFinished();
        result.failure = QStringLiteral("did not finish");
        return result;
    }
    // A crash and a nonzero exit are both failures; the message shows the exit code in either
    // case.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        result.failure = QStringLiteral("failed (exit status %1)").arg(child.exitCode());
        return result;
    }
    // parseResult builds a fresh result, so unsolicited and the load average are set again
    // afterwards.
    result = parseResult(modules, rate, child.readAllStandardOutput());
    result.unsolicited = unsolicited;
    result.loadAverage = loadAverage;
    return result;
}
