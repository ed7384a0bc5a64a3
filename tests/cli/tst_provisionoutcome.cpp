// What provision tells when modules are absent or do not confirm, in-process against a module the test plays (one
// that answers searches and never takes what it is sent).

#include "factorydefaults.h"
#include "framecipher.h"
#include "inprocesskestrelctl.h"
#include "modulethread.h"
#include "privatenetwork.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// Runs the provision command in-process against one simulated module that answers searches but
// never applies what it is sent, and checks the exit status, the error text and the report it
// prints. Each test starts a ModuleThread, waits until it is open, writes an inventory CSV through
// writeList, runs provision, then stops the thread before checking anything. initTestCase must run
// first: it requires the private network, fixes the frame key and points XDG_CONFIG_HOME at the
// temporary directory. The data functions pair inventory lines with the outcome expected from
// them.
class TestProvisionOutcome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exitStatusSaysTheWorstOutcome_data();
    void exitStatusSaysTheWorstOutcome();
    void reportNeverHandsTheTerminalControls_data();
    void reportNeverHandsTheTerminalControls();

private:
    // Writes content to list.csv in the temporary directory, replacing any earlier list, and
    // returns its path; a failed open or a short write returns an empty string instead.
    QString writeList(const QByteArray &content);

    QTemporaryDir files;
    InProcessKestrelctl kestrelctl;
};

namespace {

// Present is the MAC of the simulated module; Absent is never answered, so a row for it ends as a
// module that did not answer.
const QString Present = QStringLiteral("02004B530001");
const QString Absent = QStringLiteral("02004B5300FF");

// The one module each test simulates: factory values under the Present MAC, so a row asking for
// those values needs no change.
DeviceRecord presentModule()
{
    DeviceRecord module = factoryDefaultRecord();
    module.macAddress = Present;
    module.version = QStringLiteral("1.0.0.1");
    return module;
}

// True if any character lies in 0x7F-0x9F, the range the report must never print raw.
bool holdsHighControl(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0x7F && c.unicode() <= 0x9F; });
}

} // namespace

void TestProvisionOutcome::initTestCase()
{
    requirePrivateNetwork();
    QVERIFY(files.isValid());
    setFrameKey(BuiltInFrameKey);
    qputenv("XDG_CONFIG_HOME", files.path().toUtf8());
}

QString TestProvisionOutcome::writeList(const QByteArray &content)
{
    QFile file(files.filePath(QStringLiteral("list.csv")));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return file.fileName();
}

void TestProvisionOutcome::exitStatusSaysTheWorstOutcome_data()
{
    QTest::addColumn<QStringList>("rows"); // "MAC,baud"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    // The module keeps its factory baud, so change can be sent but never confirmed, same needs
    // nothing sent, and absent finds no module.
    const QString change = Present + QStringLiteral(",38400");
    const QString same = Present + QStringLiteral(",9600");
    const QString absent = Absent + QStringLiteral(",38400");
    // Status 6 for an unconfirmed module outranks 4 for a missing one in either order, and the
    // message then speaks of the worst outcome only: absent plus change still says 1 of 1 modules
    // did not confirm.
    QTest::newRow("absent") << QStringList {absent} << 4 << "1 of 1 modules did not answer";
    QTest::newRow("not confirmed") << QStringList {change} << 6 << "1 of 1 modules did not confirm";
    QTest::newRow("absent, then not confirmed")
        << QStringList {absent, change} << 6 << "1 of 1 modules did not confirm";
    QTest::newRow("not confirmed, then absent")
        << QStringList {change, absent} << 6 << "1 of 1 modules did not confirm";
    QTest::newRow("as wanted, and absent") << QStringList {same, absent} << 4 << "1 of 2 modules did not answer";
    // Nothing to send gives status 0; the empty expected text is contained in any error output.
    QTest::newRow("as wanted") << QStringList {same} << 0 << "";
}

void TestProvisionOutcome::exitStatusSaysTheWorstOutcome()
{
    QFETCH(QStringList, rows);
    QFETCH(int, status);
    QFETCH(QString, said);
    ModuleThread module({presentModule()});
    module.start();
    QVERIFY(module.waitUntilOpen());
    const QString list = writeList(("mac,baud\n" + rows.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // The search ends once the module answered (--expect 1); the read-back waits its short time for a module that
    // never takes what it is sent.
    const int exitStatus = kestrelctl.run({QStringLiteral("provision"), list, QStringLiteral("--verify-timeout"),
                                           QStringLiteral("0.3"), QStringLiteral("--expect"), QStringLiteral("1")},
                                          QStringLiteral("10"));
    // The thread is stopped before any check, so a failing check does not return with the module
    // still running.
    module.quit();
    module.wait();
    QVERIFY2(exitStatus == status, qPrintable(kestrelctl.out + kestrelctl.err));
    QVERIFY2(kestrelctl.err.contains(said), qPrintable(kestrelctl.err));
}

// A list's values reach the report: a control character in them is shown, never obeyed, in every form.
void TestProvisionOutcome::reportNeverHandsTheTerminalControls_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("text") << QString();
    QTest::newRow("json") << QStringLiteral("--json");
    QTest::newRow("csv") << QStringLiteral("--csv");
}

void TestProvisionOutcome::reportNeverHandsTheTerminalControls()
{
    QFETCH(QString, form);
    ModuleThread module({presentModule()});
    module.start();
    QVERIFY(module.waitUntilOpen());
    // The name holds a character in the C1 range, DEL and ESC; under --dry-run the planned rename
    // still reaches the report.
    const QString name = QStringLiteral("P\u009B2J\u007F\u001B");
    const QString list = writeList(QStringLiteral("mac,name\n%1,%2\n").arg(Present, name).toUtf8());
    QStringList arguments {QStringLiteral("provision"), list, QStringLiteral("--dry-run"), QStringLiteral("--expect"),
                           QStringLiteral("1")};
    if (!form.isEmpty())
        arguments << form;
    const int exitStatus = kestrelctl.run(arguments, QStringLiteral("10"));
    module.quit();
    module.wait();
    QVERIFY2(exitStatus == 0, qPrintable(kestrelctl.out + kestrelctl.err));
    QVERIFY2(kestrelctl.out.contains(Present), qPrintable(kestrelctl.out));
    // 0x7F-0x9F is checked in both streams; ESC lies below that range, so it is checked on its own
    // in stdout.
    QVERIFY2(!holdsHighControl(kestrelctl.out) && !holdsHighControl(kestrelctl.err), qPrintable(kestrelctl.out));
    QVERIFY2(!kestrelctl.out.contains(QChar(0x1B)), qPrintable(kestrelctl.out));
    if (form == QLatin1String("--json")) {
        // The name as a module's name shows what it cannot print, read back through JSON.
        const QJsonArray modules
            = QJsonDocument::fromJson(kestrelctl.out.toUtf8()).object().value(QStringLiteral("modules")).toArray();
        QCOMPARE(modules.size(), 1);
        const QString change = modules.at(0).toObject().value(QStringLiteral("changes")).toArray().at(0).toString();
        QVERIFY2(change.endsWith(QStringLiteral("\"P\\u009B2J\\x7F\\x1B\"")), qPrintable(change));
    }
}

KESTREL_NETWORK_TEST_MAIN(TestProvisionOutcome, QCoreApplication)
#include "tst_provisionoutcome.moc"
