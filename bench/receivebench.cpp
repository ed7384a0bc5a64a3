#include "receivebench.h"

#include "arriveddatagram.h"
#include "benchclock.h"
#include "deviceendpoint.h"
#include "framecipher.h"
#include "frameconstants.h"
#include "mainwindow.h"
#include "replydatagrams.h"

#include <QApplication>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <cstring>

namespace {

constexpr int Samples = 1024; // replies timed at each row count
constexpr quint64 FirstMac = Q_UINT64_C(0x02BD00000000);

} // namespace

int ReceiveBench::receiveBatch()
{
    return ModuleSearch::BatchSize;
}

ReceiveBench::Times ReceiveBench::receiveDatagram(const QNetworkDatagram &datagram)
{
    // As the endpoint hands it over: the sender as the dual-stack socket reports it.
    const ArrivedDatagram arrived = ArrivedDatagram::viewOf(datagram);
    Times times;
    const auto judging = BenchClock::now();
    const Verdict verdict = judge.judge(arrived);
    const auto taking = BenchClock::now();
    window.receiveDatagram(arrived, verdict);
    times.judged = microsecondsBetween(judging, taking);
    times.window = microsecondsBetween(taking, BenchClock::now());
    return times;
}

void ReceiveBench::pressSearch()
{
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("pushButton_SearchDevice")), Qt::LeftButton);
}

int ReceiveBench::listed() const
{
    return window.listedModules().size();
}

QTableWidget *ReceiveBench::deviceTable() const
{
    return window.findChild<QTableWidget *>(QStringLiteral("tableWidget_DeviceList"));
}

quint64 ReceiveBench::droppedDatagrams() const
{
    return window.devicePort().droppedDatagrams();
}

quint64 ReceiveBench::readDatagrams() const
{
    return window.devicePort().readDatagrams();
}

bool measureReceivePath(const QVector<int> &rowCounts, QVector<ReceiveCosts> *results, QString *error)
{
    MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        *error = QStringLiteral("the window was not shown");
        return false;
    }
    ReceiveBench bench(window);
    // The window takes what has arrived in batches of this many datagrams.
    const int batch = ReceiveBench::receiveBatch();
    quint64 nextMac = FirstMac;

    // Replies for the samples are made beforehand, so only the window's work is timed.
    const auto freshReplies = [&nextMac](int count) {
        QVector<QNetworkDatagram> replies;
        replies.reserve(count);
        for (int i = 0; i < count; ++i)
            replies.append(replyDatagram(nextMac++));
        return replies;
    };

    for (const int rows : rowCounts) {
        while (bench.listed() < rows) {
            const int before = bench.listed();
            bench.receiveDatagram(replyDatagram(nextMac++));
            if (bench.listed() != before + 1) {
                *error = QStringLiteral("the window did not list a fresh reply after %1 modules").arg(before);
                return false;
            }
            if (bench.listed() % batch == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();

        ReceiveCosts costs;
        costs.rowsListed = bench.listed();

        // Each call alone, and beside it the frame cipher on the same frame, so that the ratio holds even when
        // the machine is busy elsewhere. What the table defers (layout, repaint) runs untimed between batches, as
        // the window lets the event loop run between its slices.
        const QVector<QNetworkDatagram> replies = freshReplies(Samples);
        std::vector<double> receiveSamples;
        std::vector<double> judgeSamples;
        std::vector<double> decryptSamples;
        quint8 frame[FrameSize];
        for (int i = 0; i < replies.size(); ++i) {
            const ReceiveBench::Times times = bench.receiveDatagram(replies.at(i));
            receiveSamples.push_back(times.window);
            judgeSamples.push_back(times.judged);

            std::memcpy(frame, replies.at(i).data().constData(), FrameSize);
            const auto decryptStart = BenchClock::now();
            decryptFrame(frame, FrameSize);
            decryptSamples.push_back(microsecondsBetween(decryptStart, BenchClock::now()));
            keepResult(frame[0]);

            if ((i + 1) % batch == 0)
                QCoreApplication::processEvents();
        }
        costs.receive = median(std::move(receiveSamples));
        costs.judged = median(std::move(judgeSamples));
        costs.decryptFrame = median(std::move(decryptSamples));

        // The same replies again, as modules answer a repeated request: listed already, known by their bytes.
        std::vector<double> repeatSamples;
        std::vector<double> repeatJudgeSamples;
        for (int i = 0; i < replies.size(); ++i) {
            const ReceiveBench::Times times = bench.receiveDatagram(replies.at(i));
            repeatSamples.push_back(times.window);
            repeatJudgeSamples.push_back(times.judged);
        }
        costs.repeated = median(std::move(repeatSamples));
        costs.repeatedJudged = median(std::move(repeatJudgeSamples));

        const int expected = costs.rowsListed + Samples;
        if (bench.listed() != expected) {
            *error = QStringLiteral("%1 of %2 timed replies were listed")
                         .arg(bench.listed() - costs.rowsListed)
                         .arg(expected - costs.rowsListed);
            return false;
        }
        results->append(costs);
    }
    return true;
}
