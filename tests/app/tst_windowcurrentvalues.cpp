#include "framekey.h"
#include "playedwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QtTest>

// The window keeps each listed module's values as its latest reply says, and "Configure" never sends back a value the
// module changed elsewhere without asking; values typed meanwhile stay the user's.
class TestWindowCurrentValues : public QObject, public PlayedWindow
{
    Q_OBJECT

private slots:
    void initTestCase() { setFrameKey(BuiltInFrameKey); }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void changedElsewhereIsAskedAbout_data();
    void changedElsewhereIsAskedAbout();
    void anUneditedFormFollowsNewerReplies();
    void valuesTypedDuringTheReadBackStay();
    void aSecondConfigureHasTheWholeReadBackTime();
    void factoryResetCountsOnlyForItsModule();
};

// The module was changed elsewhere (kestrelctl, another window) after the form was loaded, and the user changed
// another field: "Configure" learns the module's current values first, by asking it or from a reply heard since,
// and asks before the form sends the old value back. No sends nothing.
void TestWindowCurrentValues::changedElsewhereIsAskedAbout_data()
{
    QTest::addColumn<bool>("heardBeforeConfigure");
    QTest::addColumn<bool>("yes");
    QTest::newRow("asked, No") << false << false;
    QTest::newRow("asked, Yes") << false << true;
    QTest::newRow("heard from another search, No") << true << false;
    QTest::newRow("heard from another search, Yes") << true << true;
}

void TestWindowCurrentValues::changedElsewhereIsAskedAbout()
{
    QFETCH(bool, heardBeforeConfigure);
    QFETCH(bool, yes);
    searchModules({QStringLiteral("19200")});
    clickModule(0);
    named<QLineEdit>("lineEdit_Sport")->setText(QStringLiteral("4001"));
    module(0).record.baudRate = QStringLiteral("38400"); // set elsewhere
    if (heardBeforeConfigure)
        searchFromElsewhere();
    // The user's edit stays on the form whatever the module reports.
    QCOMPARE(named<QLineEdit>("lineEdit_Sport")->text(), QStringLiteral("4001"));
    QCOMPARE(named<QLineEdit>("lineEdit_Baud")->text(), QStringLiteral("19200"));

    boxes->answer = yes ? QMessageBox::Yes : QMessageBox::No;
    if (yes)
        pressConfigureAndWaitForTheReadBack();
    else
        pressConfigureAndWaitForNothingSent();
    QCOMPARE(boxes->seen.size(), 1);
    const QString question = boxes->seen.first().second;
    QVERIFY2(question.contains(QStringLiteral("“串口波特率”：19200 → 38400")), qPrintable(question));
    QVERIFY2(!question.contains(QStringLiteral("目标端口")), qPrintable(question)); // the user's own change
    if (!yes) {
        QCOMPARE(module(0).configFrames.size(), 0);
        QCOMPARE(status(), QStringLiteral("未发送设置：02004B530001的参数已在别处改变；点击它的行载入当前参数"));
        // The row holds what the module reports now, and a click shows it.
        clickModule(0);
        QCOMPARE(named<QLineEdit>("lineEdit_Baud")->text(), QStringLiteral("38400"));
        return;
    }
    QCOMPARE(module(0).configFrames.size(), 1);
    QCOMPARE(module(0).record.baudRate, QStringLiteral("19200"));
    QCOMPARE(module(0).record.remotePort, QStringLiteral("4001"));
}

// Replies heard from anyone's search keep the row current; a form nobody has edited shows them.
void TestWindowCurrentValues::anUneditedFormFollowsNewerReplies()
{
    searchModules({QStringLiteral("19200"), QStringLiteral("2400")});
    clickModule(0);
    module(0).record.baudRate = QStringLiteral("38400");
    module(1).record.remotePort = QStringLiteral("4999");
    searchFromElsewhere();
    QTRY_COMPARE(named<QLineEdit>("lineEdit_Baud")->text(), QStringLiteral("38400"));
    // The other module's row took its reply too; its form follows once it arrives.
    clickModule(1);
    QTRY_COMPARE(named<QLineEdit>("lineEdit_Sport")->text(), QStringLiteral("4999"));
    clickModule(0);
    QCOMPARE(named<QLineEdit>("lineEdit_Baud")->text(), QStringLiteral("38400"));

    // Nothing changed elsewhere since: the user's change goes out with the module's current baud rate, unasked.
    named<QLineEdit>("lineEdit_Sport")->setText(QStringLiteral("4001"));
    pressConfigureAndWaitForTheReadBack();
    QVERIFY(boxes->seen.isEmpty());
    QCOMPARE(module(0).record.baudRate, QStringLiteral("38400"));
    QCOMPARE(module(0).record.remotePort, QStringLiteral("4001"));
    QVERIFY2(status().startsWith(QStringLiteral("已确认")), qPrintable(status()));
}

