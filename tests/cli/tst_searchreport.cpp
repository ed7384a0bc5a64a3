#include "answeringmodule.h"
#include "deviceendpoint.h"
#include "factorydefaults.h"
#include "frameconstants.h"
#include "modulereport.h"
#include "output.h"
#include "playedmodules.h"
#include "privatenetwork.h"
#include "searchrounds.h"
#include "session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QtTest>

#include <array>

#include <unistd.h>

namespace {

// The device port's receive queue is capped (KESTREL_RCVBUF_CAP, see CMakeLists.txt) at room for a few dozen
// datagrams: this many fill it while its reader is held.
constexpr int Modules = 100;
constexpr quint64 FirstMac = Q_UINT64_C(0x02D200000000);

// What the process writes on stderr while `work` runs.
QByteArray standardErrorOf(const std::function<void()> &work)
{
    QTemporaryFile capture;
    if (!capture.open())
        return QByteArrayLiteral("(no file to capture stderr in)");
    const int saved = dup(STDERR_FILENO);
    dup2(capture.handle(), STDERR_FILENO);
    work();
    dup2(saved, STDERR_FILENO);
    close(saved);
    capture.seek(0);
    return capture.readAll();
}

// Where the system counts no drops (the portable reader, Windows), a search that ran its time out says so.
QString uncountedDropsWarning(const SearchOutcome &outcome)
{
    return QStringLiteral("kestrelctl: warning: this system does not count the replies it drops for want of room "
                          "(receive queue: %1 KiB): modules may be missing; search again to be sure\n")
        .arg(outcome.receiveBufferBytes / 1024);
}

} // namespace

// What kestrelctl tells of a search that still dropped replies when it stopped asking, in-process: its session
// searches on a device port whose queue is full and never read.
class TestSearchReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void repliesStillDroppedAreWarnedAboutAndInJson();
    void jsonWrittenModuleByModuleIsTheWholeDocument_data();
    void jsonWrittenModuleByModuleIsTheWholeDocument();
    void repliesWithAnotherKeyAreCountedAndWarnedAbout();
    void failedChecksumsAreWordedByWhatAnswered_data();
    void failedChecksumsAreWordedByWhatAnswered();
};

void TestSearchReport::initTestCase()
{
    initProgramOutput(QStringLiteral("kestrelctl"));
    const int granted = grantedReceiveQueue();
    QVERIFY2(granted > 0 && granted <= 65536,
             "receive buffers are not capped: run through ctest, which preloads the clamping library");
}

void TestSearchReport::repliesStillDroppedAreWarnedAboutAndInJson()
{
    // Short rounds: every one of them drops, whenever the modules answer, since the search's own request comes back
    // to a queue that is full.
    CommandLine commandLine(QStringLiteral("search"), QString(), QString());
    Session::addOptions(commandLine);
    QVERIFY(!commandLine.parse(
        {QStringLiteral("--timeout"), QStringLiteral("0.05"), QStringLiteral("--retries"), QStringLiteral("0")}));
    Session session;
    const std::optional<Failure> opened = session.open(commandLine);
    QVERIFY2(!opened, qPrintable(opened ? opened->message : QString()));
    PlayedModules segment(Modules, FirstMac);
    QVERIFY(segment.open());
    session.deviceEndpoint().holdReading(true);
    QVERIFY(segment.chatter(Modules));
    QVERIFY(segment.heardWithoutEvents([&] { return segment.chatterHeard >= Modules; }));

    FoundModules found;
    std::optional<Failure> failure;
    const QByteArray warning = standardErrorOf([&] { failure = session.search(&found); });
    session.deviceEndpoint().holdReading(false);
    QVERIFY(!failure);

    const SearchOutcome &outcome = session.lastSearch();
    if (!DeviceEndpoint::countsDrops()) {
        // The portable reader (Windows): nothing counts the drops, so one round, and the report says that the list
        // cannot be vouched for instead of claiming it whole.
        QCOMPARE(outcome.rounds, 1);
        QVERIFY(!outcome.dropsCounted);
        QCOMPARE(QString::fromUtf8(warning), uncountedDropsWarning(outcome));
        const QJsonObject json
            = QJsonDocument::fromJson(searchJsonText(session.annotated(found), outcome).toUtf8()).object();
        QVERIFY(json.value(QStringLiteral("lost-replies")).isNull());
        return;
    }
    // The first round dropped every reply, and so did the repeat, which added no module: the search asked no more.
    QVERIFY(outcome.dropsCounted);
    QCOMPARE(outcome.rounds, 2);
    QCOMPARE(outcome.ending, SearchRounds::Ending::NothingNew);
    QVERIFY(outcome.lostReplies > 0);
    QCOMPARE(QString::fromUtf8(warning),
             QStringLiteral("kestrelctl: warning: the system dropped %1 replies in search round 2, which found no new "
                            "module, so the search asked no more: modules may be missing; search again\n")
                 .arg(outcome.lostReplies));

    const QJsonObject json
        = QJsonDocument::fromJson(searchJsonText(session.annotated(found), outcome).toUtf8()).object();
    QCOMPARE(json.value(QStringLiteral("rounds")).toInt(), 2);
    QCOMPARE(json.value(QStringLiteral("rounds-ended")).toString(), QStringLiteral("nothing-new"));
    QCOMPARE(json.value(QStringLiteral("lost-replies")).toDouble(), double(outcome.lostReplies));
    QVERIFY(json.value(QStringLiteral("modules")).isArray());
}

