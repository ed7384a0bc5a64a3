/*
 * Checks both directions of line-format conversion. describeLineFormat turns a reported byte into
 * the item each of the three boxes should show, any value of the module's own that no item covers,
 * and a short notation. applyLineFormatChoice turns the boxes' current indices back into the byte
 * to send. The last test walks every byte value and requires that feeding the described items
 * straight back gives the byte minus the bits outside LineFormatMask. The three item counts tie
 * the directions together, since an index equal to a count selects the module's own value.
 */
#include "frameconstants.h"
#include "lineformat.h"

#include <QtTest>

namespace {

// The items each box on the form offers; an index past them is the box's item for the module's own value.
constexpr int DataBitsItems = 2;
constexpr int ParityItems = 3;
constexpr int StopBitsItems = 2;

} // namespace

// What a line-format byte means to the form's boxes and to a report, and the byte the boxes then stand for.
class TestLineFormat : public QObject
{
    Q_OBJECT

private slots:
    void describedByte_data();
    void describedByte();
    void chosenItems_data();
    void chosenItems();
    void unchangedBoxesGiveTheByteBack();
};

void TestLineFormat::describedByte_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("dataBits"); // the boxes' items
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<QStringList>("ownValues"); // data bits, parity, stop bits: the module's own, else empty
    // Expected text such as 8N1; it still reads what the boxes cannot show, e.g. 0x04 reads 5N1.5
    // while its stop-bit item is TwoStopBits.
    QTest::addColumn<QString>("notation");

    using namespace Module;
    // An empty entry marks a part that fits one of the box's items.
    const QString none;
    // clang-format off
    QTest::newRow("8N1") << 0x03 << int(EightDataBits) << int(NoParity) << int(OneStopBit)
                         << QStringList {none, none, none} << "8N1";
    QTest::newRow("7N1") << 0x02 << int(SevenDataBits) << int(NoParity) << int(OneStopBit)
                         << QStringList {none, none, none} << "7N1";
    QTest::newRow("8O1") << 0x0B << int(EightDataBits) << int(OddParity) << int(OneStopBit)
                         << QStringList {none, none, none} << "8O1";
    QTest::newRow("7E2") << 0x1E << int(SevenDataBits) << int(EvenParity) << int(TwoStopBits)
                         << QStringList {none, none, none} << "7E2";
    // Five and six data bits have no item of their own: the box still gets EightDataBits and the
    // own value carries the count.
    QTest::newRow("5N1") << 0x00 << int(EightDataBits) << int(NoParity) << int(OneStopBit)
                         << QStringList {"5", none, none} << "5N1";
    QTest::newRow("6N1") << 0x01 << int(EightDataBits) << int(NoParity) << int(OneStopBit)
                         << QStringList {"6", none, none} << "6N1";
    // With five data bits the stop-bit part reads 1.5, as an own value beside TwoStopBits; with
    // six, in the next row, the same stop setting reads plainly as 2.
    QTest::newRow("5N1.5") << 0x04 << int(EightDataBits) << int(NoParity) << int(TwoStopBits)
                           << QStringList {"5", none, "1.5"} << "5N1.5";
    QTest::newRow("6N2") << 0x05 << int(EightDataBits) << int(NoParity) << int(TwoStopBits)
                         << QStringList {"6", none, none} << "6N2";
    // Mark and space parity fall outside the box's items, so the item is NoParity and the own
    // value names the parity.
    QTest::newRow("8M1") << 0x2B << int(EightDataBits) << int(NoParity) << int(OneStopBit)
                         << QStringList {none, "MARK", none} << "8M1";
    QTest::newRow("8S2") << 0x3F << int(EightDataBits) << int(NoParity) << int(TwoStopBits)
                         << QStringList {none, "SPACE", none} << "8S2";
    QTest::newRow("5S1.5") << 0x3C << int(EightDataBits) << int(NoParity) << int(TwoStopBits)
                           << QStringList {"5", "SPACE", "1.5"} << "5S1.5";
    // These rows set bits that only matter with parity enabled; without it they change nothing the
    // boxes or the notation show.
    QTest::newRow("even bit without enable") << 0x13 << int(EightDataBits) << int(NoParity) << int(OneStopBit)
                                             << QStringList {none, none, none} << "8N1";
    QTest::newRow("stick bits without enable") << 0x32 << int(SevenDataBits) << int(NoParity) << int(OneStopBit)
                                               << QStringList {none, none, none} << "7N1";
    QTest::newRow("bits 6-7 ignored") << 0xDB << int(EightDataBits) << int(EvenParity) << int(OneStopBit)
                                      << QStringList {none, none, none} << "8E1";
    // clang-format on
}

