#include "framekey.h"
#include "framelayout.h"
#include "playedwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QtTest>

// "Configure" against modules the test plays on the segment: what is sent goes to the highlighted module, the
// module's answer to the read-back lands in the status bar, the row and the record, and the form shows what the
// module has.
class TestReadBack : public QObject, public PlayedWindow
{
    Q_OBJECT

private slots:
    void initTestCase() { setFrameKey(BuiltInFrameKey); }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void configureIsConfirmedAndTheRowTakesTheReply();
    void aLaterConfigureNeverSendsOlderValues();
    void otherValuesAreNamedAndSilenceIsSaid();
    void theHighlightedRowIsTheTarget();
    void withoutAHighlightedRowNothingIsConfigured();
    void lineFormatsWithoutAnItemAreShownAndSentBack_data();
    void lineFormatsWithoutAnItemAreShownAndSentBack();
    void stopBitsFollowTheDataBitsPicked();
    void theSearchSaysWhatAnswered();
};

void TestReadBack::configureIsConfirmedAndTheRowTakesTheReply()
{
    searchModules({QStringLiteral("9600")});
    QCOMPARE(status(), reported(QStringLiteral("1个设备应答。")));
    clickModule(0);
    QVERIFY2(status().contains(QStringLiteral("02004B530001")), qPrintable(status()));

    named<QLineEdit>("lineEdit_Lip")->setText(QStringLiteral("192.168.1.30"));
    pressConfigureAndWaitForTheReadBack();

    QCOMPARE(module(0).configFrames.size(), 1);
    QCOMPARE(module(0).record.localIp, QStringLiteral("192.168.1.30"));
    QCOMPARE(status(), QStringLiteral("已确认：02004B530001现在报告的参数与发送的一致"));
    // The message follows the language.
    switchLanguage(*window);
    QCOMPARE(status(), QStringLiteral("Confirmed: 02004B530001 now reports the values sent."));

    // The row holds the module's reply: a click loads it.
    clickModule(0);
    QCOMPARE(named<QLineEdit>("lineEdit_Lip")->text(), QStringLiteral("192.168.1.30"));
    QCOMPARE(rowTexts(table(), 1).at(0), QLatin1String(ModuleAddress));
    QCOMPARE(rowTexts(table(), 1).at(2), QStringLiteral("02004B530001"));
}

// A module that does not answer when asked for its current values is sent nothing; one that falls silent after a
// configuration keeps what was sent in its row, and the next change goes out only once it answers again, over the
// values it then reports.
void TestReadBack::aLaterConfigureNeverSendsOlderValues()
{
    searchModules({QStringLiteral("9600")});
    module(0).answers = false;
    clickModule(0);
    named<QLineEdit>("lineEdit_Lip")->setText(QStringLiteral("192.168.1.30"));
    pressConfigureAndWaitForNothingSent();
    QCOMPARE(module(0).configFrames.size(), 0);
    QCOMPARE(status(), QStringLiteral("未发送设置：02004B530001在1秒内没有报告它当前的参数，请重新搜索"));

    module(0).answers = true;
    module(0).silentOnceConfigured = true;
    pressConfigureAndWaitForTheReadBack();
    QCOMPARE(module(0).configFrames.size(), 1);
    QCOMPARE(status(), QStringLiteral("未确认：设置02004B530001后1秒内没有应答，请重新搜索查看其参数"));
    clickModule(0);
    QCOMPARE(named<QLineEdit>("lineEdit_Lip")->text(), QStringLiteral("192.168.1.30"));

    // Silent still: nothing goes out.
    named<QLineEdit>("lineEdit_Baud")->setText(QStringLiteral("19200"));
    pressConfigureAndWaitForNothingSent();
    QCOMPARE(module(0).configFrames.size(), 1);

    // Once it answers again, the change carries the earlier one as well.
    module(0).answers = true;
    module(0).silentOnceConfigured = false;
    pressConfigureAndWaitForTheReadBack();
    QCOMPARE(module(0).configFrames.size(), 2);
    QCOMPARE(module(0).record.localIp, QStringLiteral("192.168.1.30"));
    QCOMPARE(module(0).record.baudRate, QStringLiteral("19200"));
    QVERIFY2(status().startsWith(QStringLiteral("已确认")), qPrintable(status()));
    QVERIFY(boxes->seen.isEmpty());
}

