/*
 * Runs kestrelctl in-process against modules played by a ModuleThread, and judges each command by
 * the frames those modules received. Each test starts the thread with records built from the
 * address table's module, runs set, apply or provision, then calls framesBeforeSentinel. That
 * sends a frame known to be accepted and counts the frames that came before it, so "nothing was
 * sent" cannot be mistaken for "not arrived yet". The three address-rule tests share runRow, which
 * takes a function that turns a row's edits into one command's words. The files that apply and
 * provision read are written into a temporary directory, which also serves as the configuration
 * home.
 */
#include "addressrulecases.h"
#include "inprocesskestrelctl.h"
#include "modulethread.h"
#include "privatenetwork.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// The MAC that every command here targets. duplicateAddressIsAConflict gives its second module
// another MAC, so only this one is ever addressed.
constexpr char ModuleMac[] = "02004B530001";

// The module the test plays: the address table's module in the given mode, with a MAC and a firmware version.
DeviceRecord playedModule(int mode)
{
    // The MAC and version set below replace whatever the address table's module holds, so every
    // mode answers as the same module.
    DeviceRecord module = addressRuleModule(mode);
    module.macAddress = QLatin1String(ModuleMac);
    module.version = QStringLiteral("1.0.0.1");
    return module;
}

} // namespace

// What a module may be sent, through kestrelctl run in-process against one module the test plays: the address table
// of the rule book through set, apply and provision, and a refused value of every other field through set. A refused
// value exits non-zero and nothing reaches the module; an accepted one reaches it.
class TestSendRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // All three _data slots add the same rows, so each row of the rule book is sent through set,
    // apply and provision alike.
    void setFollowsTheRules_data() { addRows(); }
    void setFollowsTheRules();
    void applyFollowsTheRules_data() { addRows(); }
    void applyFollowsTheRules();
    void provisionFollowsTheRules_data() { addRows(); }
    void provisionFollowsTheRules();
    void duplicateAddressIsAConflict_data();
    void duplicateAddressIsAConflict();
    void refusedValueSendsNothing_data();
    void refusedValueSendsNothing();

private:
    static void addRows()
    {
        addAddressRuleColumns();
        addAddressRuleRows();
    }
    // Starts the module in the row's mode, runs the command, and checks what reached the module.
    void runRow(const std::function<QStringList(const QList<QPair<QString, QString>> &edits)> &command);
    // Uses the runner's default bound, whereas runRow and refusedValueSendsNothing pass "10".
    // kestrelctl.out and kestrelctl.err hold what this run printed.
    int run(const QStringList &arguments);
    // Sends the module a frame it certainly takes, from the same port as the command's, and returns how many frames
    // came before it (-1 when it never came): whatever the command sent has arrived by then. Stops the thread; what
    // the command printed is to be read before.
    int framesBeforeSentinel(ModuleThread &thread);
    // Returns the file's full path, or an empty string if it cannot be opened or not every byte
    // was written. A second call with the same name replaces the earlier content, because
    // WriteOnly truncates a QFile.
    QString writeFile(const QString &name, const QByteArray &content);

    // Lives for the whole test case and holds both the command files and the configuration home.
    QTemporaryDir files;
    // One runner is reused by every row, so its out and err must be read before the next run.
    InProcessKestrelctl kestrelctl;
};

void TestSendRules::initTestCase()
{
    requirePrivateNetwork();
    QVERIFY(files.isValid());
    // The played modules and the in-process kestrelctl share this process, so both use the key set
    // here.
    setFrameKey(BuiltInFrameKey);
    // Any configuration that kestrelctl looks up under the XDG base directory is sought in the
    // temporary directory.
    qputenv("XDG_CONFIG_HOME", files.path().toUtf8());
}

int TestSendRules::run(const QStringList &arguments)
{
    return kestrelctl.run(arguments);
}

