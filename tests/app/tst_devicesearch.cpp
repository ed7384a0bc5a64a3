#include "configframe.h"
#include "deviceendpoint.h"
#include "factorydefaults.h"
#include "framecipher.h"
#include "frameconstants.h"
#include "framekey.h"
#include "heardreply.h"
#include "mainwindow.h"
#include "privatenetwork.h"
#include "replyframe.h"
#include "windowprobe.h"

#include <QApplication>
#include <QGroupBox>
#include <QNetworkDatagram>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStatusBar>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// A datagram as one module (or tool) on the segment sends it.
struct Datagram {
    QByteArray bytes;
    QString fromAddress;
    quint16 fromPort = DevicePort;
};
using Datagrams = QList<Datagram>;

DeviceRecord module(const QString &mac, const QString &baudRate)
{
    DeviceRecord record = factoryDefaultRecord();
    record.macAddress = mac;
    record.version = QStringLiteral("1.2.0.3");
    record.deviceName = QStringLiteral("M-") + mac.right(2);
    record.baudRate = baudRate;
    return record;
}

QByteArray encrypted(QByteArray plain)
{
    encryptFrame(reinterpret_cast<quint8 *>(plain.data()), quint16(plain.size()));
    return plain;
}

QByteArray reply(const QString &mac, const QString &baudRate)
{
    return encrypted(layoutDeviceReply(module(mac, baudRate)));
}

// The modules deliver() sends after the datagrams of a case: once the window lists one, everything sent before it
// was handled. They stay listed, each in a row of its own after the modules of the case.
const QString SentinelMacPrefix = QStringLiteral("0AFFFFFF");

bool isSentinel(const QString &mac)
{
    return mac.startsWith(SentinelMacPrefix);
}

QTableWidget *deviceTable(const MainWindow &window)
{
    return widgetNamed<QTableWidget>(window, QStringLiteral("tableWidget_DeviceList"));
}

QPushButton *button(const MainWindow &window, const char *name)
{
    return widgetNamed<QPushButton>(window, QString::fromLatin1(name));
}

bool configGroupEnabled(const MainWindow &window)
{
    return widgetNamed<QGroupBox>(window, QStringLiteral("groupBox_Config"))->isEnabled();
}

QString baudShown(const MainWindow &window)
{
    return widgetNamed<QLineEdit>(window, QStringLiteral("lineEdit_Baud"))->text();
}

QString status(const MainWindow &window)
{
    return window.statusBar()->currentMessage();
}

// One field of each module of the case the window lists, sentinels left out, in the list's order.
QStringList listedField(const MainWindow &window, QString DeviceRecord::*field)
{
    QStringList values;
    for (const DeviceRecord &listed : window.listedModules()) {
        if (!isSentinel(listed.macAddress))
            values << listed.*field;
    }
    return values;
}

// The table row that shows a MAC, or -1.
int rowOf(const MainWindow &window, const QString &mac)
{
    const QTableWidget *table = deviceTable(window);
    for (int row = 1; row < table->rowCount(); ++row) {
        if (rowTexts(table, row).at(2) == mac)
            return row;
    }
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(Datagrams)

// The receive path of the window, fed by sockets that play modules and other
// tools on the segment.
class TestDeviceSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void receivedDatagramsAreFiltered_data();
    void receivedDatagramsAreFiltered();
    void newModuleKeepsTheSelectedModulesForm();
    void searchClearsAndBroadcastsTheRequest();
    void twoModulesClaimingOneMacArePointedOut();
    void aFullListSaysSo();
    void aSearchEndsUnderAFloodThatNeverStops();
    void failedRequestIsShownInTheStatusBar();

private:
    void showWindow(MainWindow &window);
    // Sends the datagrams, then waits until the window has handled all of them.
    void deliver(MainWindow &window, const Datagrams &datagrams);
    // The texts of one column of the table's module rows, sentinel rows left out.
    QStringList column(MainWindow &window, int column) const;
};

void TestDeviceSearch::initTestCase()
{
    setFrameKey(BuiltInFrameKey);
}

