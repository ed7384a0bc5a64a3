/*
 * Checks the window's language button and the two translation catalogues bundled beside it. A
 * single MainWindow, made in initTestCase, serves every test because the chosen language is
 * process-wide. Each test switches an even number of times and so hands the window back in
 * Chinese. The form and row tests first run a search that finds nothing, feed replies through
 * hearReply, then compare captions, combo items, form contents and formRecord before and after
 * each switch. The catalogue tests load the .qm and .ts resources directly, apart from the window,
 * and everyWindowSwitchesOnce must run last because it builds more windows that flip the language.
 */
#include "factorydefaults.h"
#include "framelayout.h"
#include "heardreply.h"
#include "mainwindow.h"
#include "privatenetwork.h"
#include "windowprobe.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

// The language button and the two catalogues behind it. One window for the whole class: the chosen
// language is process-wide and every window's construction switches it once.
class TestLanguageSwitch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void captions_data();
    void captions();
    void comboItems_data();
    void comboItems();
    void captionRow_data();
    void captionRow();

    void formSurvivesSwitch_data();
    void formSurvivesSwitch();
    void deviceRowsUntouched();
    void noCatalogueLeftInstalled();

    void compiledCatalogues_data();
    void compiledCatalogues();
    void catalogueEntries_data();
    void catalogueEntries();
    void catalogueSources_data();
    void catalogueSources();

    // Declared last on purpose: Qt Test runs slots in declaration order, and this one builds
    // windows that change the language for the whole process.
    void everyWindowSwitchesOnce();

private:
    QString captionOf(const QString &name) const;
    // A click on "Search Device": the list empties, and no module answers in this namespace.
    void searchNothing();

    // The window shared by every test; each test expects it in Chinese on entry and leaves it in
    // Chinese.
    std::unique_ptr<MainWindow> window;
};

