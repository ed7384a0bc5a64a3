#include "arriveddatagram.h"
#include "deviceendpoint.h"
#include "framekey.h"
#include "modulesearch.h"
#include "playedmodules.h"
#include "privatenetwork.h"
#include "receivepath.h"
#include "replyjudge.h"
#include "searchrounds.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QtTest>

namespace {

// The endpoint's receive queue is capped (KESTREL_RCVBUF_CAP, see CMakeLists.txt) at room for a few dozen
// datagrams: this many surely overflow it while its reader is held; the listener, on the stock queue, holds them.
constexpr int Modules = 100;
// Replies sent at a time while the endpoint reads: far fewer than its queue holds.
constexpr int Few = 8;
constexpr quint64 FirstMac = Q_UINT64_C(0x02D100000000);
// One round of the search; a round that ends before its replies are in only costs another round.
constexpr int RoundMs = 250;

} // namespace

// The search kestrelctl runs, in-process, against modules the test plays: with the endpoint's reader held while
// the first request is answered, drops are certain.
class TestModuleSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void withoutDropsOneRequestIsSent();
    void aSatisfiedSearchEndsAfterItsSlice();
    void droppedModulesAreAskedForAgain();
    void aRepeatGoesOutOnceTheBurstIsOver();
    void repliesStillDroppedAreReported();
    void repliesQueuedAtARoundsEndAreTakenOrCounted_data();
    void repliesQueuedAtARoundsEndAreTakenOrCounted();

private:
    // The requests the endpoint sent before a sentinel sent behind them.
    static int requestsSent(DeviceEndpoint &endpoint, PlayedModules &segment);
};

void TestModuleSearch::initTestCase()
{
    setFrameKey(BuiltInFrameKey);
    const int granted = grantedReceiveQueue();
    QVERIFY2(granted > 0 && granted <= 65536,
             "receive buffers are not capped: run through ctest, which preloads the clamping library");
}

int TestModuleSearch::requestsSent(DeviceEndpoint &endpoint, PlayedModules &segment)
{
    endpoint.sendBroadcast(PlayedModules::sentinel());
    if (!segment.heardWithoutEvents([&] { return segment.sentinelHeard; }))
        return -1;
    return segment.requestsHeard;
}

void TestModuleSearch::withoutDropsOneRequestIsSent()
{
    DeviceEndpoint endpoint;
    QVERIFY(endpoint.bind());
    PlayedModules segment(Few, FirstMac);
    QVERIFY(segment.open());
    // The modules answer the first request the listener hears, from within the search's own event loop.
    QTimer modules;
    bool answered = false;
    connect(&modules, &QTimer::timeout, this, [&] {
        if (!answered && segment.heard([&] { return segment.requestsHeard >= 1; }))
            answered = segment.answer(segment.all());
    });
    modules.start(1);

    QStringList heard;
    const SearchOutcome outcome = runSearch(endpoint, {RoundMs, 1, 0}, [&](const DeviceRecord &reply) {
        heard << reply.macAddress;
        return false;
    });
    QVERIFY(answered);
    QCOMPARE(outcome.rounds, 1);
    QCOMPARE(outcome.droppedInFirstRound, quint64(0));
    QCOMPARE(outcome.lostReplies, quint64(0));
    QCOMPARE(requestsSent(endpoint, segment), 1);
    // However late the modules answered (on a busy machine, perhaps after the round), none was dropped or counted
    // twice.
    QVERIFY(heard.size() <= Few);
    QCOMPARE(heard.size(), QSet<QString>(heard.cbegin(), heard.cend()).size());
}