void TestDeviceSearch::cleanupTestCase() { }

void TestDeviceSearch::showWindow(MainWindow &window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

void TestDeviceSearch::deliver(MainWindow &window, const Datagrams &datagrams)
{
    for (const Datagram &datagram : datagrams) {
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress(datagram.fromAddress), datagram.fromPort, QAbstractSocket::ShareAddress));
        QCOMPARE(sender.writeDatagram(datagram.bytes, QHostAddress(QLatin1String(BroadcastAddress)), DevicePort),
                 qint64(datagram.bytes.size()));
    }
    // Datagrams are handled in order of arrival, so once the sentinel module is listed all before it were
    // handled. Each sentinel is a module of its own (its MAC), so that it takes a new row behind everything the
    // window listed before it.
    static int sentinels = 0;
    const QString sentinelMac
        = SentinelMacPrefix + QStringLiteral("%1").arg(++sentinels, 4, 16, QLatin1Char('0')).toUpper();
    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress(QStringLiteral("10.231.0.1")), DevicePort, QAbstractSocket::ShareAddress));
    sender.writeDatagram(reply(sentinelMac, QStringLiteral("9600")), QHostAddress(QLatin1String(BroadcastAddress)),
                         DevicePort);
    QTRY_VERIFY(rowOf(window, sentinelMac) > 0);
    const QTableWidget *table = deviceTable(window);
    QCOMPARE(rowOf(window, sentinelMac), table->rowCount() - 1);
    QCOMPARE(window.listedModules().last().macAddress, sentinelMac);
}

QStringList TestDeviceSearch::column(MainWindow &window, int column) const
{
    QStringList texts;
    const QTableWidget *table = deviceTable(window);
    for (int row = 1; row < table->rowCount(); ++row) {
        const QStringList cells = rowTexts(table, row);
        if (!isSentinel(cells.at(2)))
            texts << cells.at(column);
    }
    return texts;
}

void TestDeviceSearch::receivedDatagramsAreFiltered_data()
{
    QTest::addColumn<bool>("searchFirst");
    QTest::addColumn<Datagrams>("datagrams");
    QTest::addColumn<QStringList>("listedMacs");
    QTest::addColumn<QStringList>("listedSources");

    const QString here = QStringLiteral("10.231.0.1");
    const QString peer = QStringLiteral("10.231.0.2");
    const QByteArray valid = reply(QStringLiteral("0A0000000001"), QStringLiteral("4800"));

    QByteArray badChecksum = layoutDeviceReply(module(QStringLiteral("0A0000000001"), QStringLiteral("4800")));
    badChecksum[ChecksumOffset + 1] = char(badChecksum.at(ChecksumOffset + 1) ^ 0x40);
    QByteArray swapped = layoutDeviceReply(module(QStringLiteral("0A0000000001"), QStringLiteral("4800")));
    QVERIFY(swapped.at(ChecksumOffset) != swapped.at(ChecksumOffset + 1));
    const char low = swapped.at(ChecksumOffset);
    swapped[ChecksumOffset] = swapped.at(ChecksumOffset + 1);
    swapped[ChecksumOffset + 1] = low;

    DeviceRecord target = module(QStringLiteral("0A0000000001"), QStringLiteral("4800"));
    const QByteArray configFrame = buildConfigFrame(target, QByteArray(FillerSize, '\x05')).bytes;
    QCOMPARE(configFrame.size(), FrameSize);

    const QStringList none;
    // clang-format off
    QTest::newRow("the tool's own request") << true << Datagrams{{"FFFF", here}} << none << none;
    QTest::newRow("a configuration frame") << true << Datagrams{{configFrame, here}} << none << none;
    QTest::newRow("reply from port 1501") << true << Datagrams{{valid, peer, 1501}} << none << none;
    QTest::newRow("63 bytes") << true << Datagrams{{valid.left(63), peer}} << none << none;
    QTest::newRow("65 bytes") << true << Datagrams{{valid + 'x', peer}} << none << none;
    QTest::newRow("bad checksum") << true << Datagrams{{encrypted(badChecksum), peer}} << none << none;
    QTest::newRow("checksum high byte first") << true << Datagrams{{encrypted(swapped), peer}} << none << none;
    QTest::newRow("reply after a search") << true << Datagrams{{valid, peer}}
        << QStringList{"0A0000000001"} << QStringList{peer};
    QTest::newRow("reply without a search") << false << Datagrams{{valid, peer}}
        << QStringList{"0A0000000001"} << QStringList{peer};
    QTest::newRow("same MAC from two addresses") << true
        << Datagrams{{valid, peer}, {reply("0A0000000001", "115200"), here}}
        << QStringList{"0A0000000001"} << QStringList{peer};
    QTest::newRow("several in quick succession") << true
        << Datagrams{{reply("0A0000000003", "1200"), peer}, {reply("0A0000000001", "2400"), here},
                     {"FFFF", here}, {reply("0A0000000002", "19200"), peer}, {reply("0A0000000003", "300"), peer}}
        << QStringList{"0A0000000003", "0A0000000001", "0A0000000002"} << QStringList{peer, here, peer};
    // clang-format on
}

