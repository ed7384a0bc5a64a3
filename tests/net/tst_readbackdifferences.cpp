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

QTEST_GUILESS_MAIN(TestReadBackDifferences)
#include "tst_readbackdifferences.moc"