int TestSendRules::framesBeforeSentinel(ModuleThread &thread)
{
    // A baud of 4321 lies inside the range that set accepts (100 to 2000000 in the refused rows).
    // --allow-duplicate keeps a row's address conflict from stopping the sentinel.
    const int status = run({QStringLiteral("set"), QLatin1String(ModuleMac), QStringLiteral("baud=4321"),
                            QStringLiteral("--no-verify"), QStringLiteral("--allow-duplicate")});
    // The wait runs only if the sentinel command exited 0. It polls until the module's last frame
    // decodes with baud 4321, or until KestrelWaitBoundMs passes.
    const bool arrived = status == 0 && QTest::qWaitFor([&thread] {
        const QList<QByteArray> frames = thread.frames();
        return !frames.isEmpty() && decodeDeviceReply(frames.last(), QString()).baudRate == QLatin1String("4321");
    }, KestrelWaitBoundMs);
    // The thread is stopped before frames are counted, so the list can no longer grow.
    thread.quit();
    thread.wait();
    // One is taken off for the sentinel itself. For example, a command that sent one frame leaves
    // two frames, and this returns 1.
    return arrived ? thread.frames().size() - 1 : -1;
}

QString TestSendRules::writeFile(const QString &name, const QByteArray &content)
{
    QFile file(files.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return file.fileName();
}

void TestSendRules::runRow(const std::function<QStringList(const QList<QPair<QString, QString>> &)> &command)
{
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(QString, gateway);
    QFETCH(QString, remote);
    QFETCH(int, mode);
    QFETCH(int, refused);
    // A fresh thread for each row, so frames left by an earlier row are never counted.
    DeviceRecord module = playedModule(mode);
    ModuleThread thread({module});
    thread.start();
    QVERIFY(thread.waitUntilOpen());

    // Each command ends its search once the module answered (--expect 1): a long bound costs nothing.
    const int status = kestrelctl.run(command(addressRuleEdits(ip, mask, gateway, remote)), QStringLiteral("10"));
    // Taken now, because framesBeforeSentinel runs another command that replaces what the runner
    // holds.
    const QString said = kestrelctl.out + kestrelctl.err;
    const int framesOfTheCommand = framesBeforeSentinel(thread);
    QVERIFY(framesOfTheCommand >= 0);

    // ConfigField::None marks a row the rules accept. It must send exactly one frame, while a
    // refused row must send none and explain itself.
    if (refused == int(ConfigField::None)) {
        QVERIFY2(status == 0, qPrintable(said));
        QCOMPARE(framesOfTheCommand, 1);
    } else {
        QVERIFY2(status != 0, qPrintable(said));
        QCOMPARE(framesOfTheCommand, 0);
        QVERIFY2(said.contains(QStringLiteral("nothing was sent")) || said.contains(QStringLiteral("refused")),
                 qPrintable(said));
    }
}

void TestSendRules::setFollowsTheRules()
{
    runRow([](const QList<QPair<QString, QString>> &edits) {
        // Each edit becomes a key=value word, such as ip=10.0.0.5.
        QStringList words {QStringLiteral("set"), QLatin1String(ModuleMac)};
        for (const auto &edit : edits)
            words << QStringLiteral("%1=%2").arg(edit.first, edit.second);
        // The one module there ends the search that compares a new address with every module.
        return words + QStringList {QStringLiteral("--no-verify"), QStringLiteral("--expect"), QStringLiteral("1")};
    });
}

void TestSendRules::applyFollowsTheRules()
{
    runRow([this](const QList<QPair<QString, QString>> &edits) {
        QByteArray json = "{";
        for (const auto &edit : edits)
            json += QStringLiteral("%1\"%2\": \"%3\"")
                        .arg(json.size() > 1 ? QStringLiteral(", ") : QString(), edit.first, edit.second)
                        .toUtf8();
        json += "}";
        // Every row writes apply.json again, replacing the file the previous row wrote.
        return QStringList {QStringLiteral("apply"), writeFile(QStringLiteral("apply.json"), json),
                            QLatin1String(ModuleMac), QStringLiteral("--no-verify"), QStringLiteral("--expect"),
                            QStringLiteral("1")};
    });
}

void TestSendRules::provisionFollowsTheRules()
{
    runRow([this](const QList<QPair<QString, QString>> &edits) {
        QStringList header {QStringLiteral("mac")};
        QStringList cells {QLatin1String(ModuleMac)};
        for (const auto &edit : edits) {
            header << edit.first;
            cells << edit.second;
        }
        const QByteArray csv = (header.join(QLatin1Char(',')) + QLatin1Char('\n') + cells.join(QLatin1Char(','))
                                + QLatin1Char('\n'))
                                   .toUtf8();
        // The one module there ends each search as soon as it answered.
        return QStringList {QStringLiteral("provision"), writeFile(QStringLiteral("rows.csv"), csv),
                            QStringLiteral("--no-verify"), QStringLiteral("--expect"), QStringLiteral("1")};
    });
}

// A new static address that the adapter or another module has is a conflict of its own, with nothing sent, unless
// --allow-duplicate.
void TestSendRules::duplicateAddressIsAConflict_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allow");
    // The expected exit status: 9 for a conflict, and 0 where the address is free or duplicates
    // are allowed.
    QTest::addColumn<int>("status");
    // What the output must name: the adapter (kst0) or the MAC of the module that already holds
    // the address. It is empty where no conflict is expected.
    QTest::addColumn<QString>("named");
    QTest::newRow("set, the adapter's own") << "set" << "10.231.0.1" << false << 9 << "kst0";
    // Leading zeros still spell the adapter's address, so the comparison is by value, not by text.
    QTest::newRow("set, written with zeros") << "set" << "010.231.000.001" << false << 9 << "kst0";
    QTest::newRow("set, another module's") << "set" << "10.231.0.102" << false << 9 << "02004B530007";
    QTest::newRow("apply, another module's") << "apply" << "10.231.0.102" << false << 9 << "02004B530007";
    QTest::newRow("apply, allowed") << "apply" << "10.231.0.102" << true << 0 << "02004B530007";
    QTest::newRow("set, a free address") << "set" << "10.231.0.77" << false << 0 << "";
}