namespace {

// A module's reply as a row shows it, with the parameters a module leaves the factory with.
DeviceRecord moduleReply(const QString &sourceIp, const QString &name, const QString &mac, const QString &version)
{
    // Starts from the factory record, so every field not set here keeps its factory value.
    DeviceRecord record = factoryDefaultRecord();
    record.sourceIp = sourceIp;
    record.deviceName = name;
    record.macAddress = mac;
    record.version = version;
    return record;
}

// The record's text each line edit of the form shows.
QString DeviceRecord::*textShownBy(const QString &edit)
{
    // Maps each edit's object name to a pointer to the record field it shows; value() gives a null
    // member pointer for any other name, which formSurvivesSwitch checks before writing through
    // it.
    static const QHash<QString, QString DeviceRecord::*> texts = {
        {QStringLiteral("lineEdit_Baud"), &DeviceRecord::baudRate},
        {QStringLiteral("lineEdit_Gaw"), &DeviceRecord::gateway},
        {QStringLiteral("lineEdit_Lip"), &DeviceRecord::localIp},
        {QStringLiteral("lineEdit_Lport"), &DeviceRecord::localPort},
        {QStringLiteral("lineEdit_Sip"), &DeviceRecord::remoteIp},
        {QStringLiteral("lineEdit_Sport"), &DeviceRecord::remotePort},
        {QStringLiteral("lineEdit_Subnet"), &DeviceRecord::subnetMask},
    };
    return texts.value(edit);
}

// A user's typing: the field's text selected and replaced (only erased, for an empty text).
void typeInto(QLineEdit *edit, const QString &text)
{
    // Ctrl+A selects all and Backspace erases the selection, then the text is typed key by key;
    // with an empty text the edit is simply left empty, as in the unfinished-texts row.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

// The first window of the process opens in Chinese: no language was chosen before it.
void TestLanguageSwitch::initTestCase()
{
    // The first window of the process, which is why it must open in Chinese.
    window = std::make_unique<MainWindow>();
    QVERIFY(showsChinese(*window));
    // Shown and exposed so the mouse clicks in the tests land on real widgets.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestLanguageSwitch::cleanupTestCase()
{
    window.reset();
}

void TestLanguageSwitch::searchNothing()
{
    // The spy is attached before the click so a searchFinished emitted during the click is still
    // counted.
    QSignalSpy finished(window.get(), &MainWindow::searchFinished);
    QTest::mouseClick(widgetNamed<QPushButton>(*window, QStringLiteral("pushButton_SearchDevice")), Qt::LeftButton);
    // Waits, with QTRY's default timeout, for exactly one finished search.
    QTRY_COMPARE(finished.count(), 1);
    // Only the caption row is left: the search cleared earlier module rows and no module answered.
    QCOMPARE(widgetNamed<QTableWidget>(*window, QStringLiteral("tableWidget_DeviceList"))->rowCount(), 1);
}

QString TestLanguageSwitch::captionOf(const QString &name) const
{
    // captions_data names the window itself as "MainWindow"; its caption is the window title.
    if (name == window->objectName())
        return window->windowTitle();
    const QWidget *widget = widgetNamed<QWidget>(*window, name);
    // Tried in order: labels, then any button (push buttons and checkBox_Random), then group
    // boxes.
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *group = qobject_cast<const QGroupBox *>(widget))
        return group->title();
    // Any other widget gives a text naming it, which matches no caption, so the comparison fails
    // and shows which widget was wrong.
    return QStringLiteral("<no caption on %1>").arg(name);
}

void TestLanguageSwitch::captions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");

    // The title reads the same in both languages.
    QTest::newRow("window title") << "MainWindow"
                                  << "Kestrel_ConfigureTool_V1.1"
                                  << "Kestrel_ConfigureTool_V1.1";
    QTest::newRow("groupBox_Config") << "groupBox_Config"
                                     << "参数设置"
                                     << "Parameters";
    QTest::newRow("label_Mode") << "label_Mode"
                                << "工作方式"
                                << "Work mode";
    QTest::newRow("label_9") << "label_9"
                             << "IP地址类型"
                             << "IP Type";
    QTest::newRow("label") << "label"
                           << "静态IP"
                           << "Static IP";
    QTest::newRow("label_2") << "label_2"
                             << "子网掩码"
                             << "Subnet Mask";
    QTest::newRow("label_3") << "label_3"
                             << "网关"
                             << "Gateway";
    QTest::newRow("label_10") << "label_10"
                              << "Modbus转换"
                              << "Modbus Convert";
    QTest::newRow("label_6") << "label_6"
                             << "本地端口"
                             << "Local Port";
    QTest::newRow("checkBox_Random") << "checkBox_Random"
                                     << "随机"
                                     << "Random";
    QTest::newRow("label_7") << "label_7"
                             << "目标IP"
                             << "Remote IP";
    QTest::newRow("label_8") << "label_8"
                             << "目标端口"
                             << "Remote Port";
    QTest::newRow("label_4") << "label_4"
                             << "串口波特率"
                             << "Baud Rate(bps)";
    QTest::newRow("label_5") << "label_5"
                             << "校验/数据/停止"
                             << "Parity/Data/Stop";
    // The language button offers the other language: it reads English while Chinese is shown and
    // 中文 after the switch.
    QTest::newRow("pushButton_Yuyan") << "pushButton_Yuyan"
                                      << "English"
                                      << "中文";
    QTest::newRow("groupBox") << "groupBox"
                              << "搜索列表"
                              << "Search List";
    QTest::newRow("pushButton_SearchDevice") << "pushButton_SearchDevice"
                                             << "搜索设备"
                                             << "Search Device";
    QTest::newRow("pushButton_DeviceRestart") << "pushButton_DeviceRestart"
                                              << "设备重启"
                                              << "Device Restart";
    QTest::newRow("pushButton_FactoryReset") << "pushButton_FactoryReset"
                                             << "恢复出厂"
                                             << "Factory Reset";
    QTest::newRow("pushButton_SaveConfigure") << "pushButton_SaveConfigure"
                                              << "设置"
                                              << "Configure";
}

// Chinese from start-up, English after one press, Chinese again after the second.
void TestLanguageSwitch::captions()
{
    QFETCH(QString, name);
    QFETCH(QString, chinese);
    QFETCH(QString, english);

    // Each row starts and ends in Chinese, so the next row finds the window as initTestCase left
    // it.
    QVERIFY(showsChinese(*window));
    QCOMPARE(captionOf(name), chinese);
    // One press moves to English; the second, below, returns to Chinese.
    switchLanguage(*window);
    QVERIFY(!showsChinese(*window));
    QCOMPARE(captionOf(name), english);
    switchLanguage(*window);
    QVERIFY(showsChinese(*window));
    QCOMPARE(captionOf(name), chinese);
}

void TestLanguageSwitch::comboItems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("chinese");
    QTest::addColumn<QStringList>("english");

