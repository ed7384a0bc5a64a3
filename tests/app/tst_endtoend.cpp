/*
 * Runs a real MainWindow against a simulator child process on the private network. Each test
 * starts the simulator with its own module count, first MAC and optional key, waits for it to
 * print "listening", then drives the window's buttons and checks the table and form. The
 * simulator's merged output builds up in output, and expectOutput consumes it, so each expected
 * line must follow the one matched before it. listSentinelAfterTheReplies sends a reply from the
 * test, using the window's current key, to mark that the simulator's burst has been handled.
 * cleanup stops any simulator still running so the next test can start its own.
 */
#include "childprocess.h"
#include "factorydefaults.h"
#include "framecipher.h"
#include "frameconstants.h"
#include "framekey.h"
#include "mainwindow.h"
#include "messageboxcloser.h"
#include "privatenetwork.h"
#include "replyframe.h"
#include "sentinelreply.h"
#include "windowprobe.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

// The window against kestrel-sim, both on the private segment: search,
// select, edit, configure, search again.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void configuredModuleReportsItsNewValues();
    void thousandModulesAnswerOneSearch();
    void runTimeKeyReachesModulesWithThatKey();

private:
    void startSimulator(const QStringList &arguments);
    void clickRow(MainWindow &window, int row);
    // The MACs of the table's rows, as the window lists them.
    static QStringList listedMacs(const MainWindow &window)
    {
        const auto *table = widgetNamed<QTableWidget>(window, QStringLiteral("tableWidget_DeviceList"));
        QStringList macs;
        // Row 0 holds the column captions, so modules start at row 1; column 2 is the MAC column.
        for (int row = 1; row < table->rowCount(); ++row)
            macs << table->item(row, 2)->text();
        return macs;
    }
    static QString statusText(const MainWindow &window) { return window.statusBar()->currentMessage(); }
    // Waits until the simulator has printed the text since the last call.
    void expectOutput(const QByteArray &text);
    // Once the simulator has sent every reply of the search, a sentinel module answers from the test, with the
    // key the window uses now. When the window lists it, every reply sent before it has been handled.
    void listSentinelAfterTheReplies(MainWindow &window);

    // The current test's simulator: started by startSimulator and stopped in cleanup after each
    // test.
    ChildProcess simulator;
    // Simulator output not yet matched; expectOutput appends each new read and drops everything up
    // to and including the text it matched.
    QByteArray output;
};

void TestEndToEnd::initTestCase()
{
    // Sets the process-wide frame key to the built-in one before any window exists; the run-time
    // key test supplies its own key through the environment instead.
    setFrameKey(BuiltInFrameKey);
}

void TestEndToEnd::cleanup()
{
    if (simulator.state() != QProcess::NotRunning) {
        // Terminated and waited for up to 5 s, so the next test's startSimulator does not meet a
        // process that is still running.
        simulator.terminate();
        QVERIFY(simulator.waitForFinished(5000));
    }
}

void TestEndToEnd::startSimulator(const QStringList &arguments)
{
    // Merged channels let expectOutput find a line whether the simulator prints it on stdout or
    // stderr.
    simulator.setProcessChannelMode(QProcess::MergedChannels);
    simulator.start(QStringLiteral(KESTREL_SIM_PATH), arguments);
    QVERIFY(simulator.waitForStarted());
    // Returns only once the simulator can hear the window's search, so the first search of a test
    // is not lost.
    expectOutput("listening");
}

void TestEndToEnd::expectOutput(const QByteArray &text)
{
    // A simulator that ended is not waited for.
    QTRY_VERIFY2_WITH_TIMEOUT((output += simulator.readAll()).contains(text)
                                  || simulator.state() == QProcess::NotRunning,
                              output.constData(), 60000);
    // The retry above also ends when the process exits; this final read then fails and shows the
    // whole output if the text never arrived.
    QVERIFY2((output += simulator.readAll()).contains(text), output.constData());
    // Drops the match and everything before it: with "listening\nsearch from" buffered, expecting
    // "listening" leaves "\nsearch from" for the next call.
    output.remove(0, output.indexOf(text) + text.size());
}

namespace {
// A MAC outside the simulated ranges used here (02004B53…, 02004B54…, 02004B56…), so the
// sentinel's row can be told apart.
const QString SentinelMac = QStringLiteral("0AFFFFFFFFFF");
}