void TestDeviceSearch::receivedDatagramsAreFiltered()
{
    QFETCH(bool, searchFirst);
    QFETCH(Datagrams, datagrams);
    QFETCH(QStringList, listedMacs);
    QFETCH(QStringList, listedSources);

    MainWindow window;
    showWindow(window);
    if (searchFirst)
        pressSearch(window);
    deliver(window, datagrams);

    QCOMPARE(column(window, 2), listedMacs);
    QCOMPARE(column(window, 0), listedSources);
    QCOMPARE(listedField(window, &DeviceRecord::macAddress), listedMacs);
    QCOMPARE(listedField(window, &DeviceRecord::sourceIp), listedSources);
    // Nothing is selected until a row is highlighted.
    QVERIFY(window.formRecord().macAddress.isEmpty());
    QVERIFY(!configGroupEnabled(window));
    QVERIFY(!button(window, "pushButton_SaveConfigure")->isEnabled());
}

void TestDeviceSearch::newModuleKeepsTheSelectedModulesForm()
{
    MainWindow window;
    showWindow(window);
    const QString peer = QStringLiteral("10.231.0.2");
    deliver(window, {{reply(QStringLiteral("0A0000000001"), QStringLiteral("4800")), peer}});
    clickCell(deviceTable(window), rowOf(window, QStringLiteral("0A0000000001")), 0);
    QCOMPARE(window.formRecord().macAddress, QStringLiteral("0A0000000001"));
    QLineEdit *remotePort = widgetNamed<QLineEdit>(window, QStringLiteral("lineEdit_Sport"));
    QTest::keyClicks(remotePort, QStringLiteral("9"));
    const QString edited = remotePort->text();

    // Another tool's search makes a second module answer while the first is selected.
    deliver(window, {{reply(QStringLiteral("0A0000000002"), QStringLiteral("57600")), peer}});

    QCOMPARE(column(window, 2), (QStringList {"0A0000000001", "0A0000000002"}));
    QCOMPARE(baudShown(window), QStringLiteral("4800"));
    QCOMPARE(remotePort->text(), edited);
    QCOMPARE(window.formRecord().macAddress, QStringLiteral("0A0000000001"));

    // After a new search nothing is selected, and the disabled form shows no module, whichever answers.
    pressSearch(window);
    QCOMPARE(baudShown(window), QString());
    QUdpSocket module;
    QVERIFY(module.bind(QHostAddress(peer), DevicePort, QAbstractSocket::ShareAddress));
    module.writeDatagram(reply(QStringLiteral("0A0000000002"), QStringLiteral("57600")),
                         QHostAddress(QLatin1String(BroadcastAddress)), DevicePort);
    QTRY_COMPARE(window.listedModules().size(), 1);
    QCOMPARE(baudShown(window), QString());
    QVERIFY(!configGroupEnabled(window));
}