// A reply that satisfies the search ends it, and finished() comes once the slice it came in has been taken: whoever
// hears it may take datagrams or run a dialog's event loop, as the window does before it sends.
void TestModuleSearch::aSatisfiedSearchEndsAfterItsSlice()
{
    DeviceEndpoint endpoint;
    QVERIFY(endpoint.bind());
    // More replies than one batch, so that some still wait when the first one satisfies the search.
    constexpr int Answering = ModuleSearch::BatchSize + Few;
    PlayedModules segment(Answering, FirstMac);
    QVERIFY(segment.open());
    ModuleSearch search(endpoint);
    search.setReplyHandler([](const DeviceRecord &) { return true; });
    connect(&endpoint, &DeviceEndpoint::datagramsArrived, &search, &ModuleSearch::takeArrived);
    int takenOnFinish = -1;
    connect(&search, &ModuleSearch::finished, this, [&] {
        takenOnFinish = 0;
        const QDeadlineTimer deadline(KestrelWaitBoundMs);
        while (takenOnFinish == 0 && !deadline.hasExpired())
            takenOnFinish += endpoint.takeDatagrams(INT_MAX, [](const ArrivedDatagram &, const Verdict &) {});
    });

    search.start({60000, 1, 0});
    QVERIFY(segment.heardWithoutEvents([&] { return segment.requestsHeard >= 1; }));
    // Every reply is read before the search takes any, a few at a time so that the capped queue holds them.
    const QDeadlineTimer deadline(KestrelWaitBoundMs);
    const quint64 readBefore = endpoint.readDatagrams();
    for (int first = 0; first < Answering; first += Few) {
        QList<int> few;
        for (int i = first; i < qMin(first + Few, Answering); ++i)
            few << i;
        QVERIFY(segment.answer(few));
        while (endpoint.readDatagrams() < readBefore + quint64(first + few.size()) && !deadline.hasExpired())
            QThread::usleep(200);
    }
    QVERIFY(!deadline.hasExpired());
    QTRY_VERIFY_WITH_TIMEOUT(takenOnFinish >= 0, KestrelWaitBoundMs);
    QVERIFY(!search.isRunning());
    QVERIFY2(takenOnFinish > 0, "finished() came while the search was still taking its slice");
}

namespace {

// Fills the endpoint's receive queue while its reader is held, so that every datagram arriving after it is
// dropped, the search's own request among them: the first round surely drops.
bool fillQueue(DeviceEndpoint &endpoint, PlayedModules &segment)
{
    endpoint.holdReading(true);
    return segment.chatter(Modules) && segment.heardWithoutEvents([&] { return segment.chatterHeard >= Modules; });
}

} // namespace

// The first round drops, the modules' replies among them; from the first request the modules hear on, the reader
// runs again and the modules not heard yet answer, a few at a time as the search takes them, with a few heard ones
// again. Each module reaches the caller once.
void TestModuleSearch::droppedModulesAreAskedForAgain()
{
    if (!DeviceEndpoint::countsDrops())
        QSKIP("this reader cannot count drops, so it never asks again (repliesStillDroppedAreReported)");
    DeviceEndpoint endpoint;
    QVERIFY(endpoint.bind());
    PlayedModules segment(Modules, FirstMac);
    QVERIFY(segment.open());
    QVERIFY(fillQueue(endpoint, segment));

    QHash<QString, int> heard;
    QList<int> waiting; // modules still to answer the current round, a few at a time
    int answeredRounds = 0;
    const auto answerFew = [&] {
        const QList<int> few = waiting.mid(0, Few);
        waiting = waiting.mid(few.size());
        segment.answer(few);
    };
    QTimer modules;
    connect(&modules, &QTimer::timeout, this, [&] {
        if (!segment.heard([&] { return segment.requestsHeard > answeredRounds; }))
            return;
        if (answeredRounds++ == 0) {
            // Every module answers into the full queue, then the reader runs again.
            segment.answer(segment.all());
            segment.heardWithoutEvents([&] { return segment.repliesHeard >= Modules; });
            endpoint.holdReading(false);
            return;
        }
        waiting.clear();
        for (int i = 0; i < Modules; ++i) {
            if (!heard.contains(segment.mac(i)))
                waiting << i;
        }
        waiting << segment.all().mid(0, Few);
        answerFew();
    });
    modules.start(1);

    const SearchOutcome outcome = runSearch(endpoint, {RoundMs, 1, 0}, [&](const DeviceRecord &reply) {
        ++heard[reply.macAddress];
        // The next few once the last few are in.
        if (!waiting.isEmpty() && heard.size() % Few == 0)
            answerFew();
        return false;
    });
    QVERIFY(outcome.droppedInFirstRound > 0);
    // Round 2 brings what round 1 dropped, round 3 nothing new; a machine so slow that a round ended before its
    // replies were in takes more.
    QVERIFY2(outcome.rounds >= 3 && outcome.rounds <= SearchRounds::MostRounds,
             qPrintable(QString::number(outcome.rounds)));
    QCOMPARE(outcome.lostReplies, quint64(0));
    QCOMPARE(requestsSent(endpoint, segment), outcome.rounds);
    QCOMPARE(heard.size(), Modules);
    for (auto it = heard.cbegin(); it != heard.cend(); ++it)
        QVERIFY2(it.value() == 1,
                 qPrintable(QStringLiteral("%1 reached the caller %2 times").arg(it.key()).arg(it.value())));
}