void TestLineFormat::describedByte()
{
    QFETCH(int, format);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(QStringList, ownValues);
    QFETCH(QString, notation);

    const LineFormat line = describeLineFormat(quint8(format));
    QCOMPARE(int(line.dataBits.item), dataBits);
    QCOMPARE(int(line.parity.item), parity);
    QCOMPARE(int(line.stopBits.item), stopBits);
    QCOMPARE(QStringList({line.dataBits.ownValue, line.parity.ownValue, line.stopBits.ownValue}), ownValues);
    // Only the data-bit part's isOwnValue is cross-checked against a non-empty expected own value.
    QCOMPARE(line.dataBits.isOwnValue(), !ownValues.at(0).isEmpty());
    QCOMPARE(line.notation(), notation);
}

void TestLineFormat::chosenItems_data()
{
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("dataBits"); // the boxes' current indices
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("sent");

    // clang-format off
    QTest::newRow("8N1 kept") << 0x03 << 1 << 0 << 0 << 0x03;
    QTest::newRow("8N1 to 7E2") << 0x03 << 0 << 2 << 1 << 0x1E;
    QTest::newRow("8E1 to 8O1") << 0x1B << 1 << 1 << 0 << 0x0B;
    // Choosing the module's own item keeps the reported setting of that part, so 0x00 stays 0x00
    // here and 0x04 stays 0x04 in the 1.5 row.
    QTest::newRow("5 data bits kept on the module's item") << 0x00 << DataBitsItems << 0 << 0 << 0x00;
    QTest::newRow("5 data bits to 8") << 0x00 << 1 << 0 << 0 << 0x03;
    QTest::newRow("6 data bits to 7") << 0x01 << 0 << 0 << 0 << 0x02;
    QTest::newRow("1.5 stop bits kept") << 0x04 << DataBitsItems << 0 << StopBitsItems << 0x04;
    QTest::newRow("1.5 stop bits to 1") << 0x04 << DataBitsItems << 0 << 0 << 0x00;
    // Two stop bits chosen while five data bits are kept give 0x04, the byte the 5N1.5 row
    // describes.
    QTest::newRow("2 stop bits on 5 data bits are 1.5") << 0x00 << DataBitsItems << 0 << 1 << 0x04;
    QTest::newRow("mark parity kept") << 0x2B << 1 << ParityItems << 0 << 0x2B;
    QTest::newRow("mark parity to none") << 0x2B << 1 << 0 << 0 << 0x03;
    QTest::newRow("space parity to odd") << 0x3B << 1 << 1 << 0 << 0x0B;
    // Keeping none on 0x13 returns 0x13 with its stray bit still set, whereas choosing even on
    // 0x33 rebuilds the byte as 0x1B.
    QTest::newRow("none without enable goes back as it came") << 0x13 << 1 << 0 << 0 << 0x13;
    QTest::newRow("none without enable to even") << 0x33 << 1 << 2 << 0 << 0x1B;
    QTest::newRow("bits 6-7 are not sent") << 0xC3 << 1 << 0 << 0 << 0x03;
    // An index of -1, as an emptied combo box reports, changes no part, so the reported byte comes
    // back whole.
    QTest::newRow("emptied boxes keep every bit") << 0x3D << -1 << -1 << -1 << 0x3D;
    // clang-format on
}

void TestLineFormat::chosenItems()
{
    QFETCH(int, reported);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, sent);

    QCOMPARE(int(applyLineFormatChoice(quint8(reported), dataBits, parity, stopBits)), sent);
}

// Boxes left as a byte shows them send that byte back, whatever a module reported.
void TestLineFormat::unchangedBoxesGiveTheByteBack()
{
    for (int format = 0; format <= 0xFF; ++format) {
        const LineFormat line = describeLineFormat(quint8(format));
        // Each part is set as the form would show it: the count index when the module's own value
        // is in use, else the described item.
        const int dataBits = line.dataBits.isOwnValue() ? DataBitsItems : int(line.dataBits.item);
        const int parity = line.parity.isOwnValue() ? ParityItems : int(line.parity.item);
        const int stopBits = line.stopBits.isOwnValue() ? StopBitsItems : int(line.stopBits.item);
        // On failure the message names the byte as two hex digits, e.g. 0x0b prints as 0b.
        QVERIFY2(applyLineFormatChoice(quint8(format), dataBits, parity, stopBits) == (format & LineFormatMask),
                 qPrintable(QStringLiteral("line format %1").arg(format, 2, 16, QLatin1Char('0'))));
    }
}

// Runs the tests under a QCoreApplication, since none of them needs widgets.
QTEST_GUILESS_MAIN(TestLineFormat)
#include "tst_lineformat.moc"