void TestDeviceSearch::searchClearsAndBroadcastsTheRequest()
{
    MainWindow window;
    showWindow(window);
    if (!showsChinese(window))
        switchLanguage(window);
    const QString peer = QStringLiteral("10.231.0.2");
    deliver(window, {{reply("0A0000000001", "4800"), peer},
             {reply("0A0000000002", "9600"), peer},
             {reply("0A0000000003", "9600"), peer}});
    QTableWidget *table = deviceTable(window);
    QCOMPARE(rowOf(window, QStringLiteral("0A0000000002")), 2);
    clickCell(table, 2, 1);
    QVERIFY(configGroupEnabled(window));
    QCOMPARE(window.formRecord().macAddress, QStringLiteral("0A0000000002"));

    QUdpSocket listener;
    QVERIFY(listener.bind(QHostAddress::AnyIPv4, DevicePort, QAbstractSocket::ShareAddress));
    pressSearch(window);

    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("MAC地址"));
    QVERIFY(window.listedModules().isEmpty());
    QVERIFY(window.formRecord().macAddress.isNull());
    QVERIFY(!configGroupEnabled(window));
    QVERIFY(!button(window, "pushButton_SaveConfigure")->isEnabled());
    QVERIFY(!button(window, "pushButton_FactoryReset")->isEnabled());
    QVERIFY(button(window, "pushButton_SearchDevice")->isEnabled());

    QTRY_VERIFY(listener.hasPendingDatagrams());
    const QNetworkDatagram request = listener.receiveDatagram();
    QCOMPARE(request.data(), QByteArray("FFFF"));
    QCOMPARE(request.senderPort(), int(DevicePort));
    QCOMPARE(request.destinationPort(), int(DevicePort));
    QCOMPARE(request.destinationAddress(), QHostAddress(QLatin1String(BroadcastAddress)));

    // One request per press: the window's sends leave in order, so a sentinel sent behind the request is the
    // next datagram heard.
    const QByteArray sentinel("end of the press");
    window.devicePort().sendBroadcast(sentinel);
    QTRY_VERIFY(listener.hasPendingDatagrams());
    QCOMPARE(listener.receiveDatagram().data(), sentinel);
}

// The list keeps the first reply; the status bar names the MAC and both addresses, in the current language.
void TestDeviceSearch::twoModulesClaimingOneMacArePointedOut()
{
    MainWindow window;
    showWindow(window);
    if (!showsChinese(window))
        switchLanguage(window);
    const QString first = QStringLiteral("10.231.0.1");
    const QString second = QStringLiteral("10.231.0.2");
    deliver(window, {{reply("0A00000000D1", "4800"), first}, {reply("0A00000000D1", "9600"), second}});
    QCOMPARE(column(window, 2), QStringList {"0A00000000D1"});
    QCOMPARE(column(window, 0), QStringList {first});
    QCOMPARE(window.listedModules().first().baudRate, QStringLiteral("4800"));
    QString message = status(window);
    for (const QString &part : {QStringLiteral("0A00000000D1"), first, second, QStringLiteral("MAC地址")})
        QVERIFY2(message.contains(part), qPrintable(message));

    switchLanguage(window);
    window.statusBar()->clearMessage();
    deliver(window, {{reply("0A00000000D1", "19200"), second}});
    message = status(window);
    for (const QString &part : {QStringLiteral("MAC 0A00000000D1"), first, second, QStringLiteral("changes both")})
        QVERIFY2(message.contains(part), qPrintable(message));

    // A module answering twice from its own address is no conflict.
    window.statusBar()->clearMessage();
    deliver(window, {{reply("0A00000000D1", "19200"), first}});
    QVERIFY(status(window).isEmpty());
}

