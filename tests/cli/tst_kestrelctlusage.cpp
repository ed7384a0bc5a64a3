// kestrelctl's refusals of what it was given (the command line, files, values), in-process through the output
// sink: no module is needed, and no process is started per case.

#include "inprocesskestrelctl.h"
#include "privatenetwork.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestKestrelctlUsage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusalsHaveTheirExitStatus_data();
    void refusalsHaveTheirExitStatus();

private:
    QTemporaryDir files;
    InProcessKestrelctl kestrelctl;
};

void TestKestrelctlUsage::initTestCase()
{
    // A temporary directory that could not be created would leave the variables below pointing at
    // nothing, so the whole test stops here.
    QVERIFY(files.isValid());
    // No settings file of this machine takes part; the key is the tests' own.
    qputenv("XDG_CONFIG_HOME", files.path().toUtf8());
    // Both HOME and XDG_CONFIG_HOME are pointed at the temporary directory, so a settings lookup
    // under either one finds only that empty directory.
    qputenv("HOME", files.path().toUtf8());
    qputenv("KESTREL_FRAME_KEY", "000102030405060708090A0B0C0D0E0F");
}

void TestKestrelctlUsage::refusalsHaveTheirExitStatus_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The expected exit status. Rows with 0 are checked the other way round in the test slot:
    // stdout must be non-empty and stderr empty, and their message is left empty.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // a part of stderr

    // Every row uses the same well-formed MAC, so a refusal in a row comes from the option or
    // value under test and not from the address.
    const QString mac = QStringLiteral("02004B530001");
    const QString dir = files.path();
    // The data function runs before the test slot, so this file exists before any row runs; rows
    // only carry its path. Its content is key=value text, so reading it as JSON fails.
    QFile notJson(dir + QStringLiteral("/not.json"));
    QVERIFY(notJson.open(QIODevice::WriteOnly));
    notJson.write("baud=9600\n");
    notJson.close();

    // clang-format off
    QTest::newRow("no command") << QStringList {} << 2 << "a command is missing";
    // Status 2 is what most rows expect for a malformed command line. The rows with 5 and 7 show
    // that other statuses go through the same stderr and stdout checks.
    QTest::newRow("unknown command") << QStringList {"frobnicate"} << 2 << "unknown command";
    QTest::newRow("unknown option") << QStringList {"search", "--fast"} << 2 << "search: unknown option \"--fast\" (see kestrelctl search --help)";
    QTest::newRow("unknown option of decode") << QStringList {"decode", "--fast", "00"} << 2 << "decode: unknown option \"--fast\" (see kestrelctl decode --help)";
    // A short option is refused in the same words as a long one, and the message points to the
    // command's own --help.
    QTest::newRow("unknown short option") << QStringList {"show", "-x", mac} << 2 << "show: unknown option \"-x\" (see";
    QTest::newRow("search with an argument") << QStringList {"search", mac} << 2 << "unexpected argument";
    QTest::newRow("json and csv") << QStringList {"search", "--json", "--csv"} << 2 << "--csv";
    // Zero, a negative number, exponent notation and 86400 are all refused, so only a plain
    // positive number below 86400 passes.
    QTest::newRow("timeout 0") << QStringList {"search", "--timeout", "0"} << 2 << "--timeout";
    QTest::newRow("negative timeout") << QStringList {"search", "--timeout", "-1"} << 2 << "--timeout";
    QTest::newRow("timeout in exponent form") << QStringList {"search", "--timeout", "1e3"} << 2 << "--timeout";
    QTest::newRow("timeout of a day") << QStringList {"search", "--timeout", "86400"} << 2 << "--timeout";
    // An option at the end of the line with no value gets its own message, distinct from a value
    // that is refused.
    QTest::newRow("timeout without value") << QStringList {"search", "--timeout"} << 2 << "search: missing value after \"--timeout\" (see";
    QTest::newRow("101 retries") << QStringList {"search", "--retries", "101"} << 2 << "--retries";
    // This number is larger than 2^64 (about 1.8e19), so it must be refused as out of range rather
    // than wrapped into a small count.
    QTest::newRow("huge retries") << QStringList {"search", "--retries", "99999999999999999999"} << 2 << "--retries";
    QTest::newRow("expect 0") << QStringList {"search", "--expect", "0"} << 2 << "--expect";
    QTest::newRow("expect text") << QStringList {"search", "--expect", "three"} << 2 << "--expect";
    // The full message states the accepted range, 1 to 1000000. The apply row after it uses
    // 1000001, one above the top of that range.
    QTest::newRow("set, expect 0") << QStringList {"set", mac, "ip=10.231.0.9", "--expect", "0"} << 2 << "--expect needs a whole number from 1 to 1000000";
    QTest::newRow("apply, expect too many") << QStringList {"apply", dir + "/not.json", mac, "--expect", "1000001"} << 2 << "--expect";
    QTest::newRow("provision, expect text") << QStringList {"provision", dir + "/not.json", "--expect", "all"} << 2 << "--expect";
    QTest::newRow("watch, expect 0") << QStringList {"watch", "--expect", "0"} << 2 << "--expect";
    QTest::newRow("watch, interval 0") << QStringList {"watch", "--interval", "0"} << 2 << "--interval";
    QTest::newRow("watch with an argument") << QStringList {"watch", mac} << 2 << "unexpected argument";
    // Status 7 marks an adapter that cannot be used: eth9 is not present here.
    QTest::newRow("unknown adapter") << QStringList {"search", "--interface", "eth9"} << 7 << "eth9";
    // lo exists, yet the message must name kst0, so this refusal points the user at another
    // adapter instead of echoing back the one given.
    QTest::newRow("loopback adapter") << QStringList {"search", "--interface", "lo"} << 7 << "kst0";
    QTest::newRow("show without MAC") << QStringList {"show"} << 2 << "MAC address is missing";
    QTest::newRow("show two MACs") << QStringList {"show", mac, mac} << 2 << "one MAC";
    // A MAC needs exactly 12 hex digits. Both 11 and 13 are refused.
    QTest::newRow("MAC of 11 digits") << QStringList {"show", "02004B53000"} << 2 << "not a MAC";
    QTest::newRow("MAC of 13 digits") << QStringList {"show", "02004B5300011"} << 2 << "not a MAC";
    QTest::newRow("MAC with a non-hex digit") << QStringList {"show", "02:00:4b:53:00:0g"} << 2 << "not a MAC";
    // Separators may not be mixed within one address, and a trailing newline is not trimmed away.
    QTest::newRow("MAC with mixed separators") << QStringList {"show", "02:00-4b:53:00:01"} << 2 << "not a MAC";
    QTest::newRow("MAC with a trailing newline") << QStringList {"show", "02004B530001\n"} << 2 << "not a MAC";
    QTest::newRow("MAC with dots") << QStringList {"show", "0200.4b53.0001"} << 2 << "not a MAC";
    // A change must be FIELD=VALUE. A missing change, a missing value and a missing field all give
    // that same hint.
    QTest::newRow("set without change") << QStringList {"set", mac} << 2 << "FIELD=VALUE";
    QTest::newRow("set without value") << QStringList {"set", mac, "baud"} << 2 << "FIELD=VALUE";
    QTest::newRow("set without field") << QStringList {"set", mac, "=9600"} << 2 << "FIELD=VALUE";
    QTest::newRow("set unknown field") << QStringList {"set", mac, "speed=9600"} << 2 << "unknown field";
    // Read-only fields such as mac and version are named by the refusal, unlike an unknown field.
    QTest::newRow("set the MAC") << QStringList {"set", mac, "mac=02004B530009"} << 2 << "cannot be set";
    QTest::newRow("set the version") << QStringList {"set", mac, "version=1.0.0.2"} << 2 << "cannot be set";
    QTest::newRow("set a field twice") << QStringList {"set", mac, "baud=9600", "baud=4800"} << 2 << "twice";
    // Status 5 is for a well-formed FIELD=VALUE whose value is refused, unlike the status 2 of the
    // rows around it.
    QTest::newRow("set a refused value") << QStringList {"set", mac, "baud=0"} << 5 << "baud";
    QTest::newRow("verify timeout text") << QStringList {"set", mac, "baud=9600", "--verify-timeout", "soon"} << 2 << "--verify-timeout";
    QTest::newRow("empty key") << QStringList {"search", "--key", ""} << 2 << "--key";
    QTest::newRow("short key") << QStringList {"search", "--key", "00112233"} << 2 << "--key";
    // The short -o is reported under its long name, --output.
    QTest::newRow("export to empty name") << QStringList {"export", mac, "-o", ""} << 2 << "--output";
    QTest::newRow("apply without MAC") << QStringList {"apply", dir + "/not.json"} << 2 << "no MAC";
    QTest::newRow("apply a missing file") << QStringList {"apply", dir + "/absent.json", mac} << 2 << "absent.json";
    // A directory and a device are both refused before reading, because only a regular file is
    // accepted.
    QTest::newRow("apply a folder") << QStringList {"apply", dir, mac} << 2 << "is a directory; a regular file is needed";
    QTest::newRow("apply a device") << QStringList {"apply", "/dev/zero", mac} << 2 << "a regular file is needed";
    QTest::newRow("apply what is not JSON") << QStringList {"apply", dir + "/not.json", mac} << 2 << "not.json";
    // The escape sequence must come back written as \x1B in the message, so the argument's raw
    // bytes are not passed through to the terminal.
    QTest::newRow("a control character in an argument") << QStringList {"show", "\x1b[2J"} << 2 << "\"\\x1B[2J\" is not a MAC";
    QTest::newRow("decode nothing") << QStringList {"decode"} << 2 << "missing";
    // Seven digits cannot form whole bytes, and "hello" is not hex at all; both are reported in
    // terms of digit pairs.
    QTest::newRow("decode an odd digit count") << QStringList {"decode", "4646464"} << 2 << "pairs";
    QTest::newRow("decode text") << QStringList {"decode", "hello"} << 2 << "pairs";
    QTest::newRow("help for an unknown command") << QStringList {"help", "frobnicate"} << 2 << "frobnicate";
    // The help and version rows succeed and write only to stdout.
    QTest::newRow("help") << QStringList {"--help"} << 0 << "";
    QTest::newRow("help for set") << QStringList {"help", "set"} << 0 << "";
    QTest::newRow("set --help") << QStringList {"set", "--help"} << 0 << "";
    QTest::newRow("version") << QStringList {"--version"} << 0 << "";
    // clang-format on
}

void TestKestrelctlUsage::refusalsHaveTheirExitStatus()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);

    // runAsTyped returns the exit status and leaves that run's stdout and stderr in out and err,
    // which the checks below read before the next row replaces them.
    QCOMPARE(kestrelctl.runAsTyped(arguments), status);
    if (status == 0) {
        QVERIFY(!kestrelctl.out.isEmpty());
        QVERIFY2(kestrelctl.err.isEmpty(), qPrintable(kestrelctl.err));
    } else {
        // Every refusal starts with the program's name, contains the row's text, and leaves stdout
        // empty, so nothing half-done reaches a reader of stdout.
        QVERIFY2(kestrelctl.err.startsWith(QLatin1String("kestrelctl: ")), qPrintable(kestrelctl.err));
        QVERIFY2(kestrelctl.err.contains(message), qPrintable(kestrelctl.err));
        QVERIFY2(kestrelctl.out.isEmpty(), qPrintable(kestrelctl.out));
    }
}

KESTREL_NETWORK_TEST_MAIN(TestKestrelctlUsage, QCoreApplication)
#include "tst_kestrelctlusage.moc"