    // Mode, Modbus and serial items read the same in both languages; only the IP type items
    // change.
    const QStringList modes = {"UDP", "TCP Client", "UDP Server", "TCP Server"};
    QTest::newRow("comboBox_Mode") << "comboBox_Mode" << modes << modes;
    QTest::newRow("comboBox_IpType") << "comboBox_IpType" << QStringList {"静态IP", "DHCP/动态IP"}
                                     << QStringList {"Static IP", "DHCP/Auto IP"};
    const QStringList modbus = {"OFF", "Modbus TCP/RTU Conversion"};
    QTest::newRow("comboBox_ModbusConvt") << "comboBox_ModbusConvt" << modbus << modbus;
    const QStringList parity = {"NONE", "ODD", "EVEN"};
    QTest::newRow("comboBox_Parity") << "comboBox_Parity" << parity << parity;
    QTest::newRow("comboBox_DataBit") << "comboBox_DataBit" << QStringList {"7", "8"} << QStringList {"7", "8"};
    QTest::newRow("comboBox_StopBit") << "comboBox_StopBit" << QStringList {"1", "2"} << QStringList {"1", "2"};
}

void TestLanguageSwitch::comboItems()
{
    QFETCH(QString, name);
    QFETCH(QStringList, chinese);
    QFETCH(QStringList, english);

    const auto *combo = widgetNamed<QComboBox>(*window, name);
    // Fails here, not with a crash in items(), if no combo box has that name.
    QVERIFY(combo);
    // Re-reads every item text on each call, so each comparison sees the texts as they are after
    // that switch.
    const auto items = [combo] {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    };
    QCOMPARE(items(), chinese);
    switchLanguage(*window);
    QCOMPARE(items(), english);
    switchLanguage(*window);
    QCOMPARE(items(), chinese);
}

void TestLanguageSwitch::captionRow_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");

    QTest::newRow("device ip") << 0 << "设备IP"
                               << "Device IP";
    QTest::newRow("device name") << 1 << "设备名称"
                                 << "Device Name";
    QTest::newRow("mac") << 2 << "MAC地址"
                         << "MAC";
    // the English catalogue would say "VERSION", but English looks up the English text
    QTest::newRow("version") << 3 << "版本"
                             << "Version";
}