void TestSendRules::duplicateAddressIsAConflict()
{
    QFETCH(QString, command);
    QFETCH(QString, address);
    QFETCH(bool, allow);
    QFETCH(int, status);
    QFETCH(QString, named);
    DeviceRecord module = playedModule(Module::Udp);
    DeviceRecord other = module;
    other.macAddress = QStringLiteral("02004B530007");
    other.localIp = QStringLiteral("10.231.0.102");
    ModuleThread thread({module, other});
    thread.start();
    QVERIFY(thread.waitUntilOpen());

    QStringList words {command};
    if (command == QLatin1String("set"))
        words << QLatin1String(ModuleMac) << QStringLiteral("ip=%1").arg(address);
    else
        words << writeFile(QStringLiteral("ip.json"), QStringLiteral("{\"ip\": \"%1\"}").arg(address).toUtf8())
              << QLatin1String(ModuleMac);
    words << QStringLiteral("--no-verify");
    if (allow)
        words << QStringLiteral("--allow-duplicate");
    QCOMPARE(run(words), status);
    const QString said = kestrelctl.out + kestrelctl.err;
    // A conflict must name the holder and say that nothing was sent.
    if (status != 0)
        QVERIFY2(said.contains(named) && said.contains(QStringLiteral("nothing was sent")), qPrintable(said));
    // With --allow-duplicate, the holder is still named on stderr, along with a note that the
    // value is sent anyway.
    if (allow)
        QVERIFY2(kestrelctl.err.contains(named) && kestrelctl.err.contains(QStringLiteral("sending it anyway")),
                 qPrintable(kestrelctl.err));
    // A conflict sends no frame; an allowed or free address sends exactly the one set frame.
    QCOMPARE(framesBeforeSentinel(thread), status == 0 ? 1 : 0);
}

