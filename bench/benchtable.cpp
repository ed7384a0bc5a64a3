/*
 * Renders benchmark results as a Markdown table. It starts with a line about the machine and its
 * receive buffers and an optional paragraph on the previous release, followed by one row per
 * measurement. Every row goes through row(), which puts the previous release's cell third and the
 * load average last, so each row has the eight cells of the header. A memory-only run skips the
 * frame, receive, start-up and reader rows. Burst, unsolicited, provision and memory rows always
 * follow, and the table ends with the highest loss-free paced rate for each burst size.
 */
#include "benchtable.h"

#include "searchrounds.h"
#include "socketbatchreader.h"

#include <QLocale>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Three significant digits are more than a shared machine repeats.
QString microseconds(double value)
{
    // Fewer decimals as the value grows keep about three significant digits: 0.4567 gives 0.457
    // µs, 4.567 gives 4.57, 45.67 gives 45.7 and 456.7 gives 457.
    const int decimals = value < 1 ? 3 : value < 10 ? 2 : value < 100 ? 1 : 0;
    return QStringLiteral("%1 µs").arg(value, 0, 'f', decimals);
}

QString ratio(double value, double reference)
{
    // A zero or negative reference means the comparison is missing, so the cell is left empty
    // instead of dividing by it.
    if (reference <= 0)
        return QString();
    const double r = value / reference;
    // Two decimals below ten times and none from ten up: 1.234 gives 1.23× and 12.4 gives 12×.
    return QStringLiteral("%1×").arg(r, 0, 'f', r < 10 ? 2 : 0);
}

QString count(qint64 value)
{
    // The English locale groups thousands with commas whatever the system locale is, so 1234567
    // gives 1,234,567.
    return QLocale(QLocale::English).toString(value);
}

// The six cells of a measurement, with the previous release's figure beside its time and the load average at the
// end.
QString row(const QStringList &cells, const QString &previous = QString(), const QString &load = QString())
{
    // The six cells become eight. The previous release's cell goes in at index 2, right after the
    // time, and the load goes at the end: what | time | previous | beside | ratio | listed | rss |
    // load.
    QStringList all = cells;
    all.insert(2, previous);
    all.append(load);
    return QStringLiteral("| %1 |\n").arg(all.join(QStringLiteral(" | ")));
}

// A 64-byte reply in an Ethernet frame takes 64 + 8 (UDP) + 20 (IPv4) + 14 (Ethernet) + 4 (FCS) bytes, plus 8 of
// preamble and 12 of gap on the wire: 130 bytes, so 1 Gbit/s carries at most this many replies a second.
constexpr double WireRepliesPerSecond = 1e9 / 8 / 130;

QString perSecond(double value)
{
    // The rate is rounded to a whole number and grouped, so 200000.4 gives 200,000/s.
    return QStringLiteral("%1/s").arg(count(qRound64(value)));
}

QString burstSource(const BurstResult &burst)
{
    // A zero send time would divide by zero, so the rate is taken as 0 and reported as not seen.
    // For example, 100,000 replies sent in 0.5 s give 200,000/s, about 21 % of the roughly 961,538
    // replies a second that 1 Gbit/s carries.
    const double rate = burst.sendSeconds > 0 ? burst.modules / burst.sendSeconds : 0;
    const QString reached = rate > 0 ? QStringLiteral("reached %1, %2 % of 1 Gbit/s")
                                           .arg(perSecond(rate))
                                           .arg(100 * rate / WireRepliesPerSecond, 0, 'f', 0)
                                     : QStringLiteral("rate not seen");
    // The wording depends on the rate field: FromSimulator means the simulator set the pace, 0
    // means unpaced, and any other value is the rate that was asked for.
    if (burst.rate == FromSimulator)
        return QStringLiteral("from kestrel-sim (%1)").arg(reached);
    if (burst.rate == 0)
        return QStringLiteral("unpaced (%1)").arg(reached);
    return QStringLiteral("paced at %1 (%2)").arg(perSecond(burst.rate), reached);
}