void TestLanguageSwitch::captionRow()
{
    QFETCH(int, column);
    QFETCH(QString, chinese);
    QFETCH(QString, english);

    const auto *table = widgetNamed<QTableWidget>(*window, QStringLiteral("tableWidget_DeviceList"));
    // Row 0 is the caption row; its item is kept so the switch can be checked for reusing it.
    const QTableWidgetItem *caption = table->item(0, column);
    const Qt::ItemFlags flags = caption->flags();
    QCOMPARE(caption->text(), chinese);
    switchLanguage(*window);
    // The switch must give the existing item new text rather than replace it; its centre alignment
    // and its flags must survive as well.
    QCOMPARE(table->item(0, column), caption); // the same item, given a new text
    QCOMPARE(caption->text(), english);
    QCOMPARE(caption->data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    QCOMPARE(caption->flags(), flags);
    switchLanguage(*window);
    QCOMPARE(caption->text(), chinese);
    QCOMPARE(caption->flags(), flags);
}

void TestLanguageSwitch::formSurvivesSwitch_data()
{
    QTest::addColumn<DeviceRecord>("record"); // the module's reply
    QTest::addColumn<QStringList>("typed"); // then, on its form: a line edit and the text a user leaves in it, ...

    // Every field below gets a chosen value, so a switch that reset any of them would change
    // formState or formRecord.
    DeviceRecord tcpClientRandom = moduleReply(QStringLiteral("192.168.1.10"), QStringLiteral("KST-1"),
                                               QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("1.2.0.3"));
    tcpClientRandom.baudRate = QStringLiteral("115200");
    tcpClientRandom.dataBits = Module::EightDataBits;
    tcpClientRandom.gateway = QStringLiteral("10.0.0.1");
    tcpClientRandom.localIp = QStringLiteral("10.0.0.20");
    tcpClientRandom.localPort = QStringLiteral("0");
    tcpClientRandom.workMode = Module::TcpClient;
    tcpClientRandom.parity = Module::EvenParity;
    tcpClientRandom.randomPort = true;
    tcpClientRandom.remoteIp = QStringLiteral("10.0.0.99");
    tcpClientRandom.remotePort = QStringLiteral("8000");
    tcpClientRandom.stopBits = Module::TwoStopBits;
    tcpClientRandom.subnetMask = QStringLiteral("255.0.0.0");
    tcpClientRandom.ipType = Module::StaticIp;
    tcpClientRandom.modbusConvert = Module::ModbusOn;
    QTest::newRow("tcp client, random port") << asListed(tcpClientRandom) << QStringList();

    // Each later row copies an earlier one and changes only the fields it needs, keeping the rest
    // as they are.
    DeviceRecord dhcpServer = tcpClientRandom;
    dhcpServer.workMode = Module::UdpServer;
    dhcpServer.randomPort = false;
    dhcpServer.localPort = QStringLiteral("502");
    dhcpServer.ipType = Module::Dhcp;
    dhcpServer.dataBits = Module::SevenDataBits;
    dhcpServer.parity = Module::OddParity;
    dhcpServer.stopBits = Module::OneStopBit;
    dhcpServer.modbusConvert = Module::ModbusOff;
    QTest::newRow("dhcp, udp server, 7O1") << asListed(dhcpServer) << QStringList();

    DeviceRecord tcpServer = dhcpServer;
    tcpServer.workMode = Module::TcpServer;
    tcpServer.ipType = Module::StaticIp;
    QTest::newRow("static, tcp server") << asListed(tcpServer) << QStringList();

    // texts the user has typed only part of stay as typed
    DeviceRecord udp = tcpClientRandom;
    udp.workMode = Module::Udp;
    udp.randomPort = false;
    udp.localPort = QStringLiteral("12");
    // Pairs of edit name and text: the local IP is left as the partial address "192.168." and the
    // baud edit is emptied.
    QTest::newRow("udp, unfinished texts")
        << asListed(udp) << QStringList {"lineEdit_Lip", "192.168.", "lineEdit_Baud", ""};
}

// The language button keeps what the form shows and holds: a module's values as its row's click put them there,
// and texts the user has typed, finished or not.
void TestLanguageSwitch::formSurvivesSwitch()
{
    QFETCH(DeviceRecord, record);
    QFETCH(QStringList, typed);

    // Empties the table, so the reply heard next becomes row 1 and the only listed module.
    searchNothing();
    hearReply(*window, record);
    QCOMPARE(window->listedModules().size(), 1);
    QCOMPARE(window->listedModules().first(), record);
    // Clicks row 1 (the heard module), column 0, which fills the form from its record.
    clickCell(widgetNamed<QTableWidget>(*window, QStringLiteral("tableWidget_DeviceList")), 1, 0);
    DeviceRecord expected = record;
    // Walks the typed list two entries at a time; the i + 1 bound drops a trailing name without a
    // text. For the udp row, expected ends up with localIp "192.168." and an empty baudRate.
    for (int i = 0; i + 1 < typed.size(); i += 2) {
        auto *edit = widgetNamed<QLineEdit>(*window, typed.at(i));
        // Typing needs an enabled edit and a known field: the write through the member pointer
        // below would be invalid if textShownBy returned null.
        QVERIFY(edit && edit->isEnabled() && textShownBy(typed.at(i)));
        typeInto(edit, typed.at(i + 1));
        QCOMPARE(edit->text(), typed.at(i + 1));
        expected.*textShownBy(typed.at(i)) = typed.at(i + 1);
    }
    // The visible form before any switch; both switches must leave it exactly as it is.
    const QStringList shown = formState(*window);
    QCOMPARE(window->formRecord(), expected);
    // The status bar names the selected module, worded anew in each language.
    const QString chineseStatus = window->statusBar()->currentMessage();
    QVERIFY(chineseStatus.contains(record.macAddress));

    // The first pass goes to English, where the status text must be worded differently; the second
    // returns to Chinese, where it must match the saved text exactly.
    for (bool toChinese : {false, true}) {
        switchLanguage(*window);
        QCOMPARE(showsChinese(*window), toChinese);
        QCOMPARE(window->statusBar()->currentMessage() == chineseStatus, toChinese);
        QCOMPARE(formState(*window), shown);
        QCOMPARE(window->formRecord(), expected);
    }
}

void TestLanguageSwitch::deviceRowsUntouched()
{
    auto *table = widgetNamed<QTableWidget>(*window, QStringLiteral("tableWidget_DeviceList"));
    searchNothing();
    // A Chinese module name, and a name equal to the English caption "Version", show that the
    // switch does not translate module data.
    hearReply(*window,
              moduleReply(QStringLiteral("192.168.1.10"), QStringLiteral("模块一"), QStringLiteral("0A1B2C3D4E5F"),
                          QStringLiteral("1.2.0.3")));
    hearReply(*window,
              moduleReply(QStringLiteral("192.168.1.11"), QStringLiteral("Version"), QStringLiteral("0A1B2C3D4E60"),
                          QStringLiteral("1.2.0.4")));
    // Row texts saved before switching; both later states must match them.
    const QStringList first = rowTexts(table, 1);
    const QStringList second = rowTexts(table, 2);
    QCOMPARE(first, QStringList({"192.168.1.10", "模块一", "0A1B2C3D4E5F", "1.2.0.3"}));
    QCOMPARE(second, QStringList({"192.168.1.11", "Version", "0A1B2C3D4E60", "1.2.0.4"}));

    for (int i = 0; i < 2; ++i) {
        switchLanguage(*window);
        // The caption row plus the two module rows; a switch must neither add nor drop rows.
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(rowTexts(table, 1), first);
        QCOMPARE(rowTexts(table, 2), second);
    }
}

void TestLanguageSwitch::noCatalogueLeftInstalled()
{
    // After either switch, QCoreApplication::translate must return each source unchanged in both
    // contexts and both directions, which holds only while no catalogue with these entries is
    // installed on the application.
    for (int i = 0; i < 2; ++i) {
        switchLanguage(*window);
        QCOMPARE(QCoreApplication::translate("MainWindow", "Parameters"), QStringLiteral("Parameters"));
        QCOMPARE(QCoreApplication::translate("MainWindow", "English"), QStringLiteral("English"));
        QCOMPARE(QCoreApplication::translate("QObject", "版本"), QStringLiteral("版本"));
        QCOMPARE(QCoreApplication::translate("QObject", "Version"), QStringLiteral("Version"));
    }
}

void TestLanguageSwitch::compiledCatalogues_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("language");

    QTest::newRow("chinese") << ":/qm/tr_zh.qm"
                             << "zh_CN";
    QTest::newRow("english") << ":/qm/tr_en.qm"
                             << "en_US";
}

