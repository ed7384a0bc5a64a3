/*
 * Starts one simulator child process per segment, each with its own MAC range, name prefix and
 * state file, and waits until each prints "listening" before any test runs. Tests then drive a
 * MainWindow and check results two ways: the simulators' merged output, gathered through
 * outputOf(), and the JSON state files read by stateOf(). waitUntilHandled() must come before
 * counting lines in a segment's output, since only then has that simulator dealt with everything
 * sent to it so far. The simulators run for the whole test case and are stopped in
 * cleanupTestCase().
 */
#include "childprocess.h"
#include "mainwindow.h"
#include "messageboxcloser.h"
#include "privatenetwork.h"
#include "segmentsentinel.h"
#include "windowprobe.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

// The window on a machine with one adapter per segment (scripts/netns-segments.sh), a simulated module pair
// behind each: one press finds the modules of every segment, each segment hears the request once, and a module
// behind any adapter can be configured, also when the machine has no default route.
class TestAdapters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void onePressFindsEverySegment();
    void moduleOnTheLastSegmentIsConfigured();

private:
    // One simulated segment; output keeps every byte the simulator has printed, because reading
    // drains the process.
    struct Segment {
        std::unique_ptr<ChildProcess> simulator;
        QByteArray output;
        QString statePath;
        QString firstMac;
    };
    // Everything the segment's simulator printed so far.
    QByteArray &outputOf(Segment &segment);
    // Returns once the segment's simulator has handled everything that reached it so far.
    void waitUntilHandled(int segmentNumber);
    QJsonObject stateOf(const Segment &segment, const QString &mac) const;

    QTemporaryDir stateDir;
    std::vector<Segment> segments;
};

namespace {

constexpr int ModulesPerSegment = 2;

int segmentCount()
{
    return qEnvironmentVariableIntValue("KESTREL_SEGMENTS");
}

} // namespace

void TestAdapters::initTestCase()
{
    QVERIFY2(segmentCount() > 0, "run through scripts/netns-segments.sh");
    if (qEnvironmentVariableIsSet("KESTREL_EXPECT_NO_DEFAULT_ROUTE")) {
        QProcess routes;
        routes.start(QStringLiteral("ip"), {"route", "show", "default"});
        QVERIFY(routes.waitForFinished());
        QCOMPARE(routes.readAllStandardOutput().trimmed(), QByteArray());
    }
    QVERIFY(stateDir.isValid());
    for (int k = 1; k <= segmentCount(); ++k) {
        Segment segment;
        // For segment k = 3 this gives "0200AA030001"; the second module on that segment follows
        // from the simulator's --count.
        segment.firstMac = QStringLiteral("0200AA%1%2").arg(k, 2, 10, QLatin1Char('0')).arg(QStringLiteral("0001"));
        segment.statePath = stateDir.filePath(QStringLiteral("segment%1.json").arg(k));
        segment.simulator = std::make_unique<ChildProcess>();
        segment.simulator->setProcessChannelMode(QProcess::MergedChannels);
        // The script is given the segment number first, then the simulator's own arguments, so
        // each simulator runs on segment k with ModulesPerSegment modules named "Sk-...".
        segment.simulator->start(QStringLiteral(KESTREL_SOURCE_DIR "/scripts/segment-exec.sh"),
                                 {QString::number(k), QStringLiteral(KESTREL_SIM_PATH), "--count",
                                  QString::number(ModulesPerSegment), "--mac", segment.firstMac, "--name-prefix",
                                  QStringLiteral("S%1-").arg(k), "--state", segment.statePath});
        QVERIFY(segment.simulator->waitForStarted());
        segments.push_back(std::move(segment));
        // The wait collects output into the segment's buffer, so that buffer is printed if
        // "listening" never appears.
        QVERIFY2(segments.back().simulator->waitForOutput(segments.back().output, "listening"),
                 segments.back().output.constData());
    }
}

void TestAdapters::cleanupTestCase()
{
    for (Segment &segment : segments) {
        segment.simulator->terminate();
        segment.simulator->waitForFinished(5000);
    }
}

QByteArray &TestAdapters::outputOf(Segment &segment)
{
    // readAll() empties the process buffer, so the output is appended here and callers always read
    // through this method rather than from output directly.
    segment.output += segment.simulator->readAll();
    return segment.output;
}