void TestSearchReport::jsonWrittenModuleByModuleIsTheWholeDocument_data()
{
    QTest::addColumn<int>("modules");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("three") << 3;
}

// search --json writes a module at a time; the text is the one the whole document would give.
void TestSearchReport::jsonWrittenModuleByModuleIsTheWholeDocument()
{
    QFETCH(int, modules);
    FoundModules found;
    for (int i = 0; i < modules; ++i) {
        DeviceRecord record = factoryDefaultRecord();
        record.macAddress = QStringLiteral("%1").arg(FirstMac + quint64(i), MacDigits, 16, QLatin1Char('0')).toUpper();
        record.deviceName = QStringLiteral("M%1").arg(i);
        record.sourceIp = QStringLiteral("10.231.0.%1").arg(2 + i);
        found.add(record);
    }
    SearchOutcome outcome;
    outcome.rounds = 2;
    outcome.lostReplies = 7;
    outcome.ending = SearchRounds::Ending::RoundsRanOut;
    outcome.modules = modules;
    outcome.badChecksums = 3;
    const QList<FoundModule> listed = found.annotated({});
    QJsonArray array;
    for (const FoundModule &module : listed)
        array.append(reportJson(module));
    const QJsonObject whole {{QStringLiteral("modules"), array},
                             {QStringLiteral("answered"), outcome.modules},
                             {QStringLiteral("rounds"), outcome.rounds},
                             {QStringLiteral("rounds-ended"), QStringLiteral("rounds-ran-out")},
                             {QStringLiteral("lost-replies"), double(outcome.lostReplies)},
                             {QStringLiteral("repeats-dropped"), double(outcome.repeatsDropped)},
                             {QStringLiteral("failed-checksum"), outcome.badChecksums}};
    QStringList parts;
    writeSearchJson(listed, outcome, [&parts](const QString &part) { parts << part; });
    QCOMPARE(parts.size(), modules + 2);
    QCOMPARE(parts.join(QString()), QString::fromUtf8(QJsonDocument(whole).toJson(QJsonDocument::Indented)));
}

// A module that answers with another frame key is no module to the search, but its reply is counted and the frame
// key named as the likely cause, on stderr and in --json.
void TestSearchReport::repliesWithAnotherKeyAreCountedAndWarnedAbout()
{
    setFrameKey(BuiltInFrameKey);
    CommandLine commandLine(QStringLiteral("search"), QString(), QString());
    Session::addOptions(commandLine);
    QVERIFY(!commandLine.parse(
        {QStringLiteral("--timeout"), QStringLiteral("0.5"), QStringLiteral("--retries"), QStringLiteral("0")}));
    Session session;
    const std::optional<Failure> opened = session.open(commandLine);
    QVERIFY2(!opened, qPrintable(opened ? opened->message : QString()));
    DeviceRecord record = factoryDefaultRecord();
    record.macAddress = QStringLiteral("02D3000000A1");
    record.version = QStringLiteral("1.0.0.1");
    AnsweringModule module(record, QStringLiteral("10.231.0.2"));
    QVERIFY(module.open());
    module.useOtherKey({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});

    FoundModules found;
    std::optional<Failure> failure;
    const QByteArray warning = standardErrorOf([&] { failure = session.search(&found); });
    QVERIFY(!failure);
    QCOMPARE(found.size(), 0);
    QCOMPARE(module.requestsHeard, 1);
    const SearchOutcome &outcome = session.lastSearch();
    QCOMPARE(outcome.badChecksums, 1);
    // Where the system counts no drops, that comes first.
    QCOMPARE(QString::fromUtf8(warning),
             (DeviceEndpoint::countsDrops() ? QString() : uncountedDropsWarning(outcome))
                 + QStringLiteral("kestrelctl: warning: replies from port 1500 that failed the checksum: 1 (wrong "
                                  "frame key?)\n"));
    const QJsonObject json
        = QJsonDocument::fromJson(searchJsonText(session.annotated(found), outcome).toUtf8()).object();
    QCOMPARE(json.value(QStringLiteral("failed-checksum")).toInt(-1), 1);
    QCOMPARE(json.value(QStringLiteral("answered")).toInt(-1), 0);
}