void TestLanguageSwitch::compiledCatalogues()
{
    QFETCH(QString, path);
    QFETCH(QString, language);

    // Which texts each catalogue translates, and to what, is what the window shows (captions, comboItems,
    // captionRow) and catalogueEntries; here: the bundle carries it, and it says its language.
    QTranslator translator;
    // load() fails if the resource is missing or is not a compiled catalogue.
    QVERIFY(translator.load(path));
    // language() reads the language stored inside the catalogue.
    QCOMPARE(translator.language(), language);
}

void TestLanguageSwitch::catalogueEntries_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("translation"); // null: the source text shows

    const QString zh = QStringLiteral(":/qm/tr_zh.qm");
    const QString en = QStringLiteral(":/qm/tr_en.qm");
    QTest::newRow("zh Parameters") << zh << QByteArray("MainWindow") << QByteArray("Parameters")
                                   << QStringLiteral("参数设置");
    QTest::newRow("zh DHCP") << zh << QByteArray("MainWindow") << QByteArray("DHCP/Auto IP")
                             << QStringLiteral("DHCP/动态IP");
    // The Chinese catalogue keeps "English" for the button's text, so the button names English
    // while Chinese is shown.
    QTest::newRow("zh English") << zh << QByteArray("MainWindow") << QByteArray("English") << QStringLiteral("English");
    // A null expected value means the catalogue has no entry for that text.
    QTest::newRow("zh UDP") << zh << QByteArray("MainWindow") << QByteArray("UDP") << QString();
    QTest::newRow("zh NONE") << zh << QByteArray("MainWindow") << QByteArray("NONE") << QString();
    QTest::newRow("zh title") << zh << QByteArray("MainWindow") << QByteArray("Kestrel_ConfigureTool_V1.1")
                              << QString();
    QTest::newRow("zh Device IP") << zh << QByteArray("QObject") << QByteArray("Device IP") << QStringLiteral("设备IP");
    QTest::newRow("zh Version") << zh << QByteArray("QObject") << QByteArray("Version") << QStringLiteral("版本");
    // The Chinese row captions are not sources in the Chinese catalogue; they are sources only for
    // the English one.
    QTest::newRow("zh 设备IP") << zh << QByteArray("QObject") << QByteArray("设备IP") << QString();
    QTest::newRow("zh 版本") << zh << QByteArray("QObject") << QByteArray("版本") << QString();
    // Lookup also needs the context: "Parameters" has an entry under MainWindow, not under
    // QObject.
    QTest::newRow("zh wrong context") << zh << QByteArray("QObject") << QByteArray("Parameters") << QString();

    QTest::newRow("en English") << en << QByteArray("MainWindow") << QByteArray("English") << QStringLiteral("中文");
    QTest::newRow("en Modbus Convert") << en << QByteArray("MainWindow") << QByteArray("Modbus Convert")
                                       << QStringLiteral("Modbus Convert");
    // The English catalogue has no entries for the English window texts, so they show as written.
    QTest::newRow("en Parameters") << en << QByteArray("MainWindow") << QByteArray("Parameters") << QString();
    QTest::newRow("en Static IP") << en << QByteArray("MainWindow") << QByteArray("Static IP") << QString();
    QTest::newRow("en Parity/Data/Stop") << en << QByteArray("MainWindow") << QByteArray("Parity/Data/Stop")
                                         << QString();
    QTest::newRow("en 设备IP") << en << QByteArray("QObject") << QByteArray("设备IP") << QStringLiteral("Device IP");
    QTest::newRow("en 设备名称") << en << QByteArray("QObject") << QByteArray("设备名称")
                                 << QStringLiteral("Device Name");
    QTest::newRow("en MAC地址") << en << QByteArray("QObject") << QByteArray("MAC地址") << QStringLiteral("MAC");
    // This entry says VERSION, yet captionRow expects Version in English, so the English row
    // captions do not come from this entry.
    QTest::newRow("en 版本") << en << QByteArray("QObject") << QByteArray("版本") << QStringLiteral("VERSION");
    QTest::newRow("en Version") << en << QByteArray("QObject") << QByteArray("Version") << QString();
}