void TestReadBack::otherValuesAreNamedAndSilenceIsSaid()
{
    searchModules({QStringLiteral("9600")});
    module(0).applies = false;
    clickModule(0);
    named<QLineEdit>("lineEdit_Baud")->setText(QStringLiteral("115200"));
    named<QLineEdit>("lineEdit_Sport")->setText(QStringLiteral("4001"));
    pressConfigureAndWaitForTheReadBack();
    const QString chinese
        = QStringLiteral("未确认：02004B530001报告的参数与发送的不同：“目标端口”：设备报告1234，发送的是4001；"
                         "“串口波特率”：设备报告9600，发送的是115200。");
    QCOMPARE(status(), chinese);
    // More than a status line holds: the same text comes as a message.
    QCOMPARE(boxes->seen.size(), 1);
    QCOMPARE(boxes->seen.first().second, chinese);
    switchLanguage(*window);
    QCOMPARE(status(),
             QStringLiteral("Not confirmed: 02004B530001 reports other values than sent: Remote Port: reports 1234, "
                            "sent 4001; Baud Rate(bps): reports 9600, sent 115200."));
    verifyStatusIsWhole();
    // The row and the record take what the module reports.
    clickModule(0);
    QCOMPARE(named<QLineEdit>("lineEdit_Baud")->text(), QStringLiteral("9600"));
}