// The list's bound: a module beyond it is not listed, and the status bar says why, in the current language. The
// first places are taken by modules heard without a socket; the last modules come over the segment, and the message
// is the sentinel: it shows once the last datagram was handled.
void TestDeviceSearch::aFullListSaysSo()
{
    MainWindow window;
    showWindow(window);
    if (!showsChinese(window))
        switchLanguage(window);
    // A list that holds three: two listed, the third fills it.
    constexpr int capacity = 3;
    window.setMostListedModules(capacity);
    const QString peer = QStringLiteral("10.231.0.2");
    hearReply(window, module(QStringLiteral("0A00000000F1"), QStringLiteral("4800")), peer);
    hearReply(window, module(QStringLiteral("0A00000000F2"), QStringLiteral("4800")), peer);
    QCOMPARE(window.listedModules().size(), capacity - 1);
    QVERIFY(status(window).isEmpty());

    const auto send = [&peer](const QByteArray &datagram) {
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress(peer), DevicePort, QAbstractSocket::ShareAddress));
        QCOMPARE(sender.writeDatagram(datagram, QHostAddress(QLatin1String(BroadcastAddress)), DevicePort),
                 qint64(datagram.size()));
    };
    send(reply("0A00000000F3", "4800"));
    send(reply("0A00000000F4", "4800"));
    QTRY_VERIFY(!status(window).isEmpty());
    // The table shows the list, the last three of it in its last three rows.
    const QTableWidget *table = deviceTable(window);
    QCOMPARE(window.listedModules().size(), capacity);
    QCOMPARE(table->rowCount(), capacity + 1);
    QCOMPARE(rowTexts(table, capacity - 2).at(2), QStringLiteral("0A00000000F1"));
    QCOMPARE(rowTexts(table, capacity - 1).at(2), QStringLiteral("0A00000000F2"));
    QCOMPARE(rowTexts(table, capacity).at(2), QStringLiteral("0A00000000F3"));
    QVERIFY(!window.listedModules().contains(QStringLiteral("0A00000000F4")));
    QString message = status(window);
    QVERIFY2(message.contains(QStringLiteral("最多显示%1个设备").arg(capacity)), qPrintable(message));

    switchLanguage(window);
    window.statusBar()->clearMessage();
    send(reply("0A00000000F5", "4800"));
    QTRY_VERIFY(!status(window).isEmpty());
    message = status(window);
    QVERIFY2(message.contains(QStringLiteral("at most %1 modules").arg(capacity)), qPrintable(message));
    QCOMPARE(window.listedModules().size(), capacity);
    QCOMPARE(table->rowCount(), capacity + 1);
    QVERIFY(!window.listedModules().contains(QStringLiteral("0A00000000F5")));
}

// Datagrams that never stop coming keep every round from going quiet: the round's limit (made short here) ends it
// anyway, and the search ends, lists the one module that answered amid the flood and tells that replies were dropped.
// The flood is stopped only after the search ended.
void TestDeviceSearch::aSearchEndsUnderAFloodThatNeverStops()
{
    MainWindow window;
    showWindow(window);
    if (showsChinese(window))
        switchLanguage(window);
    window.setSearchRoundLimitMs(300);
    // Room for a few hundred datagrams: the flood, sent far faster than the window decrypts, surely overflows it.
    window.devicePort().setQueueLimit(256);
    QSignalSpy finished(&window, &MainWindow::searchFinished);

    const QString moduleMac = QStringLiteral("0A00000000D1");
    const QByteArray moduleReply = reply(moduleMac, QStringLiteral("9600"));
    std::atomic<bool> flooding {true};
    std::atomic<bool> floodFailed {false};
    const std::unique_ptr<QThread> flood(QThread::create([&] {
        QUdpSocket sender;
        if (!sender.bind(QHostAddress(QStringLiteral("10.231.0.2")), DevicePort, QAbstractSocket::ShareAddress)) {
            floodFailed = true;
            return;
        }
        const QHostAddress broadcast {QLatin1String(BroadcastAddress)};
        QByteArray noise(FrameSize, '\0');
        for (quint32 sent = 0; flooding; ++sent) {
            // Distinct 64-byte datagrams, as from a tool gone wrong; the module's reply now and then among them.
            if (sent % 512 == 0) {
                sender.writeDatagram(moduleReply, broadcast, DevicePort);
                continue;
            }
            for (int i = 0; i < FrameSize; ++i)
                noise[i] = char((sent >> (8 * (i % 4))) + quint32(i) * 37);
            sender.writeDatagram(noise, broadcast, DevicePort);
        }
    }));
    flood->start();
    const auto stopFlood = qScopeGuard([&] {
        flooding = false;
        flood->wait();
    });
    QTRY_VERIFY(column(window, 2).contains(moduleMac) || floodFailed);
    QVERIFY(!floodFailed);

    pressSearch(window);
    // By the clock, not by QTRY's count of waits: under the flood each wait takes longer than it asks for.
    const QDeadlineTimer deadline(KestrelWaitBoundMs);
    while (finished.isEmpty() && !deadline.hasExpired())
        QTest::qWait(20);
    QCOMPARE(finished.count(), 1);
    QVERIFY2(flooding, "the flood stopped before the search ended");
    QVERIFY(column(window, 2).contains(moduleMac));
    const QString message = status(window);
    if (!DeviceEndpoint::countsDrops()) {
        // Where the system counts no drops, the flood is lost there unseen; the report does not vouch for the list.
        // The note ends the report only when the search could not count what it missed.
        QVERIFY2(message.endsWith(uncountedDropsNote(showsChinese(window))), qPrintable(message));
        return;
    }
    // What the search missed: the replies still dropped in its last round, as it ended with, or else the dropped
    // repeats of modules it listed already, which its report counts.
    quint64 dropped = finished.first().at(1).value<quint64>();
    static const QRegularExpression repeats(QStringLiteral("the (\\d+) replies the system dropped in it were repeats"));
    if (const QRegularExpressionMatch match = repeats.match(message); match.hasMatch())
        dropped += match.captured(1).toULongLong();
    QVERIFY2(dropped > 0, qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("dropped")), qPrintable(message));
}

