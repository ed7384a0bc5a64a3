// Commissioning lists as provision reads them: what -o and search --csv write comes back as the same values, and
// what cannot be read without doubt is refused.

#include "devicename.h"
#include "factorydefaults.h"
#include "inventory.h"
#include "modulejson.h"
#include "modulereport.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

// Each test writes its input into the temporary folder files and hands readInventory that path, so
// every check also goes through the reader's own opening and reading of a file.
class TestInventory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writtenInventoryReadsBackTheSame();
    void searchCsvReadsBackTheSameNameBytes_data();
    void searchCsvReadsBackTheSameNameBytes();
    void unreadableListsAreRefused_data();
    void unreadableListsAreRefused();

private:
    QString write(const QString &name, const QByteArray &content);
    // One folder for the whole run; QFile's WriteOnly open truncates, so write can reuse
    // inventory.csv, search.csv and bad.csv from row to row without old content remaining.
    QTemporaryDir files;
};

void TestInventory::initTestCase()
{
    QVERIFY(files.isValid());
}

// Returns the path written, or an empty string when the file cannot be opened or fewer than
// content.size() bytes were written.
QString TestInventory::write(const QString &name, const QByteArray &content)
{
    QFile file(files.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return file.fileName();
}

// Names a pattern or a user may give, spreadsheet formulas and CSV's own characters among them.
void TestInventory::writtenInventoryReadsBackTheSame()
{
    // Each name begins with, or holds, something a CSV writer has to quote or guard: a formula
    // sign, a tab, a comma, a double quote, a newline, leading apostrophes, non-ASCII text or
    // blanks at both ends.
    const QStringList names {QStringLiteral("\t=A1"), QStringLiteral("'-A"),       QStringLiteral("=SUM(1)"),
                             QStringLiteral("a,b"),   QStringLiteral("say \"hi\""), QStringLiteral("two\nlines"),
                             QStringLiteral("''x"),   QStringLiteral("泵站1"),      QStringLiteral("+49"),
                             QStringLiteral("@home"), QStringLiteral(" padded ")};
    QVector<InventoryRow> rows;
    for (int i = 0; i < names.size(); ++i) {
        InventoryRow row;
        // arg(i + 10) appends a decimal number, so the eleven rows get 02004B530010 up to
        // 02004B530020, all twelve characters long.
        row.mac = QStringLiteral("02004B5300%1").arg(i + 10);
        // baud is a JSON number, so the comparison below also checks that a numeric column reads
        // back as a number and not as the text 115200.
        row.fields = {{QStringLiteral("name"), names.at(i)}, {QStringLiteral("ip"), QStringLiteral("10.231.0.%1").arg(20 + i)},
                      {QStringLiteral("baud"), 115200}};
        rows << row;
    }
    // Columns are written in the order name, ip, baud, and the file holds the UTF-8 bytes of the
    // text inventoryCsv returns.
    const QString path = write(QStringLiteral("inventory.csv"),
                               inventoryCsv(rows, {QStringLiteral("name"), QStringLiteral("ip"), QStringLiteral("baud")}).toUtf8());
    QVector<InventoryRow> read;
    const std::optional<Failure> failure = readInventory(path, &read);
    QVERIFY2(!failure, failure ? qPrintable(failure->message) : "");
    QCOMPARE(read.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(read.at(i).mac, rows.at(i).mac);
        // Compares the objects as serialized JSON, so a missing key, a changed text or a value of
        // another JSON type fails the row.
        QCOMPARE(QJsonDocument(read.at(i).fields).toJson(), QJsonDocument(rows.at(i).fields).toJson());
    }
}

// What search --csv shows of a name (control characters escaped, formulas guarded) reads back as the module's own
// name bytes: through "name-hex" where the text alone would not give them.
void TestInventory::searchCsvReadsBackTheSameNameBytes_data()
{
    QTest::addColumn<QByteArray>("nameField");
    // The explicit length keeps all four bytes; the rows built from a plain literal end at its
    // first zero byte.
    QTest::newRow("a tab first") << QByteArray("\t=A1", 4);
    QTest::newRow("an apostrophe and a minus") << QByteArray("'-A");
    QTest::newRow("a minus") << QByteArray("-A");
    QTest::newRow("a plus") << QByteArray("+49");
    QTest::newRow("an at sign") << QByteArray("@home");
    QTest::newRow("an apostrophe alone") << QByteArray("'");
    QTest::newRow("a formula") << QByteArray("=1+2");
    QTest::newRow("two apostrophes") << QByteArray("''");
    QTest::newRow("a backslash") << QByteArray("a\\x41");
    QTest::newRow("GBK") << QByteArray("\xB1\xC3\xD5\xBE");
    // The length 5 keeps the zero and the two bytes after it; leftJustified then pads the field to
    // ten bytes with more zeros.
    QTest::newRow("bytes after a zero") << QByteArray("AB\0CD", 5);
    QTest::newRow("a comma and a quote") << QByteArray("a,\"b");
}

void TestInventory::searchCsvReadsBackTheSameNameBytes()
{
    QFETCH(QByteArray, nameField);
    FoundModule module;
    module.record = factoryDefaultRecord();
    module.record.macAddress = QStringLiteral("02004B530001");
    module.record.version = QStringLiteral("1.0.0.1");
    // Pads with zeros to the ten bytes of the name field; leftJustified does not cut, so a longer
    // value would stay as it is.
    module.record.nameField = nameField.leftJustified(10, '\0');
    // The shown name comes from the same bytes, so the module carries both the padded field and
    // its display text.
    module.record.deviceName = displayDeviceName(module.record.nameField);
    const QString path = write(QStringLiteral("search.csv"), csvText({module}).toUtf8());
    QVector<InventoryRow> rows;
    const std::optional<Failure> failure = readInventory(path, &rows);
    QVERIFY2(!failure, failure ? qPrintable(failure->message) : "");
    QCOMPARE(rows.size(), 1);
    // The base moduleFromJson fills has the name Other, so the final check only passes when the
    // name bytes come from the row read from the file, not from this base.
    DeviceRecord other = factoryDefaultRecord();
    other.macAddress = module.record.macAddress;
    other.nameField = QByteArray("Other").leftJustified(10, '\0');
    other.deviceName = QStringLiteral("Other");
    DeviceRecord read;
    QString error;
    QVERIFY2(moduleFromJson(rows.first().fields, other, &read, &error, SendCheck::None), qPrintable(error));
    // Compared as hex, so a difference in a zero byte or a byte that cannot be printed is visible
    // in the failure message.
    QCOMPARE(read.nameField.toHex(), module.record.nameField.toHex());
}

void TestInventory::unreadableListsAreRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("said");
    // The literal is split after \xff\xfe so that the B is not read as one more hex digit of the
    // escape.
    QTest::newRow("a name that is not UTF-8") << QByteArray("mac,name\n02004B530001,A\xff\xfe" "B\n") << "line 2: not UTF-8";
    // The name and name-hex columns disagree; the reader is expected to refuse the line rather
    // than take either one.
    QTest::newRow("name and name-hex that disagree")
        << QByteArray("mac,name,name-hex\n02004B530001,Pump,50756D7032\n") << "line 2: \"name\" \"Pump\" is not";
    QTest::newRow("name and name-hex in JSON that disagree")
        << QByteArray(R"([{"mac": "02004B530001", "name": "Pump", "name-hex": "50756D7032"}])") << "module 1: \"name\"";
    QTest::newRow("a column twice") << QByteArray("mac,ip,ip\n02004B530001,10.0.0.1,10.0.0.2\n")
                                    << "line 1: the column \"ip\" comes twice";
    QTest::newRow("the mac column twice") << QByteArray("mac,name,mac\n02004B530001,A,02004B530002\n")
                                          << "line 1: the column \"mac\" comes twice";
    // The header cell " baud" is expected to count as baud, so blanks around a column name do not
    // make it a separate column.
    QTest::newRow("a column twice, once with blanks") << QByteArray("mac,baud, baud\n02004B530001,9600,4800\n")
                                                      << "line 1: the column \"baud\" comes twice";
    // A repeated column is refused even for version, the column this row calls ignored.
    QTest::newRow("an ignored column twice") << QByteArray("mac,version,version\n02004B530001,1.0.0.1,1.0.0.2\n")
                                             << "line 1: the column \"version\" comes twice";
    // The header is padded with newlines to LargestInventoryBytes + 1 bytes, one more than the
    // limit, and the message is expected to name 1048576.
    QTest::newRow("over 1 MB") << QByteArray("mac,name\n").leftJustified(LargestInventoryBytes + 1, '\n')
                               << "1048576";
}

void TestInventory::unreadableListsAreRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    QVector<InventoryRow> rows;
    // The path write returns goes straight to readInventory, and the reader alone decides what the
    // content is worth.
    const std::optional<Failure> failure = readInventory(write(QStringLiteral("bad.csv"), content), &rows);
    QVERIFY(failure);
    // Every refusal in these rows, whatever its cause, is expected as ExitStatus::UsageError.
    QCOMPARE(failure->status, ExitStatus::UsageError);
    QVERIFY2(failure->message.contains(said), qPrintable(failure->message));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; nothing here needs widgets.
QTEST_GUILESS_MAIN(TestInventory)
#include "tst_inventory.moc"