// Arrow keys and Ctrl+End move the highlight; the form and "Configure" go with it.
void TestReadBack::theHighlightedRowIsTheTarget()
{
    searchModules({QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800")});
    // Before any row is highlighted, the disabled form shows no module.
    QVERIFY(!named<QGroupBox>("groupBox_Config")->isEnabled());
    QCOMPARE(named<QLineEdit>("lineEdit_Baud")->text(), QString());
    QCOMPARE(named<QLineEdit>("lineEdit_Lip")->text(), QString());

    const QStringList bauds {QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800")};
    clickCell(table(), 1, 0);
    QCOMPARE(named<QLineEdit>("lineEdit_Baud")->text(), bauds.at(moduleIn(1)));
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_Down);
    QTest::keyClick(table(), Qt::Key_Down);
    QCOMPARE(table()->currentRow(), 3);
    const int target = moduleIn(3);
    QCOMPARE(named<QLineEdit>("lineEdit_Baud")->text(), bauds.at(target));
    QVERIFY2(status().contains(module(target).record.macAddress), qPrintable(status()));

    named<QLineEdit>("lineEdit_Sport")->setText(QStringLiteral("4003"));
    pressConfigureAndWaitForTheReadBack();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(module(i).configFrames.size(), i == target ? 1 : 0);
    QCOMPARE(module(target).record.remotePort, QStringLiteral("4003"));

    QTest::keyClick(table(), Qt::Key_Up);
    QTest::keyClick(table(), Qt::Key_Up);
    QCOMPARE(table()->currentRow(), 1);
    QCOMPARE(named<QLineEdit>("lineEdit_Baud")->text(), bauds.at(moduleIn(1)));
    QVERIFY2(status().contains(module(moduleIn(1)).record.macAddress), qPrintable(status()));
    QTest::keyClick(table(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(named<QLineEdit>("lineEdit_Sport")->text(), QStringLiteral("4003"));
}

// Ctrl+click takes the highlight off the row: the form empties and "Configure" reaches nobody.
void TestReadBack::withoutAHighlightedRowNothingIsConfigured()
{
    searchModules({QStringLiteral("1200"), QStringLiteral("2400")});
    clickModule(1);
    QCOMPARE(named<QLineEdit>("lineEdit_Baud")->text(), QStringLiteral("2400"));
    QVERIFY(named<QPushButton>("pushButton_SaveConfigure")->isEnabled());

    const QRect cell = table()->visualRect(table()->model()->index(2, 0));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    QVERIFY(table()->selectionModel()->selectedRows().isEmpty());
    QVERIFY(!named<QPushButton>("pushButton_SaveConfigure")->isEnabled());
    QVERIFY(!named<QGroupBox>("groupBox_Config")->isEnabled());
    QCOMPARE(named<QLineEdit>("lineEdit_Baud")->text(), QString());
    // The slot itself refuses too.
    QVERIFY(QMetaObject::invokeMethod(window, "on_pushButton_SaveConfigure_clicked"));
    QTRY_VERIFY(module(1).requestsHeard >= 1);
    QCOMPARE(module(0).configFrames.size() + module(1).configFrames.size(), 0);

    // Clicked again, it is the target again.
    clickModule(1);
    QCOMPARE(named<QLineEdit>("lineEdit_Baud")->text(), QStringLiteral("2400"));
    QVERIFY(named<QPushButton>("pushButton_SaveConfigure")->isEnabled());
}

// Each row: the line-format byte a module reports, what the three boxes show for it, and the byte sent after
// the user picks "EVEN" parity (the other two parts as the module has them).
void TestReadBack::lineFormatsWithoutAnItemAreShownAndSentBack_data()
{
    QTest::addColumn<int>("reported");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("withEvenParity");

    QTest::newRow("5 data bits, mark parity, 1.5 stop bits")
        << 0x2C << QStringList {"5", "MARK", "1.5"} << (0x00 | 0x04 | 0x18);
    QTest::newRow("6 data bits, space parity, 1 stop bit") << 0x39 << QStringList {"6", "SPACE", "1"} << (0x01 | 0x18);
    QTest::newRow("8 data bits, even and stick bits without parity")
        << 0x33 << QStringList {"8", "NONE", "1"} << (0x03 | 0x18);
}

void TestReadBack::lineFormatsWithoutAnItemAreShownAndSentBack()
{
    QFETCH(int, reported);
    QFETCH(QStringList, shown);
    QFETCH(int, withEvenParity);

    DeviceRecord record = moduleRecord(QStringLiteral("02004B530001"), QStringLiteral("9600"));
    setLineFormatByte(record, quint8(reported));
    modules.push_back(std::make_unique<AnsweringModule>(record, QLatin1String(ModuleAddress)));
    QVERIFY(modules.back()->open());
    const QByteArray reply = layoutDeviceReply(record);
    QCOMPARE(int(quint8(reply.at(LineFormatOffset))), reported);
    QSignalSpy finished(window, &MainWindow::searchFinished);
    QTest::mouseClick(named<QPushButton>("pushButton_SearchDevice"), Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 1);
    clickModule(0);

    const QList<QComboBox *> boxes = {named<QComboBox>("comboBox_DataBit"), named<QComboBox>("comboBox_Parity"),
                                      named<QComboBox>("comboBox_StopBit")};
    const QList<int> ownItems = {2, 3, 2};
    for (int i = 0; i < boxes.size(); ++i) {
        QCOMPARE(boxes.at(i)->currentText(), shown.at(i));
        // A value no item of the box stands for has an item of its own, marked as the module's.
        const bool own = boxes.at(i)->currentIndex() >= ownItems.at(i);
        QCOMPARE(boxes.at(i)->count(), ownItems.at(i) + (own ? 1 : 0));
        QCOMPARE(!boxes.at(i)->toolTip().isEmpty(), own);
    }
    // Still shown so after a language switch, which refills the boxes.
    switchLanguage(*window);
    for (int i = 0; i < boxes.size(); ++i)
        QCOMPARE(boxes.at(i)->currentText(), shown.at(i));

    // Untouched, the module's parameters go back byte for byte.
    pressConfigureAndWaitForTheReadBack();
    QCOMPARE(module(0).configFrames.size(), 1);
    QCOMPARE(module(0).configFrames.first().mid(NameOffset, ParametersEnd - NameOffset),
             reply.mid(NameOffset, ParametersEnd - NameOffset));
    QVERIFY2(status().startsWith(QStringLiteral("Confirmed")), qPrintable(status()));
    for (int i = 0; i < boxes.size(); ++i)
        QCOMPARE(boxes.at(i)->currentText(), shown.at(i));

    // Picking another parity is an edit; the data and stop bits stay the module's.
    named<QComboBox>("comboBox_Parity")->setCurrentIndex(Module::EvenParity);
    pressConfigureAndWaitForTheReadBack();
    QCOMPARE(module(0).configFrames.size(), 2);
    QCOMPARE(int(quint8(module(0).configFrames.at(1).at(LineFormatOffset))), withEvenParity);
    QCOMPARE(named<QComboBox>("comboBox_Parity")->currentText(), QStringLiteral("EVEN"));
    QCOMPARE(named<QComboBox>("comboBox_DataBit")->currentText(), shown.at(0));
}

// A module at 5 data bits with the stop-bit flag has 1.5 stop bits; once the user picks 8 data bits the same flag
// means 2, and the stop box says so instead of still showing "1.5".
void TestReadBack::stopBitsFollowTheDataBitsPicked()
{
    DeviceRecord record = moduleRecord(QStringLiteral("02004B530001"), QStringLiteral("9600"));
    setLineFormatByte(record, quint8(0x2C)); // 5 data bits, 1.5 stop bits, mark parity
    modules.push_back(std::make_unique<AnsweringModule>(record, QLatin1String(ModuleAddress)));
    QVERIFY(modules.back()->open());
    QSignalSpy finished(window, &MainWindow::searchFinished);
    QTest::mouseClick(named<QPushButton>("pushButton_SearchDevice"), Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 1);
    clickModule(0);
    QCOMPARE(named<QComboBox>("comboBox_StopBit")->currentText(), QStringLiteral("1.5"));

    // From the module's own "5" one step up is "8", picked with the keyboard as a user would.
    QComboBox *dataBits = named<QComboBox>("comboBox_DataBit");
    dataBits->setFocus();
    QTest::keyClick(dataBits, Qt::Key_Up);
    QCOMPARE(dataBits->currentText(), QStringLiteral("8"));
    QCOMPARE(named<QComboBox>("comboBox_StopBit")->currentText(), QStringLiteral("2"));
    QCOMPARE(named<QComboBox>("comboBox_Parity")->currentText(), QStringLiteral("MARK"));

    pressConfigureAndWaitForTheReadBack();
    QCOMPARE(module(0).configFrames.size(), 1);
    // 8 data bits (0x03), the stop-bit flag (0x04) and mark parity (0x28) as the module had it.
    QCOMPARE(int(quint8(module(0).configFrames.first().at(LineFormatOffset))), 0x2F);
    QCOMPARE(named<QComboBox>("comboBox_StopBit")->currentText(), QStringLiteral("2"));
}

// How many modules answered, and what may be wrong when replies fail the checksum or nothing answers; each search
// starts afresh, and a language switch re-translates what is shown.
void TestReadBack::theSearchSaysWhatAnswered()
{
    searchModules({QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400")});
    QCOMPARE(status(), reported(QStringLiteral("3个设备应答。")));

    module(2).useOtherKey(
        {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F});
    QSignalSpy finished(window, &MainWindow::searchFinished);
    QTest::mouseClick(named<QPushButton>("pushButton_SearchDevice"), Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(table()->rowCount() - 1, 2);
    // Modules answered correctly: the frames that failed are another sender's, not a sign of the wrong key.
    QCOMPARE(status(),
             reported(QStringLiteral(
                 "2个设备应答。 另有1个来自端口1500的数据报校验失败：网络上有其他程序或使用其他帧密钥的设备。")));
    switchLanguage(*window);
    QCOMPARE(status(),
             reported(QStringLiteral("2 modules answered. Also 1 datagrams from port 1500 failed the checksum: another "
                                     "program, or a module with another frame key, sends there.")));
    verifyStatusIsWhole();

    // Only frames that fail, and no module: then the key is in question.
    module(0).answers = false;
    module(1).answers = false;
    QTest::mouseClick(named<QPushButton>("pushButton_SearchDevice"), Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(status(),
             reported(QStringLiteral("No module answered. Replies that failed the checksum: 1. Is the frame "
                                     "key the modules'?")));

    for (auto &played : modules)
        played->answers = false;
    QTest::mouseClick(named<QPushButton>("pushButton_SearchDevice"), Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 3);
    QCOMPARE(status(),
             reported(QStringLiteral("No module answered: check that an adapter is connected to the modules' network "
                                     "and that the frame key is theirs.")));
    verifyStatusIsWhole();
    switchLanguage(*window);
    QCOMPARE(status(),
             reported(QStringLiteral("没有设备应答：请检查网卡是否连到设备所在的网络，以及帧密钥是否与设备一致。")));
    verifyStatusIsWhole();
}

KESTREL_NETWORK_TEST_MAIN(TestReadBack, QApplication)
#include "tst_windowreadback.moc"