// A round that another will follow ends once its burst is over, not when its time is up: with rounds far longer
// than any wait of this test, the repeat goes out and brings the modules the first round dropped, a few at a time as
// the search takes them, and the search, satisfied once every module answered, ends long before the first round's
// time.
void TestModuleSearch::aRepeatGoesOutOnceTheBurstIsOver()
{
    if (!DeviceEndpoint::countsDrops())
        QSKIP("this reader cannot count drops, so it never asks again (repliesStillDroppedAreReported)");
    DeviceEndpoint endpoint;
    QVERIFY(endpoint.bind());
    PlayedModules segment(Modules, FirstMac);
    QVERIFY(segment.open());
    QVERIFY(fillQueue(endpoint, segment));

    QSet<QString> heard;
    QList<int> waiting; // modules still to answer the repeat, a few at a time
    const auto answerFew = [&] {
        const QList<int> few = waiting.mid(0, Few);
        waiting = waiting.mid(few.size());
        segment.answer(few);
    };
    int answeredRounds = 0;
    QTimer modules;
    connect(&modules, &QTimer::timeout, this, [&] {
        if (!segment.heard([&] { return segment.requestsHeard > answeredRounds; }))
            return;
        if (answeredRounds++ == 0) {
            // Every module answers into the full queue, then the reader runs again.
            segment.answer(segment.all());
            segment.heardWithoutEvents([&] { return segment.repliesHeard >= Modules; });
            endpoint.holdReading(false);
            return;
        }
        waiting = segment.all();
        answerFew();
    });
    modules.start(1);

    ModuleSearch search(endpoint);
    search.setReplyHandler([&](const DeviceRecord &reply) {
        heard.insert(reply.macAddress);
        if (!waiting.isEmpty() && heard.size() % Few == 0)
            answerFew();
        return heard.size() == Modules;
    });
    QEventLoop loop;
    connect(&endpoint, &DeviceEndpoint::datagramsArrived, &search, &ModuleSearch::takeArrived);
    connect(&search, &ModuleSearch::finished, &loop, &QEventLoop::quit);
    // Should the repeat wait for the round's time, the test gives up here, far sooner than that.
    bool gaveUp = false;
    QTimer::singleShot(KestrelWaitBoundMs, &loop, [&] {
        gaveUp = true;
        search.abandon();
        loop.quit();
    });
    SearchPlan plan;
    plan.durationMs = 10 * KestrelWaitBoundMs;
    search.start(plan);
    loop.exec();
    QVERIFY2(!gaveUp, "the repeat waited for the first round's whole time");
    QVERIFY(search.outcome().droppedInFirstRound > 0);
    QVERIFY(search.outcome().rounds >= 2);
    QCOMPARE(heard.size(), Modules);
}

