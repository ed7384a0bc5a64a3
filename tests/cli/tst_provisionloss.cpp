// provision on a lossy segment, in-process against modules the test plays: a module whose reply a search lost
// still keeps its address.

#include "factorydefaults.h"
#include "framecipher.h"
#include "inprocesskestrelctl.h"
#include "modulethread.h"
#include "privatenetwork.h"

#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

class TestProvisionLoss : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lostRepliesDoNotFreeAddresses();

private:
    QTemporaryDir files;
    InProcessKestrelctl kestrelctl;
};

void TestProvisionLoss::initTestCase()
{
    requirePrivateNetwork();
    QVERIFY(files.isValid());
    setFrameKey(BuiltInFrameKey);
    qputenv("XDG_CONFIG_HOME", files.path().toUtf8());
}

// Three modules in service at .20-.22 and three fresh ones; every third reply is lost, so that the first search
// misses some modules. The range starts at .20: the fresh modules must still get .23-.25.
void TestProvisionLoss::lostRepliesDoNotFreeAddresses()
{
    QList<DeviceRecord> modules;
    for (int i = 0; i < 6; ++i) {
        DeviceRecord module = factoryDefaultRecord();
        module.macAddress = QStringLiteral("02004B5300%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        module.version = QStringLiteral("1.0.0.1");
        module.deviceName = QStringLiteral("M-%1").arg(i + 1);
        if (i < 3) {
            module.localIp = QStringLiteral("10.231.0.%1").arg(20 + i);
            module.gateway = QStringLiteral("10.231.0.1");
        }
        modules << module;
    }
    ModuleThread thread(modules, 3);
    thread.start();
    QVERIFY(thread.waitUntilOpen());

    const int status = kestrelctl.run({QStringLiteral("provision"), QStringLiteral("--ip-range"),
                                       QStringLiteral("10.231.0.20-10.231.0.40"), QStringLiteral("--retries"),
                                       QStringLiteral("0"), QStringLiteral("--no-verify"), QStringLiteral("--json")});
    const QString said = kestrelctl.out + kestrelctl.err;
    QVERIFY2(status == 0, qPrintable(said));
    // A frame of its own to the first module: once it came, whatever provision sent has come too.
    QCOMPARE(kestrelctl.run({QStringLiteral("set"), QStringLiteral("02004B530001"), QStringLiteral("baud=4321"),
                             QStringLiteral("--no-verify"), QStringLiteral("--retries"), QStringLiteral("5")}),
             0);
    QVERIFY(QTest::qWaitFor([&thread] {
        const QList<QByteArray> frames = thread.frames();
        return !frames.isEmpty() && decodeDeviceReply(frames.last(), QString()).baudRate == QLatin1String("4321");
    }, KestrelWaitBoundMs));
    thread.quit();
    thread.wait();
    QList<QByteArray> frames = thread.frames();
    frames.removeLast();

    QSet<QString> given;
    for (const QByteArray &frame : qAsConst(frames)) {
        const DeviceRecord sent = decodeDeviceReply(frame, QString());
        QVERIFY2(sent.macAddress >= QLatin1String("02004B530004"), qPrintable(sent.macAddress)); // only fresh ones
        given.insert(sent.localIp);
    }
    QCOMPARE(given, (QSet<QString> {QStringLiteral("10.231.0.23"), QStringLiteral("10.231.0.24"),
                                    QStringLiteral("10.231.0.25")}));
    QVERIFY2(said.contains(QStringLiteral("3 in service left alone")), qPrintable(said));
}

QTEST_GUILESS_MAIN(TestProvisionLoss)
#include "tst_provisionloss.moc"