QString roundsText(const BurstResult &burst)
{
    // A round count of 0 means the search never reported its own end. Otherwise the count gets a
    // plural s when it is not 1, followed by the replies still lost, as in "3 rounds, still lost
    // 0".
    return burst.rounds > 0 ? QStringLiteral("%1 round%2, still lost %3")
                                  .arg(burst.rounds)
                                  .arg(burst.rounds == 1 ? "" : "s")
                                  .arg(count(burst.lost))
                            : QStringLiteral("the search did not end by itself");
}

// The previous release's run of the same burst, in short.
QString previousBurst(const BurstResult *previous)
{
    // No previous run exists at this index, so the previous-release cell stays empty.
    if (!previous)
        return QString();
    // A failed previous run shows its failure text instead of figures.
    if (!previous->failure.isEmpty())
        return previous->failure;
    return QStringLiteral("%1 s; %2 listed, %3; GUI thread CPU %4 per reply; load %5")
        .arg(previous->seconds, 0, 'f', 2)
        .arg(count(previous->listed), roundsText(*previous))
        .arg(microseconds(1e6 * previous->guiCpuSeconds / previous->modules))
        .arg(previous->loadAverage);
}

QString burstRow(const BurstResult &burst, const BurstResult *previous)
{
    const QString what
        = QStringLiteral("burst of %1 replies %2: search to last row").arg(count(burst.modules), burstSource(burst));
    // A failed burst keeps the row's shape: its failure fills the time column, and the threads,
    // ratio, listed and RSS cells stay empty.
    if (!burst.failure.isEmpty())
        return row({what, burst.failure, QString(), QString(), QString(), QString()}, previousBurst(previous),
                   burst.loadAverage);
    // GUI thread CPU is divided by the modules sent, while reader and judging thread CPU is
    // divided by the datagrams read. When nothing was read, both datagram figures show n/a instead
    // of dividing by zero.
    const QString threads
        = QStringLiteral("GUI thread: CPU %1 per reply, longest event %2 ms, a 10 ms timer waited up to %3 ms; "
                         "reader thread: CPU %4 per datagram read (%5 read), waited %6 s for a core; judging "
                         "thread: CPU %7 per datagram read")
              .arg(microseconds(1e6 * burst.guiCpuSeconds / burst.modules))
              .arg(burst.longestEventMs, 0, 'f', 0)
              .arg(burst.longestGapMs, 0, 'f', 0)
              // Per datagram the reader took: every round's replies, not the modules less the drops, which went
              // below one (and the figure up a million-fold) once the rounds together dropped more than there are
              // modules.
              .arg(burst.readerDatagrams > 0 ? microseconds(1e6 * burst.readerCpuSeconds / burst.readerDatagrams)
                                             : QStringLiteral("n/a"))
              .arg(count(burst.readerDatagrams))
              .arg(burst.readerWaitSeconds, 0, 'f', 2)
              .arg(burst.readerDatagrams > 0 ? microseconds(1e6 * burst.judgeCpuSeconds / burst.readerDatagrams)
                                             : QStringLiteral("n/a"));
    const QString rounds = roundsText(burst);
    // First-round drops and drops over all rounds are given separately, because later rounds ask
    // again and can recover what the first round lost.
    const QString dropped
        = QStringLiteral("; kernel drops in the first round %1, in all %2 (RcvbufErrors %3); %4")
              .arg(count(burst.firstRoundDropped), count(burst.dropped), count(burst.receiveBufferErrors), rounds);
    // The percentage keeps one decimal unless every module was listed. That way 99,940 of 100,000
    // shows 99.9 % instead of rounding up to 100 %.
    const QString listed = QStringLiteral("%1 (%2 %)%3")
                               .arg(count(burst.listed))
                               .arg(100.0 * burst.listed / burst.modules, 0, 'f', burst.listed == burst.modules ? 0 : 1)
                               .arg(dropped);
    // Peak RSS arrives in KiB and is shown in whole MiB, so 51200 KiB gives 50 MiB.
    return row({what, QStringLiteral("%1 s").arg(burst.seconds, 0, 'f', 2), threads, QString(), listed,
                QStringLiteral("%1 MiB").arg(double(burst.peakRssKiB) / 1024, 0, 'f', 0)},
               previousBurst(previous), burst.loadAverage);
}

} // namespace