// A reader that never reads: the first round drops, so does the repeat, which adds no module and so ends the
// search; the outcome says how many replies it lost.
void TestModuleSearch::repliesStillDroppedAreReported()
{
    DeviceEndpoint endpoint;
    QVERIFY(endpoint.bind());
    PlayedModules segment(Modules, FirstMac);
    QVERIFY(segment.open());
    QVERIFY(fillQueue(endpoint, segment));
    int answeredRounds = 0;
    QTimer modules;
    connect(&modules, &QTimer::timeout, this, [&] {
        if (segment.heard([&] { return segment.requestsHeard > answeredRounds; })) {
            ++answeredRounds;
            segment.answer(segment.all());
        }
    });
    modules.start(1);

    // Every round drops whenever the modules answer (the search's own request comes back to a full queue): the
    // rounds can be short.
    const SearchOutcome outcome = runSearch(endpoint, {RoundMs / 5, 1, 0}, [](const DeviceRecord &) { return false; });
    endpoint.holdReading(false);
    if (!DeviceEndpoint::countsDrops()) {
        // Nothing counts the drops (the portable reader, Windows): one request, and an outcome that cannot vouch
        // for the list.
        QCOMPARE(outcome.rounds, 1);
        QVERIFY(!outcome.dropsCounted);
        QCOMPARE(requestsSent(endpoint, segment), 1);
        return;
    }
    QVERIFY(outcome.dropsCounted);
    QCOMPARE(outcome.rounds, 2);
    QCOMPARE(outcome.ending, SearchRounds::Ending::NothingNew);
    QVERIFY(outcome.droppedInFirstRound > 0);
    QVERIFY(outcome.lostReplies > 0);
    QCOMPARE(requestsSent(endpoint, segment), 2);
}

void TestModuleSearch::repliesQueuedAtARoundsEndAreTakenOrCounted_data()
{
    QTest::addColumn<int>("lateRepliesMs");
    QTest::addColumn<bool>("taken");

    QTest::newRow("taken while the round's end allows") << KestrelWaitBoundMs << true;
    QTest::newRow("counted as dropped when it allows none") << 0 << false;
}

// Replies that wait in the endpoint when a round ends are the round's: the search takes them then, or counts them
// as dropped, so that a round that left them behind never calls its list complete. Nothing takes the replies
// before the round's end here: the search is not told when they arrive, and its rounds end only by their time.
void TestModuleSearch::repliesQueuedAtARoundsEndAreTakenOrCounted()
{
    QFETCH(int, lateRepliesMs);
    QFETCH(bool, taken);

    DeviceEndpoint endpoint;
    QVERIFY(endpoint.bind());
    PlayedModules segment(Few, FirstMac);
    QVERIFY(segment.open());
    // The modules answer before the search, which starts from what is queued, as the window's does.
    QVERIFY(segment.answer(segment.all()));
    QVERIFY(segment.heardWithoutEvents([&] { return segment.repliesHeard >= Few; }));
    const QDeadlineTimer deadline(KestrelWaitBoundMs);
    while (endpoint.readDatagrams() < quint64(Few) && !deadline.hasExpired())
        QThread::msleep(1);
    QVERIFY(endpoint.readDatagrams() >= quint64(Few));

    ModuleSearch search(endpoint);
    search.setListening(true);
    search.setLateRepliesMs(lateRepliesMs);
    QSet<QString> heard;
    int framesNotTheReply = 0;
    search.setReplyFrameHandler([&](const DeviceRecord &reply, const QByteArray &plainFrame) {
        heard.insert(reply.macAddress);
        // Each reply comes with the plain frame it was decoded from.
        if (decodeModuleReply(plainFrame, reply.sourceIp, reply.interfaceIndex) != reply)
            ++framesNotTheReply;
        return false;
    });
    QSignalSpy finished(&search, &ModuleSearch::finished);
    SearchPlan plan;
    plan.durationMs = RoundMs / 5;
    plan.settleMs = 0; // only the round's time ends it
    search.start(plan);
    QVERIFY(finished.wait(KestrelWaitBoundMs));

    const SearchOutcome &outcome = search.outcome();
    QCOMPARE(framesNotTheReply, 0);
    if (taken) {
        QCOMPARE(heard.size(), Few);
        QCOMPARE(outcome.droppedInFirstRound, quint64(0));
        QCOMPARE(outcome.rounds, 1);
        QCOMPARE(outcome.ending, SearchRounds::Ending::NoDrops);
        return;
    }
    QVERIFY(heard.isEmpty());
    QVERIFY2(outcome.droppedInFirstRound >= quint64(Few), qPrintable(QString::number(outcome.droppedInFirstRound)));
    // Replies dropped: the search asked again rather than calling its list complete.
    QVERIFY(outcome.rounds >= 2);
    QVERIFY(outcome.ending != SearchRounds::Ending::NoDrops);
}

KESTREL_NETWORK_TEST_MAIN(TestModuleSearch, QCoreApplication)
#include "tst_modulesearch.moc"