void TestAdapters::waitUntilHandled(int segmentNumber)
{
    // The returned bytes show up in the simulator's output once it has handled the sentinel; empty
    // means nothing was sent, and the test stops there.
    const QByteArray echo = sendSegmentSentinel(segmentNumber);
    QVERIFY(!echo.isEmpty());
    Segment &segment = segments.at(size_t(segmentNumber - 1));
    // A simulator that ended is not waited for.
    QTRY_VERIFY2_WITH_TIMEOUT(outputOf(segment).contains(echo) || segment.simulator->state() == QProcess::NotRunning,
                              segment.output.constData(), 60000);
    // Checked again so that a simulator that exited fails here and prints its output.
    QVERIFY2(outputOf(segment).contains(echo), segment.output.constData());
}

QJsonObject TestAdapters::stateOf(const Segment &segment, const QString &mac) const
{
    QFile file(segment.statePath);
    // A missing or unreadable file gives an empty object, which compares unequal to any real
    // module state.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray modules = QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("modules")).toArray();
    for (const QJsonValue &module : modules) {
        if (module.toObject().value(QLatin1String("mac")).toString() == mac)
            return module.toObject();
    }
    return {};
}

void TestAdapters::onePressFindsEverySegment()
{
    MainWindow window;
    pressSearch(window);
    // With three segments this is 2 × 3 = 6 listed modules.
    const int expected = ModulesPerSegment * segmentCount();
    QTRY_COMPARE_WITH_TIMEOUT(window.listedModules().size(), expected, 60000);

    for (int k = 1; k <= segmentCount(); ++k) {
        Segment &segment = segments.at(size_t(k - 1));
        waitUntilHandled(k); // a second request, had one left, would have reached the modules before this
        // After waitUntilHandled(k), exactly one "search from" line shows that one press sent a
        // single request to this segment.
        QCOMPARE(outputOf(segment).count("search from"), 1);
        const int adapter = QNetworkInterface::interfaceIndexFromName(QStringLiteral("kseg%1").arg(k));
        QVERIFY(adapter > 0);
        int listed = 0;
        for (const DeviceRecord &module : window.listedModules()) {
            if (!module.deviceName.startsWith(QStringLiteral("S%1-").arg(k)))
                continue;
            ++listed;
            // The segment number is the third octet of the module's address, so a module found on
            // the wrong adapter fails here.
            QCOMPARE(module.sourceIp, QStringLiteral("10.231.%1.2").arg(k));
            QCOMPARE(module.interfaceIndex, adapter);
        }
        QCOMPARE(listed, ModulesPerSegment);
    }
}

void TestAdapters::moduleOnTheLastSegmentIsConfigured()
{
    Segment &last = segments.back();
    QList<QJsonObject> before;
    for (const Segment &segment : segments)
        before.append(stateOf(segment, segment.firstMac));
    // The module starts at 9600 baud, so reaching 57600 later shows the configuration frame was
    // applied.
    QCOMPARE(before.last().value(QLatin1String("baud")).toInt(), 9600);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MessageBoxCloser boxes;
    pressSearch(window);
    QTRY_COMPARE_WITH_TIMEOUT(window.listedModules().size(), ModulesPerSegment * segmentCount(), 60000);
    // Table rows sit one below their list index, so a row of 0 means the MAC was not found.
    int row = 0;
    for (int i = 0; i < window.listedModules().size(); ++i) {
        if (window.listedModules().at(i).macAddress == last.firstMac)
            row = i + 1;
    }
    QVERIFY(row > 0);
    clickCell(widgetNamed<QTableWidget>(window, QStringLiteral("tableWidget_DeviceList")), row, 1);
    QCOMPARE(window.formRecord().macAddress, last.firstMac);
    widgetNamed<QLineEdit>(window, QStringLiteral("lineEdit_Baud"))->setText(QStringLiteral("57600"));
    QTest::mouseClick(widgetNamed<QPushButton>(window, QStringLiteral("pushButton_SaveConfigure")), Qt::LeftButton);

    // The simulator records the new baud rate in its state file, polled here for up to 60 s.
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(last, last.firstMac).value(QLatin1String("baud")).toInt(), 57600, 60000);
    QVERIFY(boxes.seen.isEmpty());
    // The frame went through the module's own adapter only: the other segments never heard it.
    for (int k = 1; k < segmentCount(); ++k) {
        waitUntilHandled(k);
        Segment &segment = segments.at(size_t(k - 1));
        QVERIFY2(!outputOf(segment).contains("configuration frame"), segment.output.constData());
        // before holds each segment's first module as it was before the search, so any change
        // there fails.
        QCOMPARE(stateOf(segment, segment.firstMac), before.at(k - 1));
    }
}

KESTREL_NETWORK_TEST_MAIN(TestAdapters, QApplication)
#include "tst_adapters.moc"