// With no adapter that can carry the request and no route, the send fails: the window says so with the
// system's reason and goes on working.
void TestDeviceSearch::failedRequestIsShownInTheStatusBar()
{
    MainWindow window;
    showWindow(window);
    if (!showsChinese(window))
        switchLanguage(window);
    // Only inside this test's private namespace: take its one adapter away, and with it the default route.
    QCOMPARE(QProcess::execute(QStringLiteral("ip"), {"link", "set", "kst0", "down"}), 0);
    pressSearch(window);
    QTRY_VERIFY(status(window).startsWith(QStringLiteral("发送失败：")));
    QVERIFY2(status(window).contains(QStringLiteral("unreachable"), Qt::CaseInsensitive), qPrintable(status(window)));

    switchLanguage(window);
    pressSearch(window);
    QTRY_VERIFY(status(window).startsWith(QStringLiteral("Sending failed: ")));
    QVERIFY(button(window, "pushButton_SearchDevice")->isEnabled());

    // A configuration frame that cannot leave is told the same way.
    const DeviceRecord target = module(QStringLiteral("0A00000000E1"), QStringLiteral("9600"));
    hearReply(window, target, QStringLiteral("10.231.0.2"));
    clickCell(deviceTable(window), 1, 0);
    QCOMPARE(window.formRecord().macAddress, target.macAddress);
    // It answers again, so "Configure" sends at once instead of asking it first.
    hearReply(window, target, QStringLiteral("10.231.0.2"));
    window.statusBar()->clearMessage();
    QTest::mouseClick(button(window, "pushButton_SaveConfigure"), Qt::LeftButton);
    QTRY_VERIFY(status(window).startsWith(QStringLiteral("Sending failed: ")));

    // The adapter comes back and the next press reaches the segment again.
    QCOMPARE(QProcess::execute(QStringLiteral("ip"), {"link", "set", "kst0", "up"}), 0);
    QProcess::execute(QStringLiteral("ip"), {"route", "replace", "default", "dev", "kst0"});
    QUdpSocket listener;
    QVERIFY(listener.bind(QHostAddress::AnyIPv4, DevicePort, QAbstractSocket::ShareAddress));
    pressSearch(window);
    QTRY_VERIFY(listener.hasPendingDatagrams());
    QCOMPARE(listener.receiveDatagram().data(), QByteArray("FFFF"));
}

KESTREL_NETWORK_TEST_MAIN(TestDeviceSearch, QApplication)
#include "tst_devicesearch.moc"