// A value no module may hold, beside one it may (modbus=on): set names the field, sends nothing and exits 5.
void TestSendRules::refusedValueSendsNothing_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("field");

    QTest::newRow("baud below 100") << "baud=99"
                                    << "baud";
    QTest::newRow("baud above 2000000") << "baud=2000001"
                                        << "baud";
    QTest::newRow("baud with a letter") << "baud=9600x"
                                        << "baud";
    QTest::newRow("local port 0") << "local-port=0"
                                  << "local-port";
    QTest::newRow("remote port 0") << "remote-port=0"
                                   << "remote-port";
    // Five zeros are still port 0, so the value is refused however it is written.
    QTest::newRow("remote port 00000") << "remote-port=00000"
                                       << "remote-port";
    QTest::newRow("remote port 65536") << "remote-port=65536"
                                       << "remote-port";
    QTest::newRow("address of three parts") << "ip=192.168.1"
                                            << "ip";
    QTest::newRow("octet 256") << "ip=192.168.1.256"
                               << "ip";
    // Full-width digits are refused, even though they are Unicode digits.
    QTest::newRow("full-width digits") << QStringLiteral("gateway=１９２.168.1.1") << "gateway";
    QTest::newRow("signed octet") << "remote-ip=+10.0.0.1"
                                  << "remote-ip";
    QTest::newRow("empty mask") << "mask="
                                << "mask";
    QTest::newRow("unknown mode") << "mode=tcp"
                                  << "mode";
    QTest::newRow("unknown parity") << "parity=stick"
                                    << "parity";
    QTest::newRow("four data bits") << "data-bits=4"
                                    << "data-bits";
    // A random local port is refused here because the module runs in mode UDP.
    QTest::newRow("random local port in mode UDP") << "local-port=random"
                                                   << "local-port";
    QTest::newRow("one and a half stop bits") << "stop-bits=1.5"
                                              << "stop-bits";
    // Eleven bytes: one more than the name field holds.
    QTest::newRow("eleven name bytes in hex") << "name-hex=4142434445464748494A4B"
                                              << "name-hex";
    QTest::newRow("name longer than the 10 bytes") << "name=ThisNameIsTooLong"
                                                   << "name";
    // Four characters of three UTF-8 bytes each make 12 bytes, more than the 10 that the module
    // holds.
    QTest::newRow("name of four three-byte characters") << QStringLiteral("name=泵站一号") << "name";
    // A mask must be contiguous ones then zeros; both this row and the next break that rule.
    QTest::newRow("mask with a gap") << "mask=255.0.255.0"
                                     << "mask";
    QTest::newRow("mask with a one after the zeros") << "mask=255.255.255.1"
                                                     << "mask";
}

void TestSendRules::refusedValueSendsNothing()
{
    QFETCH(QString, edit);
    QFETCH(QString, field);
    DeviceRecord module = playedModule(Module::Udp);
    ModuleThread thread({module});
    thread.start();
    QVERIFY(thread.waitUntilOpen());

    // modbus=on is accepted, so the refusal comes from the row's edit alone. Without --no-verify,
    // the command would also verify.
    const QStringList words {QStringLiteral("set"), QLatin1String(ModuleMac), QStringLiteral("modbus=on"), edit,
                             QStringLiteral("--expect"), QStringLiteral("1")};
    const int status = kestrelctl.run(words, QStringLiteral("10"));
    const QString err = kestrelctl.err;
    // Exit status 5 is the one this test expects for a refused value.
    QVERIFY2(status == 5, qPrintable(QString::number(status) + QLatin1Char('\n') + err));
    // The refused field is named inside double quotes.
    QVERIFY2(err.contains(QStringLiteral("\"%1\"").arg(field)), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("nothing was sent")), qPrintable(err));
    QVERIFY2(kestrelctl.out.isEmpty(), qPrintable(kestrelctl.out));
    // Name rows must also state the byte limit.
    if (field == QLatin1String("name"))
        QVERIFY2(err.contains(QStringLiteral(" bytes; the module holds 10")), qPrintable(err));
    QCOMPARE(framesBeforeSentinel(thread), 0);
}

QTEST_GUILESS_MAIN(TestSendRules)
#include "tst_sendrules.moc"