namespace {

// A segment where, for each search request, modules with another frame key answer first and modules with the
// installed key after them, all from one socket: the replies arrive in that order, so a search that expects the
// modules has heard every other reply by the time it ends.
class NoisySegment
{
public:
    NoisySegment(int modules, int others)
    {
        for (int i = 0; i < others + modules; ++i) {
            DeviceRecord record = factoryDefaultRecord();
            record.macAddress = QStringLiteral("02D3000001%1").arg(i, 2, 10, QLatin1Char('0'));
            record.version = QStringLiteral("1.0.0.1");
            QByteArray frame = layoutDeviceReply(record);
            if (i < others) {
                setFrameKey(OtherKey.data());
                encryptFrame(reinterpret_cast<quint8 *>(frame.data()), FrameSize);
                setFrameKey(BuiltInFrameKey);
            } else {
                encryptFrame(reinterpret_cast<quint8 *>(frame.data()), FrameSize);
            }
            replies << frame;
        }
        QObject::connect(&listener, &QUdpSocket::readyRead, &listener, [this] {
            while (listener.hasPendingDatagrams()) {
                if (listener.receiveDatagram().data() != QByteArray(DiscoveryRequest, DiscoveryRequestSize))
                    continue;
                for (const QByteArray &reply : qAsConst(replies))
                    sender.writeDatagram(reply, QHostAddress(QLatin1String(BroadcastAddress)), DevicePort);
            }
        });
    }

    bool open()
    {
        return sender.bind(QHostAddress(QStringLiteral("10.231.0.2")), DevicePort, QAbstractSocket::ShareAddress)
            && listener.bind(QHostAddress::AnyIPv4, DevicePort, QAbstractSocket::ShareAddress);
    }

private:
    static constexpr std::array<quint8, 16> OtherKey {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    QList<QByteArray> replies;
    QUdpSocket sender;
    QUdpSocket listener;
};

} // namespace

// Replies that fail the checksum point at the frame key only when no module answered as it should. Beside modules
// that did, the key is right: those datagrams are noise on the segment, and the warning says so instead.
void TestSearchReport::failedChecksumsAreWordedByWhatAnswered_data()
{
    QTest::addColumn<int>("modules"); // answering with the frame key
    QTest::addColumn<int>("others"); // answering with another key
    QTest::addColumn<QString>("warning"); // on stderr, after what the portable reader says first

    const QString keyHint = QStringLiteral(
        "kestrelctl: warning: replies from port 1500 that failed the checksum: %1 (wrong frame key?)\n");
    const QString noise = QStringLiteral(
        "kestrelctl: warning: datagrams from port 1500 that failed the checksum beside the modules that answered: %1 "
        "(noise on the segment: another program on port 1500, or a module with another frame key)\n");
    QTest::newRow("another key, and nothing else") << 0 << 1 << keyHint.arg(1);
    QTest::newRow("three with another key, and nothing else") << 0 << 3 << keyHint.arg(3);
    QTest::newRow("a module, and one with another key") << 1 << 1 << noise.arg(1);
    QTest::newRow("two modules, and eight with another key") << 2 << 8 << noise.arg(8);
    QTest::newRow("modules alone") << 2 << 0 << QString();
}

void TestSearchReport::failedChecksumsAreWordedByWhatAnswered()
{
    QFETCH(int, modules);
    QFETCH(int, others);
    QFETCH(QString, warning);
    setFrameKey(BuiltInFrameKey);
    // Where modules answer, the search ends with the last of them; where none does, it takes its (short) time.
    CommandLine commandLine(QStringLiteral("search"), QString(), QString());
    Session::addOptions(commandLine);
    QVERIFY(!commandLine.parse({QStringLiteral("--timeout"), modules > 0 ? QStringLiteral("60") : QStringLiteral("0.3"),
                                QStringLiteral("--retries"), QStringLiteral("0")}));
    Session session;
    const std::optional<Failure> opened = session.open(commandLine);
    QVERIFY2(!opened, qPrintable(opened ? opened->message : QString()));
    NoisySegment segment(modules, others);
    QVERIFY(segment.open());

    FoundModules found;
    std::optional<Failure> failure;
    const QByteArray said = standardErrorOf([&] { failure = session.search(&found, {}, modules); });
    QVERIFY(!failure);
    QCOMPARE(found.size(), modules);
    QCOMPARE(session.lastSearch().badChecksums, others);
    QCOMPARE(QString::fromUtf8(said),
             (DeviceEndpoint::countsDrops() || modules > 0 ? QString() : uncountedDropsWarning(session.lastSearch()))
                 + warning);
}

KESTREL_NETWORK_TEST_MAIN(TestSearchReport, QCoreApplication)
#include "tst_searchreport.moc"
