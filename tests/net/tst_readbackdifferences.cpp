#include "devicerecordprinting.h"
#include "factorydefaults.h"
#include "framelayout.h"
#include "readback.h"

#include <QtTest>

// The differences a read-back lists between what a module was sent and what it reports, for the serial line: each
// line setting that tells them apart is named once, and the whole line-format byte only where none of them can.
class TestReadBackDifferences : public QObject
{
    Q_OBJECT

private slots:
    void lineFormatDifferences_data();
    void lineFormatDifferences();
    void changedElsewhere_data();
    void changedElsewhere();
};

void TestReadBackDifferences::lineFormatDifferences_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("reported");
    QTest::addColumn<QStringList>("keys");

    const QStringList none;
    const QStringList wholeByte {QStringLiteral("line format")};
    // clang-format off
    QTest::newRow("same byte") << 0x03 << 0x03 << none;
    QTest::newRow("bits 6-7 are not the module's line") << 0x03 << 0xC3 << none;
    QTest::newRow("8N1 against 8E1") << 0x03 << 0x1B << QStringList {"parity"};
    QTest::newRow("8O1 against 8M1") << 0x0B << 0x2B << QStringList {"parity"};
    QTest::newRow("8N1 against 7N1") << 0x03 << 0x02 << QStringList {"data-bits"};
    QTest::newRow("8N1 against 8N2") << 0x03 << 0x07 << QStringList {"stop-bits"};
    QTest::newRow("5N1 against 5N1.5") << 0x00 << 0x04 << QStringList {"stop-bits"};
    QTest::newRow("8N1 against 6E2") << 0x03 << 0x1D << QStringList {"parity", "data-bits", "stop-bits"};
    // Parity bits without the enable bit mean no parity: where parity tells the bytes apart, it alone is named.
    QTest::newRow("even bit without enable against 8E1") << 0x13 << 0x1B << QStringList {"parity"};
    QTest::newRow("8E1 against stick bit without enable") << 0x1B << 0x23 << QStringList {"parity"};
    QTest::newRow("even bit without enable against 8N2") << 0x13 << 0x07 << QStringList {"stop-bits"};
    // Only the byte can tell them apart.
    QTest::newRow("even bit without enable against 8N1") << 0x13 << 0x03 << wholeByte;
    QTest::newRow("8N1 against stick bit without enable") << 0x03 << 0x23 << wholeByte;
    QTest::newRow("two patterns without enable") << 0x13 << 0x33 << wholeByte;
    // clang-format on
}

void TestReadBackDifferences::lineFormatDifferences()
{
    QFETCH(int, sent);
    QFETCH(int, reported);
    QFETCH(QStringList, keys);

    DeviceRecord sentRecord = factoryDefaultRecord();
    sentRecord.macAddress = QStringLiteral("02004B530001");
    DeviceRecord reportedRecord = sentRecord;
    setLineFormatByte(sentRecord, quint8(sent));
    setLineFormatByte(reportedRecord, quint8(reported));
    reportedRecord.reportedLineFormat = reported; // as a reply is read: the byte as it stands

    QStringList found;
    for (const FieldDifference &difference : readBackDifferences(sentRecord, reportedRecord)) {
        found << difference.key;
        if (difference.key == LineFormatDifferenceKey) {
            // The bytes as a configuration carries them.
            QCOMPARE(difference.from.toInt(), sent & LineFormatMask);
            QCOMPARE(difference.to.toInt(), reported & LineFormatMask);
        }
    }
    QCOMPARE(found, keys);
}

// What the module changed since the form was loaded, less what the user changed: the fields "Configure" asks about.
void TestReadBackDifferences::changedElsewhere_data()
{
    QTest::addColumn<QString>("userBaud");
    QTest::addColumn<QString>("userRemotePort");
    QTest::addColumn<QString>("moduleBaud");
    QTest::addColumn<QString>("moduleName");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("nothing changed anywhere") << "9600"
                                              << "1234"
                                              << "9600"
                                              << "M" << QStringList();
    QTest::newRow("only the user changed") << "19200"
                                           << "4001"
                                           << "9600"
                                           << "M" << QStringList();
    QTest::newRow("module's baud, user's port") << "9600"
                                                << "4001"
                                                << "38400"
                                                << "M" << QStringList {"baud"};
    QTest::newRow("both changed the baud: the user's counts") << "19200"
                                                              << "1234"
                                                              << "38400"
                                                              << "M" << QStringList();
    QTest::newRow("a new name, which the form cannot show") << "9600"
                                                            << "1234"
                                                            << "9600"
                                                            << "Pump 2" << QStringList {"name"};
}

void TestReadBackDifferences::changedElsewhere()
{
    QFETCH(QString, userBaud);
    QFETCH(QString, userRemotePort);
    QFETCH(QString, moduleBaud);
    QFETCH(QString, moduleName);
    QFETCH(QStringList, keys);

    DeviceRecord loaded = factoryDefaultRecord();
    loaded.macAddress = QStringLiteral("02004B530001");
    loaded.deviceName = QStringLiteral("M");
    loaded.baudRate = QStringLiteral("9600");
    DeviceRecord form = loaded;
    form.baudRate = userBaud;
    form.remotePort = userRemotePort;
    DeviceRecord current = loaded;
    current.baudRate = moduleBaud;
    current.deviceName = moduleName;

    QStringList found;
    for (const FieldDifference &difference : ::changedElsewhere(loaded, form, current))
        found << difference.key;
    QCOMPARE(found, keys);
}

QTEST_GUILESS_MAIN(TestReadBackDifferences)
#include "tst_readbackdifferences.moc"