// What the user types while the read-back waits is not overwritten by the module's answer.
void TestWindowCurrentValues::valuesTypedDuringTheReadBackStay()
{
    searchModules({QStringLiteral("9600")});
    clickModule(0);
    module(0).silentOnceConfigured = true;
    window->setModuleAnswerTimeoutMs(60000); // the test ends the wait by the module's answer
    QSignalSpy readBack(window, &MainWindow::readBackFinished);
    named<QLineEdit>("lineEdit_Lip")->setText(QStringLiteral("192.168.1.30"));
    QTest::mouseClick(named<QPushButton>("pushButton_SaveConfigure"), Qt::LeftButton);
    QTRY_COMPARE(module(0).configFrames.size(), 1);
    QVERIFY(readBack.isEmpty());

    QLineEdit *baud = named<QLineEdit>("lineEdit_Baud");
    baud->selectAll();
    QTest::keyClicks(baud, QStringLiteral("2400"));
    module(0).answers = true;
    QTRY_COMPARE(readBack.count(), 1);
    QVERIFY2(status().startsWith(QStringLiteral("已确认")), qPrintable(status()));
    QCOMPARE(baud->text(), QStringLiteral("2400"));
    QCOMPARE(named<QLineEdit>("lineEdit_Lip")->text(), QStringLiteral("192.168.1.30"));
}

// A second "Configure" while the first one's read-back still waits has the whole read-back time of its own.
void TestWindowCurrentValues::aSecondConfigureHasTheWholeReadBackTime()
{
    searchModules({QStringLiteral("9600")});
    clickModule(0);
    module(0).applies = false; // it answers, but never reports what it is sent
    boxes->answer = QMessageBox::Yes;
    const int readBackMs = 1500;
    window->setModuleAnswerTimeoutMs(readBackMs);
    QSignalSpy readBack(window, &MainWindow::readBackFinished);
    named<QLineEdit>("lineEdit_Baud")->setText(QStringLiteral("4800"));
    QTest::mouseClick(named<QPushButton>("pushButton_SaveConfigure"), Qt::LeftButton);
    QTRY_COMPARE(module(0).configFrames.size(), 1);
    // Well into the first read-back: it asked again after its first request.
    const int heard = module(0).requestsHeard;
    QTRY_VERIFY(module(0).requestsHeard > heard + 1);
    QVERIFY(readBack.isEmpty());

    named<QLineEdit>("lineEdit_Baud")->setText(QStringLiteral("2400"));
    QElapsedTimer second;
    second.start();
    QTest::mouseClick(named<QPushButton>("pushButton_SaveConfigure"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(readBack.count(), 1, 4 * readBackMs);
    QCOMPARE(module(0).configFrames.size(), 2);
    // Timers may fire a little early; what was left of the first read-back would be a third of it at most.
    QVERIFY2(second.elapsed() >= readBackMs * 9 / 10, qPrintable(QString::number(second.elapsed())));
    QVERIFY2(status().contains(QStringLiteral("2400")), qPrintable(status()));
}

// "Factory Reset" makes every field of its module's form an edit; another module clicked afterwards has only the
// user's own edits judged, and what it reported goes back as it came.
void TestWindowCurrentValues::factoryResetCountsOnlyForItsModule()
{
    searchModules({QStringLiteral("9600"), QStringLiteral("50")});
    clickModule(0);
    QTest::mouseClick(named<QPushButton>("pushButton_FactoryReset"), Qt::LeftButton);
    clickModule(1);
    named<QLineEdit>("lineEdit_Sport")->setText(QStringLiteral("4001"));
    pressConfigureAndWaitForTheReadBack();
    QVERIFY2(boxes->seen.isEmpty(), boxes->seen.isEmpty() ? "" : qPrintable(boxes->seen.first().second));
    QCOMPARE(module(0).configFrames.size(), 0);
    QCOMPARE(module(1).configFrames.size(), 1);
    QCOMPARE(module(1).record.baudRate, QStringLiteral("50"));
    QCOMPARE(module(1).record.remotePort, QStringLiteral("4001"));
}

KESTREL_NETWORK_TEST_MAIN(TestWindowCurrentValues, QApplication)
#include "tst_windowcurrentvalues.moc"