void TestEndToEnd::listSentinelAfterTheReplies(MainWindow &window)
{
    // The simulator prints this after its last reply, so the sentinel goes out after every module
    // reply.
    expectOutput("sent all");
    QVERIFY(broadcastSentinelReply(SentinelMac));
    // value() on index -1 gives an empty string while the list is empty, so the condition is
    // simply false until rows arrive; it turns true once the sentinel is the last row.
    QTRY_VERIFY_WITH_TIMEOUT(listedMacs(window).value(listedMacs(window).size() - 1) == SentinelMac, 60000);
}

void TestEndToEnd::clickRow(MainWindow &window, int row)
{
    QTableWidget *table = widgetNamed<QTableWidget>(window, QStringLiteral("tableWidget_DeviceList"));
    // Clicks the centre of the row's column 1; row numbers count the caption row, so row 1 is the
    // first module.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 1)).center());
}

void TestEndToEnd::configuredModuleReportsItsNewValues()
{
    // Three modules with MACs counting up from 02004B530001 and names Pump-1 to Pump-3; the loop
    // below expects them all from 10.231.0.1.
    startSimulator({"--count", "3", "--mac", "02004B530001", "--name-prefix", "Pump-"});
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MessageBoxCloser boxes;

    QTest::mouseClick(widgetNamed<QPushButton>(window, QStringLiteral("pushButton_SearchDevice")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(listedMacs(window).size(), 3, 60000);
    QTableWidget *table = widgetNamed<QTableWidget>(window, QStringLiteral("tableWidget_DeviceList"));
    // The checks require the rows in reply order: row n shows Pump-n with MAC ending in n.
    for (int row = 1; row <= 3; ++row) {
        QCOMPARE(table->item(row, 1)->text(), QStringLiteral("Pump-%1").arg(row));
        QCOMPARE(table->item(row, 2)->text(), QStringLiteral("02004B53000%1").arg(row));
        QCOMPARE(table->item(row, 0)->text(), QStringLiteral("10.231.0.1"));
    }

    clickRow(window, 2);
    // Selecting row 2 picks module 02004B530002, and the status bar names it.
    QVERIFY(statusText(window).contains(QStringLiteral("02004B530002")));
    widgetNamed<QLineEdit>(window, QStringLiteral("lineEdit_Baud"))->selectAll();
    QTest::keyClicks(widgetNamed<QLineEdit>(window, QStringLiteral("lineEdit_Baud")), QStringLiteral("57600"));
    // Index 3 is "TCP Server" in the mode list, whose order is also checked by the language tests.
    widgetNamed<QComboBox>(window, QStringLiteral("comboBox_Mode"))->setCurrentIndex(3); // TCP Server
    QTest::mouseClick(widgetNamed<QPushButton>(window, QStringLiteral("pushButton_SaveConfigure")), Qt::LeftButton);
    // Waits until the simulator reports that it applied the settings to that module, before the
    // next search reads them back.
    expectOutput("configured 02004B530002");

    QTest::mouseClick(widgetNamed<QPushButton>(window, QStringLiteral("pushButton_SearchDevice")), Qt::LeftButton);
    QVERIFY(widgetNamed<QLineEdit>(window, QStringLiteral("lineEdit_Baud"))
                ->text()
                .isEmpty()); // a search empties the form until a row is selected
    QTRY_COMPARE_WITH_TIMEOUT(listedMacs(window).size(), 3, 60000);
    clickRow(window, 1);
    // Module 1 still shows 9600, so the edit reached only module 2.
    QCOMPARE(widgetNamed<QLineEdit>(window, QStringLiteral("lineEdit_Baud"))->text(), QStringLiteral("9600"));
    clickRow(window, 2);
    QCOMPARE(widgetNamed<QLineEdit>(window, QStringLiteral("lineEdit_Baud"))->text(), QStringLiteral("57600"));
    QCOMPARE(widgetNamed<QComboBox>(window, QStringLiteral("comboBox_Mode"))->currentIndex(), 3);
    // With the mode set to TCP Server, the remote IP edit must be disabled.
    QVERIFY(!widgetNamed<QLineEdit>(window, QStringLiteral("lineEdit_Sip"))->isEnabled());

    // Factory defaults reach the module only through "Configure".
    QTest::mouseClick(widgetNamed<QPushButton>(window, QStringLiteral("pushButton_FactoryReset")), Qt::LeftButton);
    // The reset only refills the form; the save sends those defaults, and the next search reads
    // them back as 9600 and mode index 0.
    QTest::mouseClick(widgetNamed<QPushButton>(window, QStringLiteral("pushButton_SaveConfigure")), Qt::LeftButton);
    expectOutput("configured 02004B530002");
    QTest::mouseClick(widgetNamed<QPushButton>(window, QStringLiteral("pushButton_SearchDevice")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(listedMacs(window).size(), 3, 60000);
    clickRow(window, 2);
    QCOMPARE(widgetNamed<QLineEdit>(window, QStringLiteral("lineEdit_Baud"))->text(), QStringLiteral("9600"));
    QCOMPARE(widgetNamed<QComboBox>(window, QStringLiteral("comboBox_Mode"))->currentIndex(), 0);
    // No message box may have appeared during the whole exchange.
    QVERIFY(boxes.seen.isEmpty());
}

void TestEndToEnd::thousandModulesAnswerOneSearch()
{
    startSimulator({"--count", "1000", "--mac", "02004B540000"});
    MainWindow window;
    // Silences all Qt messages while a thousand replies are handled; the previous handler is
    // restored right after.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // click() instead of a mouse event, because this window is never shown.
    widgetNamed<QPushButton>(window, QStringLiteral("pushButton_SearchDevice"))->click();
    listSentinelAfterTheReplies(window);
    qInstallMessageHandler(previous);

    // Every module once, and the sentinel behind them.
    const QStringList listed = listedMacs(window);
    // 1000 modules plus the sentinel; the set of the same MACs has 1001 entries, so no module is
    // listed twice.
    QCOMPARE(listed.size(), 1001);
    QCOMPARE(QSet<QString>(listed.cbegin(), listed.cend()).size(), 1001);
}

// Modules whose firmware uses another key than the built-in one: given the same key at run time, the window
// finds and configures them; with the built-in key it cannot even read their replies.
void TestEndToEnd::runTimeKeyReachesModulesWithThatKey()
{
    const QString key = QStringLiteral("000102030405060708090A0B0C0D0E0F");
    // Two modules that use key instead of the built-in one.
    startSimulator({"--count", "2", "--mac", "02004B560001", "--key", key});

    {
        // Built without the variable, so it uses the built-in key; its scope ends before the
        // second window is built.
        MainWindow builtIn;
        widgetNamed<QPushButton>(builtIn, QStringLiteral("pushButton_SearchDevice"))->click();
        // Proves the simulator received this window's search, so an empty table means the replies
        // were unreadable, not missing.
        expectOutput("search from");
        listSentinelAfterTheReplies(builtIn);
        QCOMPARE(listedMacs(builtIn).size(), 1); // the sentinel alone: the modules' replies were unreadable
    }

    // The variable is present only while this one window is constructed, and removed before any
    // other window could see it.
    qputenv("KESTREL_FRAME_KEY", key.toLatin1());
    MainWindow window;
    qunsetenv("KESTREL_FRAME_KEY");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MessageBoxCloser boxes;
    widgetNamed<QPushButton>(window, QStringLiteral("pushButton_SearchDevice"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(listedMacs(window).size(), 2, 60000);
    clickRow(window, 2);
    QVERIFY(statusText(window).contains(QStringLiteral("02004B560002")));
    // setText instead of typing; the save must reach the module with the run-time key, and the
    // next search must read 38400 back.
    widgetNamed<QLineEdit>(window, QStringLiteral("lineEdit_Baud"))->setText(QStringLiteral("38400"));
    QTest::mouseClick(widgetNamed<QPushButton>(window, QStringLiteral("pushButton_SaveConfigure")), Qt::LeftButton);
    expectOutput("configured 02004B560002");

    widgetNamed<QPushButton>(window, QStringLiteral("pushButton_SearchDevice"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(listedMacs(window).size(), 2, 60000);
    clickRow(window, 2);
    QCOMPARE(widgetNamed<QLineEdit>(window, QStringLiteral("lineEdit_Baud"))->text(), QStringLiteral("38400"));
    QVERIFY(boxes.seen.isEmpty());
}

// Builds the test executable's main with a QApplication, which the widgets need.
KESTREL_NETWORK_TEST_MAIN(TestEndToEnd, QApplication)
#include "tst_endtoend.moc"