void TestLanguageSwitch::catalogueEntries()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QFETCH(QString, translation);

    QTranslator translator;
    QVERIFY(translator.load(path));
    // translate() returns a null QString when the catalogue has no entry for the context and
    // source.
    const QString found = translator.translate(context.constData(), source.constData());
    // Checking nullness first tells a missing entry from one translated to an empty text; QString
    // equality alone treats the two as the same.
    QCOMPARE(found.isNull(), translation.isNull());
    QCOMPARE(found, translation);
}

void TestLanguageSwitch::catalogueSources_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("language");

    // The .ts sources, shipped as resources beside the compiled catalogues.
    QTest::newRow("chinese") << ":/qm/tr_zh.ts"
                             << "zh_CN";
    QTest::newRow("english") << ":/qm/tr_en.ts"
                             << "en_US";
}

// The Linguist sources travel in the bundle beside the compiled catalogues.
void TestLanguageSwitch::catalogueSources()
{
    QFETCH(QString, path);
    QFETCH(QString, language);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    // The first token must be the XML declaration, and its encoding must be utf-8 in any letter
    // case.
    QCOMPARE(xml.readNext(), QXmlStreamReader::StartDocument);
    QCOMPARE(xml.documentEncoding().toString().toLower(), QStringLiteral("utf-8"));
    // The root element must be TS, with version 2.1 and the row's language.
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name().toString(), QStringLiteral("TS"));
    QCOMPARE(xml.attributes().value(QStringLiteral("version")).toString(), QStringLiteral("2.1"));
    QCOMPARE(xml.attributes().value(QStringLiteral("language")).toString(), language);
}

// Runs last: a second window switches the process to English and a third back to Chinese.
void TestLanguageSwitch::everyWindowSwitchesOnce()
{
    // Still Chinese here, because every earlier test switched an even number of times.
    QVERIFY(showsChinese(*window));
    {
        // Building a second window switches the process to English, so it opens with English
        // captions and a 中文 button.
        MainWindow second;
        QVERIFY(!showsChinese(second));
        QCOMPARE(widgetNamed<QGroupBox>(second, QStringLiteral("groupBox_Config"))->title(),
                 QStringLiteral("Parameters"));
        QCOMPARE(widgetNamed<QPushButton>(second, QStringLiteral("pushButton_Yuyan"))->text(), QStringLiteral("中文"));
        QCOMPARE(rowTexts(widgetNamed<QTableWidget>(second, QStringLiteral("tableWidget_DeviceList")), 0),
                 QStringList({"Device IP", "Device Name", "MAC", "Version"}));
    }
    // The second window is already destroyed; building this third one switches the language back
    // to Chinese.
    MainWindow third;
    QVERIFY(showsChinese(third));
    QCOMPARE(widgetNamed<QGroupBox>(third, QStringLiteral("groupBox_Config"))->title(), QStringLiteral("参数设置"));
}

// Builds the test executable's main with a QApplication, which the widgets need.
KESTREL_NETWORK_TEST_MAIN(TestLanguageSwitch, QApplication)
#include "tst_languageswitch.moc"