QString benchTable(const BenchResults &results)
{
    const Machine &machine = results.machine;
    const FrameCosts &frames = results.frames;
    QString text;
    text += QStringLiteral("Machine: %1, %2 cores, %3; Qt %4, %5; %6 build; load average %7 at the start.\n")
                .arg(machine.cpu)
                .arg(machine.cores)
                .arg(machine.kernel, machine.qt, machine.openssl, QStringLiteral(KESTREL_BUILD_TYPE),
                     machine.loadAverage);
    // The heading reports the largest receive buffer any burst was granted. With no bursts it
    // reports 0.
    int granted = 0;
    for (const BurstResult &burst : results.bursts)
        granted = qMax(granted, burst.receiveBuffer);
    text += QStringLiteral("Times are medians of repeated runs; each burst is one search in a fresh process whose "
                           "receive buffers are capped at %1 bytes (a 4 MiB request was granted %2).\n\n")
                .arg(count(StockReceiveBufferMax), count(granted));

    const PreviousRelease &previous = results.previous;
    // The paragraph on the previous release appears only when a previous program is set. A missing
    // load average prints as a question mark.
    if (!previous.program.isEmpty())
        text += QStringLiteral("Beside each figure, the previous release's (%1), measured in the same run: its own "
                               "kestrel-bench right after this build's figures (load average %2 as it began), and "
                               "each burst right after this build's%3. The load average over the last minute is "
                               "given with every figure.\n\n")
                    .arg(previous.label, previous.loadAverage.isEmpty() ? QStringLiteral("?") : previous.loadAverage,
                         previous.failure.isEmpty() ? QString()
                                                    : QStringLiteral(" (its own table: %1)").arg(previous.failure));
    // A figure of this build's, with the previous release's of the same name beside it.
    const QString load = machine.loadAverage;
    // figure looks up the previous release's cell by the row's first cell, its measurement name. A
    // row therefore gets a figure beside it only when its name matches the previous table's name
    // exactly. Every figure row carries the load average taken at the start.
    const auto figure = [&previous, &load](const QStringList &cells) {
        return row(cells, previous.times.value(cells.first()), load);
    };

    // The header names the previous-release column after that release when there is one.
    text += row({QStringLiteral("Measurement"), QStringLiteral("Time"), QStringLiteral("Beside it"),
                 QStringLiteral("Ratio"), QStringLiteral("Listed"), QStringLiteral("Peak RSS")},
                previous.program.isEmpty() ? QStringLiteral("Previous release")
                                           : QStringLiteral("%1, same run").arg(previous.label),
                QStringLiteral("Load"));
    // In Markdown, ---: right-aligns a column. Only Measurement and Beside it stay left-aligned.
    text += row({QStringLiteral("---"), QStringLiteral("---:"), QStringLiteral("---"), QStringLiteral("---:"),
                 QStringLiteral("---:"), QStringLiteral("---:")},
                QStringLiteral("---:"), QStringLiteral("---:"));

    // Which reader this build has: the batch reader, or the portable one (as on Windows) with KESTREL_PORTABLE_READER.
    const bool batchReader = SocketBatchReader::countsDrops();
    // A run of the memory rows alone measures nothing else.
    if (!results.memoryOnly) {
        // One template with OpenSSL's figure for comparison, filled in separately for decryption
        // and encryption.
        const QString openssl = QStringLiteral("OpenSSL AES-128-CBC %1");
        // The ratio compares this build's frame decryption with OpenSSL's AES-128-CBC on the same
        // frame, so 1.50× means half as fast again.
        text += figure({QStringLiteral("decryptFrame, 64-byte frame"), microseconds(frames.decryptFrame),
                     openssl.arg(microseconds(frames.opensslDecrypt)),
                     ratio(frames.decryptFrame, frames.opensslDecrypt), QString(), QString()});
        text += figure({QStringLiteral("encryptFrame, 64-byte frame"), microseconds(frames.encryptFrame),
                     openssl.arg(microseconds(frames.opensslEncrypt)),
                     ratio(frames.encryptFrame, frames.opensslEncrypt), QString(), QString()});
        text += figure({QStringLiteral("frameChecksum, 50 bytes"), microseconds(frames.checksum), QString(), QString(),
                     QString(), QString()});
        text += figure({QStringLiteral("decodeDeviceReply, one reply"), microseconds(frames.decode), QString(), QString(),
                     QString(), QString()});

        // The window's thread's share beside the judging thread's, which the window no longer pays.
        for (const ReceiveCosts &costs : results.receive)
            text += figure({QStringLiteral("receive path per datagram, %1 rows listed").arg(count(costs.rowsListed)),
                         microseconds(costs.receive),
                         QStringLiteral("the window's thread; judged before on the device port's judging thread "
                                        "in %1; one decryptFrame %2")
                             .arg(microseconds(costs.judged), microseconds(costs.decryptFrame)),
                         ratio(costs.receive, costs.decryptFrame), QString(), QString()});
        // A second pass over the same costs puts all first-time rows before all repeated-reply
        // rows. The ratio here compares with the first receive, not with decryptFrame.
        for (const ReceiveCosts &costs : results.receive)
            text += figure({QStringLiteral("a repeated reply, %1 rows listed").arg(count(costs.rowsListed)),
                         microseconds(costs.repeated),
                         QStringLiteral("the window's thread; judged in %1; the first time %2")
                             .arg(microseconds(costs.repeatedJudged), microseconds(costs.receive)),
                         ratio(costs.repeated, costs.receive), QString(), QString()});

        const StartupTimes &startup = results.startup;
        const QString startupWhat = QStringLiteral("start-up: process start to the window mapped (Xvfb)");
        // A failed start-up measurement replaces the time with its failure text and leaves the
        // other cells empty.
        if (startup.failure.isEmpty())
            text += figure({startupWhat, QStringLiteral("%1 ms").arg(startup.mappedMs, 0, 'f', 0),
                         QStringLiteral("port 1500 bound after %1 ms; CPU %2 ms by then (all threads); median of %3")
                             .arg(startup.boundMs, 0, 'f', 0)
                             .arg(startup.cpuAtMappedMs, 0, 'f', 0)
                             .arg(startup.runs),
                         QString(), QString(), QString()});
        else
            text += figure({startupWhat, startup.failure, QString(), QString(), QString(), QString()});

        const ReaderCosts &reader = results.reader;
        // The label names the reader this build actually has, and the ratio compares it with Qt's
        // receiveDatagram loop. The "Beside it" cell also gives the interval between replies at
        // wire speed, about 1.04 µs.
        text += figure({QStringLiteral("device port reader: one reply from the kernel's queue into the window's, %1 (%2 "
                                    "queued)")
                         .arg(batchReader ? QStringLiteral("batch read")
                                          : QStringLiteral("portable reader, one datagram at a time through Qt"),
                              count(reader.queued)),
                     microseconds(reader.batchRead),
                     QStringLiteral("Qt's receiveDatagram loop %1; at 1 Gbit/s a reply comes every %2")
                         .arg(microseconds(reader.qtReceive), microseconds(1e6 / WireRepliesPerSecond)),
                     ratio(reader.batchRead, reader.qtReceive), QString(), QString()});
    }

    // Bursts and previous bursts are paired by index. If the previous list is shorter, the later
    // bursts get nothing beside them.
    for (int i = 0; i < results.bursts.size(); ++i)
        text += burstRow(results.bursts.at(i), i < results.previousBursts.size() ? &results.previousBursts.at(i) : nullptr);

    if (!results.unsolicited.isEmpty()) {
        // One row for all runs: a user sees a short list whenever a single run drops a reply.
        int whole = 0;
        // fewest starts at the largest int so that the first counted run lowers it.
        int fewest = std::numeric_limits<int>::max();
        int most = 0;
        std::vector<double> seconds;
        QStringList runs;
        for (const BurstResult &run : results.unsolicited) {
            // A failed run is listed by its failure but kept out of the counts and times. If every
            // run failed, seconds stays empty and the time and range cells show n/a and nothing.
            if (!run.failure.isEmpty()) {
                runs << run.failure;
                continue;
            }
            whole += run.listed == run.modules ? 1 : 0;
            fewest = qMin(fewest, run.listed);
            most = qMax(most, run.listed);
            seconds.push_back(run.seconds);
            runs << QStringLiteral("%1 (dropped %2, GUI thread CPU %3 per reply, judging thread %4, load %5)")
                        .arg(count(run.listed), count(run.dropped))
                        .arg(microseconds(1e6 * run.guiCpuSeconds / run.modules))
                        .arg(microseconds(run.readerDatagrams > 0 ? 1e6 * run.judgeCpuSeconds / run.readerDatagrams : 0))
                        .arg(run.loadAverage);
        }
        // The label uses the first run's module count and source, whether or not that run failed.
        // constFirst is reached only after the isEmpty check above.
        const BurstResult &first = results.unsolicited.constFirst();
        // The median is the middle element after sorting. With an even count it is the upper of
        // the two middle values: 1.0, 1.2, 1.5 and 2.0 s give 1.5 s.
        std::sort(seconds.begin(), seconds.end());
        // This row bypasses figure because the previous release has no such measurement, so its
        // cell holds fixed text instead.
        text += row({QStringLiteral("unsolicited burst of %1 replies %2, no search pressed: listed whole in %3 of %4 "
                                    "runs")
                         .arg(count(first.modules), burstSource(first))
                         .arg(whole)
                         .arg(results.unsolicited.size()),
                     seconds.empty() ? QStringLiteral("n/a")
                                     : QStringLiteral("%1 s").arg(seconds.at(seconds.size() / 2), 0, 'f', 2),
                     QStringLiteral("the sender told to start to the last row, median; listed per run: %1")
                         .arg(runs.join(QStringLiteral("; "))),
                     QString(),
                     seconds.empty() ? QString() : QStringLiteral("%1–%2").arg(count(fewest), count(most)), QString()},
                    QStringLiteral("not measured: its kestrel-bench has no unsolicited burst"), load);
    }

    for (const ProvisionResult &provision : results.provisions) {
        const QString what = QStringLiteral("kestrelctl provision --ip-range, %1 factory-fresh modules: start to the "
                                            "last confirmation")
                                 .arg(count(provision.modules));
        // A time of zero or less marks a failed provision. For a provision with a positive time,
        // any failure text is appended as a remark instead.
        if (provision.seconds <= 0) {
            text += figure({what, provision.failure, QString(), QString(), QString(), QString()});
            continue;
        }
        text += figure({what, QStringLiteral("%1 s").arg(provision.seconds, 0, 'f', 2),
                     QStringLiteral("%1 search requests heard (the search and its read-back), %2 configuration frames "
                                    "taken%3")
                         .arg(provision.searchRequests)
                         .arg(count(provision.configured))
                         .arg(provision.failure.isEmpty() ? QString() : QStringLiteral("; ") + provision.failure),
                     QString(),
                     QStringLiteral("%1 of %2 confirmed").arg(count(provision.confirmed), count(provision.modules)),
                     QStringLiteral("%1 MiB").arg(double(provision.peakRssKiB) / 1024, 0, 'f', 0)});
    }

    // What one more listed module costs: the window's from its smallest and largest burst from kestrel-sim.
    const BurstResult *smallest = nullptr;
    const BurstResult *largest = nullptr;
    // Only bursts paced by the simulator that did not fail are used to find the smallest and
    // largest size.
    for (const BurstResult &burst : results.bursts) {
        if (burst.rate != FromSimulator || !burst.failure.isEmpty())
            continue;
        if (!smallest || burst.modules < smallest->modules)
            smallest = &burst;
        if (!largest || burst.modules > largest->modules)
            largest = &burst;
    }
    QVector<ModuleMemory> memory;
    // Only when the larger burst listed more: a burst that went wrong says nothing about memory.
    if (smallest && largest && largest->listed > smallest->listed) {
        // The window's memory row is built from those two bursts: the modules listed and the peak
        // RSS of each. ModuleMemory::bytesPerModule turns this pair into the per-module figure.
        ModuleMemory window;
        window.program = QStringLiteral("the window");
        window.modules = largest->listed;
        window.baselineModules = smallest->listed;
        window.peakKiB = largest->peakRssKiB;
        window.baselinePeakKiB = smallest->peakRssKiB;
        memory << window;
    }
    // Rows measured for other programs follow the window's own row.
    memory << results.memory;
    for (const ModuleMemory &cost : memory) {
        const QString what = QStringLiteral("memory per listed module: %1").arg(cost.program);
        if (!cost.failure.isEmpty()) {
            text += figure({what, cost.failure, QString(), QString(), QString(), QString()});
            continue;
        }
        // A memory row has no time. The listed-module count goes in the Listed column and the
        // larger peak in Peak RSS.
        text += figure({what, QString(),
                     QStringLiteral("%1 bytes: peak %2 MiB with %3 modules, %4 MiB with %5")
                         .arg(cost.bytesPerModule(), 0, 'f', 0)
                         .arg(double(cost.peakKiB) / 1024, 0, 'f', 0)
                         .arg(count(cost.modules))
                         .arg(double(cost.baselinePeakKiB) / 1024, 0, 'f', 0)
                         .arg(count(cost.baselineModules)),
                     QString(), count(cost.modules),
                     QStringLiteral("%1 MiB").arg(double(cost.peakKiB) / 1024, 0, 'f', 0)});
    }

    // The highest paced rate whose first round lost nothing, per burst size. The portable reader counts no drops and
    // asks once: there a round lost nothing when it listed every module.
    QMap<int, int> cleanRate;
    // For each burst size this keeps the highest paced rate that lost nothing. A size whose paced
    // runs all lost something gets 0, which prints as none. The qMax keeps a lossless rate even
    // when a lossy burst of the same size came first: 50,000/s clean and 100,000/s lossy give
    // 50,000/s.
    for (const BurstResult &burst : results.bursts) {
        const bool lossless = batchReader ? burst.firstRoundDropped == 0 : burst.listed == burst.modules;
        if (burst.rate > 0 && burst.failure.isEmpty() && lossless)
            cleanRate[burst.modules] = qMax(cleanRate.value(burst.modules), burst.rate);
        else if (burst.rate > 0 && !cleanRate.contains(burst.modules))
            cleanRate[burst.modules] = 0;
    }
    // The summary appears only if at least one burst had a positive rate.
    if (!cleanRate.isEmpty()) {
        QStringList rates;
        // QMap iterates in ascending key order, so burst sizes are listed from smallest to
        // largest.
        for (auto it = cleanRate.cbegin(); it != cleanRate.cend(); ++it)
            rates << QStringLiteral("%1 replies: %2")
                         .arg(count(it.key()), it.value() > 0 ? perSecond(it.value()) : QStringLiteral("none"));
        // The sentence depends on the reader. The batch reader counts drops and asks again up to
        // SearchRounds::MostRounds rounds, while the portable reader is judged by whether its
        // single request listed everything.
        text
            += batchReader ? QStringLiteral("\nHighest paced rate with no kernel drop in the first round: %1. After drops "
                                            "the search asks again, up to %2 rounds in all.\n")
                                 .arg(rates.join(QStringLiteral(", ")))
                                 .arg(SearchRounds::MostRounds)
                           : QStringLiteral("\nHighest paced rate at which the one request listed every module (the "
                                            "portable reader counts no drops and never asks again): %1.\n")
                                 .arg(rates.join(QStringLiteral(", ")));
    }
    return text;
}
