/*
 * Checks the path a configuration frame takes from form values to encrypted bytes. The validators
 * (findInvalidConfigField, findSendRefusal, reportedRuleBreaks, editWarnings) judge a
 * DeviceRecord, mostly against the set of fields edited since the module's reply.
 * layoutConfigFrame writes the plain 64-byte frame: MAC, marker, name, parameters, checksum and
 * filler. buildConfigFrame encrypts that layout, or returns empty bytes and names the refused
 * field. Encryption uses the key that initTestCase installs once, before any test. Results are
 * checked against fixed bytes, against an independent opensslCbc decryption, and against
 * decodeDeviceReply on seeded random frames.
 */
#include "configframe.h"
#include "devicename.h"
#include "factorydefaults.h"
#include "framechecksum.h"
#include "framecipher.h"
#include "frameconstants.h"
#include "framelayout.h"
#include "opensslcbc.h"
#include "recordgenerator.h"
#include "replyframe.h"
#include "addressrulecases.h"
#include "modulejson.h"
#include "sendrulecases.h"

#include <QCryptographicHash>
#include <QSet>
#include <QtTest>

// Lets ConfigField be a QTest column type and a QFETCH target. Without it the refusals and
// untouchedValuesAreNotChecked tables would not compile.
Q_DECLARE_METATYPE(ConfigField)

namespace {

// The test key, passed both to setFrameKey and to opensslCbc. An expected ciphertext matches only
// if both sides use these same 16 bytes.
const QByteArray TestKey = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F");
// Twelve bytes, the size of the filler. Its bytes appear unchanged at the end of every laid-out
// frame, so a misplaced filler is easy to see in a hex diff.
const QByteArray CountingFiller = QByteArray::fromHex("0102030405060708090A0B0C");

// The form after "Factory Reset", aimed at module 00:11:AA:BB:CC:DD named ABC.
DeviceRecord factoryForm()
{
    DeviceRecord record = factoryDefaultRecord();
    record.macAddress = QStringLiteral("0011AABBCCDD");
    record.deviceName = QStringLiteral("ABC");
    return record;
}

// The text fields by the name the form gives them.
QString *textField(DeviceRecord &record, const QString &field)
{
    // Maps the names used in the test tables to the record's QString members. The pointers are
    // valid only while the record passed in is alive.
    const QHash<QString, QString *> fields = {
        {QStringLiteral("macAddress"), &record.macAddress}, {QStringLiteral("subnetMask"), &record.subnetMask},
        {QStringLiteral("gateway"), &record.gateway},       {QStringLiteral("localIp"), &record.localIp},
        {QStringLiteral("localPort"), &record.localPort},   {QStringLiteral("remoteIp"), &record.remoteIp},
        {QStringLiteral("remotePort"), &record.remotePort}, {QStringLiteral("baudRate"), &record.baudRate},
    };
    // QHash::value returns a null pointer for an unknown name. refusals checks for that null
    // before writing through it.
    return fields.value(field);
}

// Turns a ConfigField into text so that a failing QCOMPARE prints field names rather than bare
// integers.
QString fieldName(ConfigField field)
{
    switch (field) {
    case ConfigField::None:
        return QStringLiteral("None");
    case ConfigField::Target:
        return QStringLiteral("Target");
    case ConfigField::LocalIp:
        return QStringLiteral("LocalIp");
    case ConfigField::SubnetMask:
        return QStringLiteral("SubnetMask");
    case ConfigField::Gateway:
        return QStringLiteral("Gateway");
    case ConfigField::RemoteIp:
        return QStringLiteral("RemoteIp");
    case ConfigField::LocalPort:
        return QStringLiteral("LocalPort");
    case ConfigField::RemotePort:
        return QStringLiteral("RemotePort");
    case ConfigField::BaudRate:
        return QStringLiteral("BaudRate");
    }
    // Reached only for values outside the enumerators, such as a cast integer; the number is kept
    // so the failure message shows it.
    return QStringLiteral("unknown %1").arg(int(field));
}

} // namespace

class TestConfigFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void workedExample();
    void wholeFrame();
    void lineFormatByte_data();
    void lineFormatByte();
    void lineFormatNotice_data();
    void lineFormatNotice();
    void name_data();
    void name();
    void moduleNameBytesGoBack_data();
    void moduleNameBytesGoBack();
    void reportedLineFormat_data();
    void reportedLineFormat();
    void unEditedReplyGoesBackUnchanged();
    void refusals_data();
    void refusals();
    void refusalOrder();
    void acceptedNumbers_data();
    void acceptedNumbers();
    void sendRule_data();
    void sendRule();
    void addressRules_data();
    void addressRules();
    void reportedBreaksArePointedOut();
    void untouchedValuesAreNotChecked_data();
    void untouchedValuesAreNotChecked();
    void smallFieldsKeepOnlyTheirBits();
    void shortFillerIsZeroPadded();
    void fillerVariesAndNeverHoldsFF();
    void seededFillerWorkedExamples_data();
    void seededFillerWorkedExamples();
    void seededFillerIsQt5Sequence();
    void buildEncryptsTheLayout();
    void buildRefusesInvalidRecord();
    void differentFillerChangesOnlyLastBlock();
    void roundTrip();
};

void TestConfigFrame::initTestCase()
{
    // Installs the key used by every later layout, build and decrypt in this class. QtTest runs
    // initTestCase before any other slot.
    setFrameKey(reinterpret_cast<const quint8 *>(TestKey.constData()));
}

void TestConfigFrame::workedExample()
{
    // Bytes 20 to 49 hold the parameters. Multi-byte values are stored low byte first. For
    // example, D2 04 reads as 0x04D2 = 1234, and 80 25 00 reads as 0x002580 = 9600.
    const QByteArray frame = layoutConfigFrame(factoryForm(), CountingFiller);
    QCOMPARE(frame.mid(20, 30).toHex(' ').toUpper(),
             QByteArray("00 00 00 FF FF FF 01 01 A8 C0 0A 01 A8 C0 D2 04 FE 01 A8 C0 D2 04 80 25 00 03 00 00 00 00"));
}

void TestConfigFrame::wholeFrame()
{
    // MAC, marker "1111", name, the worked example, CRC 0xEA77 low byte first, the filler as given.
    const QByteArray expected = QByteArray::fromHex("0011AABBCCDD31313131414243000000000000000000"
                                                    "00FFFFFF0101A8C00A01A8C0D204FE01A8C0D204802500"
                                                    "030000000077EA0102030405060708090A0B0C");
    // Layout of the expected bytes: 6 bytes of MAC, then 4 marker bytes at 6, 10 name bytes at 10,
    // 30 parameter bytes at 20, the 2-byte checksum at 50 and 12 filler bytes at 52.
    // 6+4+10+30+2+12 = 64.
    const QByteArray frame = layoutConfigFrame(factoryForm(), CountingFiller);
    QCOMPARE(frame.toHex().toUpper(), expected.toHex().toUpper());
    QVERIFY(hasValidFrameChecksum(frame));
    // A valid checksum alone does not make a frame count as a module's reply. isDeviceReply must
    // reject our own outgoing frame.
    QVERIFY(!isDeviceReply(frame));
}

void TestConfigFrame::lineFormatByte_data()
{
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<quint8>("format");

    // The rows fit one composition. Data bits give 0x02 for 7 or 0x03 for 8, two stop bits add
    // 0x04, odd parity adds 0x08 and even adds 0x18. So 8O2 = 0x03+0x04+0x08 = 0x0F and 7E1 =
    // 0x02+0x18 = 0x1A.
    QTest::newRow("8N1") << 1 << 0 << 0 << quint8(0x03);
    QTest::newRow("7E1") << 0 << 0 << 2 << quint8(0x1A);
    QTest::newRow("8O2") << 1 << 1 << 1 << quint8(0x0F);
    QTest::newRow("7N1, sent despite the notice") << 0 << 0 << 0 << quint8(0x02);
    QTest::newRow("7N2") << 0 << 1 << 0 << quint8(0x06);
    QTest::newRow("8E2") << 1 << 1 << 2 << quint8(0x1F);
    // An enum value beyond the combo-box indices falls back to the default for that part rather
    // than leaking into other bits.
    QTest::newRow("other data index means 8") << 5 << 0 << 0 << quint8(0x03);
    QTest::newRow("other stop index means 1") << 1 << 3 << 0 << quint8(0x03);
    QTest::newRow("other parity index means none") << 1 << 0 << 7 << quint8(0x03);
}

void TestConfigFrame::lineFormatByte()
{
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(int, parity);
    QFETCH(quint8, format);
    DeviceRecord record = factoryForm();
    record.dataBits = Module::DataBits(dataBits);
    record.stopBits = Module::StopBits(stopBits);
    record.parity = Module::Parity(parity);
    QCOMPARE(quint8(layoutConfigFrame(record, CountingFiller).at(45)), format);
}

void TestConfigFrame::lineFormatNotice_data()
{
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<bool>("notice");

    QTest::newRow("7N1") << 0 << 0 << 0 << true;
    QTest::newRow("7N2") << 0 << 1 << 0 << true;
    QTest::newRow("7O1") << 0 << 0 << 1 << false;
    QTest::newRow("7E2") << 0 << 1 << 2 << false;
    QTest::newRow("8N1") << 1 << 0 << 0 << false;
}

void TestConfigFrame::lineFormatNotice()
{
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(int, parity);
    QFETCH(bool, notice);
    DeviceRecord record = factoryForm();
    record.dataBits = Module::DataBits(dataBits);
    record.stopBits = Module::StopBits(stopBits);
    record.parity = Module::Parity(parity);
    // The notice applies only to 7 data bits with no parity, whatever the stop bits.
    QCOMPARE(needsLineFormatNotice(record), notice);
    QCOMPARE(buildConfigFrame(record, CountingFiller).invalidField, ConfigField::None); // the notice never stops it
}

void TestConfigFrame::name_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("decoded");

    const auto row = [](const char *title, const QString &name, const char *hex, const QString &decoded) {
        QTest::newRow(title) << name << QByteArray::fromHex(hex) << decoded;
    };
    // The name field is exactly 10 bytes. The name is UTF-8, padded with zeros, and cut only
    // between whole characters. Decoding the frame gives back the name as cut.
    row("ABC", QStringLiteral("ABC"), "41424300000000000000", QStringLiteral("ABC"));
    row("empty", QString(), "00000000000000000000", QString());
    row("ten ASCII bytes", QStringLiteral("ABCDEFGHIJ"), "4142434445464748494A", QStringLiteral("ABCDEFGHIJ"));
    row("twelve ASCII cut to ten", QStringLiteral("ABCDEFGHIJKL"), "4142434445464748494A",
        QStringLiteral("ABCDEFGHIJ"));
    // Each character takes 3 bytes. Three fit in 9 bytes, a fourth would need 12, so the cut is at
    // 9 and one zero pads the field.
    row("three-byte characters cut at 9", QStringLiteral("\u6E29\u5EA6\u4F20\u611F\u5668"), "E6B8A9E5BAA6E4BCA000",
        QStringLiteral("\u6E29\u5EA6\u4F20"));
    row("mixed cut at 8", QStringLiteral("AB\u6E29\u5EA6\u4F20\u611F"), "4142E6B8A9E5BAA60000",
        QStringLiteral("AB\u6E29\u5EA6"));
    // Eight ASCII bytes plus a 4-byte character would need 12 bytes, so the character is dropped
    // and 2 zeros follow.
    row("four-byte character does not fit", QStringLiteral("ABCDEFGH\U0001F600"), "41424344454647480000",
        QStringLiteral("ABCDEFGH"));
    row("two-byte character does not fit", QStringLiteral("ABCDEFGHI\u00E9"), "41424344454647484900",
        QStringLiteral("ABCDEFGHI"));
    row("two-byte character fits exactly", QStringLiteral("ABCDEFGH\u00E9"), "4142434445464748C3A9",
        QStringLiteral("ABCDEFGH\u00E9"));
}

void TestConfigFrame::name()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, field);
    QFETCH(QString, decoded);
    DeviceRecord record = factoryForm();
    record.deviceName = name;
    const QByteArray frame = layoutConfigFrame(record, CountingFiller);
    QCOMPARE(frame.mid(NameOffset, NameSize).toHex(), field.toHex());
    QCOMPARE(decodeDeviceReply(frame, QString()).deviceName, decoded);
}

void TestConfigFrame::moduleNameBytesGoBack_data()
{
    QTest::addColumn<QByteArray>("nameField");
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<QByteArray>("sent");

    const auto row = [](const char *title, const QByteArray &nameField, const QString &deviceName, const char *sent) {
        QTest::newRow(title) << nameField << deviceName << QByteArray::fromHex(sent);
    };
    // GBK of 泵站 and 泵站控制器, from iconv -f UTF-8 -t GBK.
    row("GBK name", QByteArray::fromHex("B1C3D5BE000000000000"), QStringLiteral("\u6CF5\u7AD9"),
        "B1C3D5BE000000000000");
    // A 10-byte name field from the module goes back byte for byte, including what follows an
    // embedded zero, even though the shown name stops there.
    row("bytes after an embedded zero", QByteArray::fromHex("41420043444500464700"), QStringLiteral("AB"),
        "41420043444500464700");
    row("UTF-8 character cut at byte 10", QByteArray::fromHex("E6B8A9E5BAA6E4BCA0E6"),
        QStringLiteral("\u5A13\u2541\u5BB3\u6D7C\u72B3"), "E6B8A9E5BAA6E4BCA0E6");
    row("undecodable byte", QByteArray::fromHex("41FF4200000000000000"), QStringLiteral("A\\xFFB"),
        "41FF4200000000000000");
    // The shown name does not matter here: a 10-byte nameField wins over deviceName when the frame
    // is laid out.
    row("the module's bytes, whatever name is shown", QByteArray::fromHex("4B53542D303100000000"),
        QStringLiteral("Other"), "4B53542D303100000000");
    row("an edited name, encoded like the GBK original",
        encodeDeviceName(QStringLiteral("\u6CF5\u7AD9\u63A7\u5236\u5668"), QByteArray::fromHex("B1C3D5BE"))
            .value_or(QByteArray()),
        QStringLiteral("\u6CF5\u7AD9\u63A7\u5236\u5668"), "B1C3D5BEBFD8D6C6C6F7");
    // With no module bytes, the field is built from deviceName as UTF-8 and padded, just as in the
    // name test.
    row("no module bytes: the name as UTF-8", QByteArray(), QStringLiteral("\u6CF5\u7AD9"), "E6B3B5E7AB9900000000");
    // A nameField of any length other than 10 is ignored, and deviceName is encoded instead.
    row("not ten bytes, so not a module's field", QByteArray("ABC"), QStringLiteral("XYZ"), "58595A00000000000000");
}

void TestConfigFrame::moduleNameBytesGoBack()
{
    QFETCH(QByteArray, nameField);
    QFETCH(QString, deviceName);
    QFETCH(QByteArray, sent);
    DeviceRecord record = factoryForm();
    record.nameField = nameField;
    record.deviceName = deviceName;
    QCOMPARE(layoutConfigFrame(record, CountingFiller).mid(NameOffset, NameSize).toHex(), sent.toHex());
}

void TestConfigFrame::reportedLineFormat_data()
{
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<quint8>("sent");

    // The three boxes as loaded from the module: bits 0-5 of its own byte go back.
    QTest::newRow("5 data bits") << 0x00 << 1 << 0 << 0 << quint8(0x00);
    QTest::newRow("6 data bits, 2 stop bits") << 0x05 << 1 << 1 << 0 << quint8(0x05);
    QTest::newRow("5 data bits, odd") << 0x08 << 1 << 0 << 1 << quint8(0x08);
    QTest::newRow("mark parity, 8 data bits") << 0x2B << 1 << 0 << 0 << quint8(0x2B);
    QTest::newRow("space parity, 7 data bits") << 0x3A << 0 << 0 << 0 << quint8(0x3A);
    QTest::newRow("8N1") << 0x03 << 1 << 0 << 0 << quint8(0x03);
    QTest::newRow("7E1") << 0x1A << 0 << 0 << 2 << quint8(0x1A);
    // No box differs from what the reported byte shows, so the reported byte goes back masked to
    // bits 0-5: 0xC3 & 0x3F = 0x03.
    QTest::newRow("bits 6-7 cleared") << 0xC3 << 1 << 0 << 0 << quint8(0x03);
    QTest::newRow("bits 6-7 cleared, stick parity kept") << 0xEB << 1 << 0 << 0 << quint8(0x2B);
    // A box changed: the byte is built from the boxes.
    QTest::newRow("5 data bits, changed to 7") << 0x00 << 0 << 0 << 0 << quint8(0x02);
    QTest::newRow("mark parity, changed to odd") << 0x2B << 1 << 0 << 1 << quint8(0x0B);
    // The module reported 0x01, and the stop-bits box changed. The whole byte is rebuilt from the
    // boxes, 0x03 + 0x04 = 0x07, so the module's own data-bit value is lost.
    QTest::newRow("6 data bits, stop bits changed") << 0x01 << 1 << 1 << 0 << quint8(0x07);
    QTest::newRow("8N1, changed to 8E2") << 0x03 << 1 << 1 << 2 << quint8(0x1F);
    // Nothing reported (a record not from a reply, or after "Factory Reset").
    QTest::newRow("nothing reported, 8N1") << -1 << 1 << 0 << 0 << quint8(0x03);
    QTest::newRow("nothing reported, 7O2") << -1 << 0 << 1 << 1 << quint8(0x0E);
}

void TestConfigFrame::reportedLineFormat()
{
    QFETCH(int, reported);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(int, parity);
    QFETCH(quint8, sent);
    DeviceRecord record = factoryForm();
    record.reportedLineFormat = reported;
    record.dataBits = Module::DataBits(dataBits);
    record.stopBits = Module::StopBits(stopBits);
    record.parity = Module::Parity(parity);
    QCOMPARE(quint8(layoutConfigFrame(record, CountingFiller).at(45)), sent);
}

void TestConfigFrame::unEditedReplyGoesBackUnchanged()
{
    // A module's reply, decoded and sent back with no edits, gives the module its own settings: bytes 10-44 as
    // they were, and the defined bits of bytes 20 (bit 0), 21 (bits 0-1), 45 (bits 0-5) and 48 (bit 0).
    const auto check = [](const QByteArray &reply, const QByteArray &filler) {
        // The source address passed in becomes the record's sourceIp. It plays no part in the
        // frame.
        const DeviceRecord record = decodeDeviceReply(reply, QStringLiteral("10.231.0.2"));
        // Nothing edited, so nothing is checked: whatever the module reported goes back.
        QCOMPARE(fieldName(findInvalidConfigField(record, EditedFields())), fieldName(ConfigField::None));
        // An empty EditedFields set means no field is validated, so any reported value, even one
        // that could not be typed, reaches the frame.
        const ConfigFrame frame = buildConfigFrame(record, filler, EditedFields());
        // Decrypts with the independent OpenSSL helper (false selects decryption), so the check
        // does not rely on framecipher's own decrypt.
        const QByteArray sent = opensslCbc(TestKey, frame.bytes, false);
        QCOMPARE(sent.size(), FrameSize);
        const auto byte = [](const QByteArray &bytes, int offset) { return quint8(bytes.at(offset)); };

        QCOMPARE(sent.left(MacSize).toHex(), reply.left(MacSize).toHex());
        QCOMPARE(sent.mid(MarkerOffset, MarkerSize), QByteArray("1111"));
        QCOMPARE(sent.mid(10, 10).toHex(), reply.mid(10, 10).toHex()); // the name
        // Only the defined bits of these bytes are kept. Bit 0 of byte 20 and bits 0-1 of byte 21
        // survive; the rest of each byte is cleared.
        QCOMPARE(byte(sent, 20), quint8(byte(reply, 20) & 0x01));
        QCOMPARE(byte(sent, 21), quint8(byte(reply, 21) & 0x03));
        QCOMPARE(sent.mid(22, 23).toHex(), reply.mid(22, 23).toHex()); // addresses, ports, baud rate
        QCOMPARE(byte(sent, 45), quint8(byte(reply, 45) & 0x3F));
        QCOMPARE(sent.mid(46, 2).toHex(), QByteArray("0000"));
        QCOMPARE(byte(sent, 48), quint8(byte(reply, 48) & 0x01));
        QCOMPARE(byte(sent, 49), quint8(0));
        QVERIFY(hasValidFrameChecksum(sent));
        QCOMPARE(sent.mid(FillerOffset).toHex(), filler.toHex());
    };

    // A fixed seed makes every run draw the same 300 replies, so a failure can be reproduced from
    // the printed hex.
    QRandomGenerator random(300);
    for (int round = 0; round < 300; ++round) {
        const QByteArray reply = randomReplyFrame(random);
        QByteArray filler(FillerSize, '\0');
        // bounded(255) yields 0 to 254, so the random filler never holds 0xFF, like the filler the
        // tool itself draws.
        for (char &byte : filler)
            byte = char(random.bounded(255));
        check(reply, filler);
        // A QCOMPARE inside the lambda returns only from the lambda. Without this check the loop
        // would continue past the first failure and bury it under hundreds of others.
        if (QTest::currentTestFailed()) {
            qWarning("reply %s", reply.toHex().constData());
            return;
        }
    }

    // Every line-format byte a module could report.
    QByteArray reply = randomReplyFrame(random);
    // Covers every value of byte 45 with one reply, so the bits 0-5 rule is checked for each
    // possible reported format.
    for (int format = 0; format < 256; ++format) {
        reply[45] = char(format);
        check(reply, CountingFiller);
        if (QTest::currentTestFailed()) {
            qWarning("line format %02X", format);
            return;
        }
    }
}

void TestConfigFrame::refusals_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<ConfigField>("refused");

    const auto row = [](const char *field, const QString &text, ConfigField refused) {
        // Row names carry the field and the text, so each failing row identifies itself.
        // qPrintable keeps non-ASCII text readable.
        QTest::addRow("%s \"%s\"", field, qPrintable(text)) << QString::fromLatin1(field) << text << refused;
    };
    row("macAddress", QString(), ConfigField::Target);
    row("macAddress", QStringLiteral("0011AABBCC"), ConfigField::Target);
    row("macAddress", QStringLiteral("0011AABBCCDDE"), ConfigField::Target);

    const QList<QPair<const char *, ConfigField>> addresses = {{"subnetMask", ConfigField::SubnetMask},
                                                               {"gateway", ConfigField::Gateway},
                                                               {"localIp", ConfigField::LocalIp},
                                                               {"remoteIp", ConfigField::RemoteIp}};
    // Between them the rows require exactly four dot-separated parts, each made of one to three
    // ASCII digits with value 0-255, and nothing around them: no spaces, signs, hex prefixes,
    // other scripts' digits or invisible marks.
    const QStringList badAddresses = {QString(),
                                      QStringLiteral("192.168.1"),
                                      QStringLiteral("192.168.1."),
                                      QStringLiteral("192.168..1"),
                                      QStringLiteral("192.168.1.1.5"),
                                      QStringLiteral("192.168.1.256"),
                                      QStringLiteral("192.168.1.1000"),
                                      QStringLiteral("a.b.c.d"),
                                      QStringLiteral("192.168.1.-1"),
                                      QStringLiteral("+1.2.3.4"),
                                      QStringLiteral(" 192.168.1.1"),
                                      QStringLiteral("192.168.1.1 "),
                                      QStringLiteral("0x1.2.3.4"),
                                      QStringLiteral("0001.2.3.4"), // four digits, though the value is 1
                                      QStringLiteral("192.168.1.0010"),
                                      QStringLiteral("1.2.3.\u0664"), // ARABIC-INDIC DIGIT FOUR
                                      QStringLiteral("1.2.3.\uFF14"), // FULLWIDTH DIGIT FOUR
                                      QStringLiteral("1.2.3.4\u200E"), // a mark after the last part
                                      QStringLiteral("1\uFF0E2.3.4")}; // FULLWIDTH FULL STOP
    // Every bad text is tried on each of the four address fields, so all four must share one rule.
    for (const auto &address : addresses) {
        for (const QString &text : badAddresses)
            row(address.first, text, address.second);
    }

    const QList<QPair<const char *, ConfigField>> numbers = {{"localPort", ConfigField::LocalPort},
                                                             {"remotePort", ConfigField::RemotePort},
                                                             {"baudRate", ConfigField::BaudRate}};
    // Only ASCII digits, as the form's validators: no signs, group separators or other scripts' digits.
    const QStringList badNumbers = {QString(),
                                    QStringLiteral("12a"),
                                    QStringLiteral("-1"),
                                    QStringLiteral(" 1"),
                                    QStringLiteral("1 "),
                                    QStringLiteral("+5"),
                                    QStringLiteral("+80"),
                                    QStringLiteral("0x10"),
                                    QStringLiteral("9600.0"),
                                    QStringLiteral("1,200"),
                                    QStringLiteral("1.234"),
                                    QStringLiteral("1e3"),
                                    QStringLiteral("\u0661\u0662\u0663"), // ARABIC-INDIC DIGITS ONE TWO THREE
                                    QStringLiteral("\uFF11\uFF12\uFF13"), // FULLWIDTH DIGITS ONE TWO THREE
                                    QStringLiteral("\u0967\u0968\u0969")}; // DEVANAGARI DIGITS ONE TWO THREE
    for (const auto &number : numbers) {
        for (const QString &text : badNumbers)
            row(number.first, text, number.second);
    }

    // Outside the ranges the fields accept, or more digits than the top has.
    for (const char *port : {"localPort", "remotePort"}) {
        const ConfigField refused = QByteArray(port) == "localPort" ? ConfigField::LocalPort : ConfigField::RemotePort;
        // Leading zeros are allowed only up to five digits, so "00080" passes but "000001" does
        // not. 4294968530 is 2^32 + 1234, so a parse that wrapped at 32 bits would land on a valid
        // port.
        for (const char *text : {"0", "00000", "65536", "70000", "99999", "000001", "0000080", "4294968530"})
            row(port, QString::fromLatin1(text), refused);
    }
    // Baud rates are accepted from 100 to 2000000, written in at most seven digits. 16777216 is
    // 2^24, one past what the 3-byte field can hold.
    for (const char *text :
         {"0", "99", "0000099", "2000001", "16777216", "20000000", "00000100", "99999999999999999999"})
        row("baudRate", QString::fromLatin1(text), ConfigField::BaudRate);
}

void TestConfigFrame::refusals()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(ConfigField, refused);
    DeviceRecord record = factoryForm();
    // An unknown field name gives a null pointer, which the QVERIFY below stops before it is
    // dereferenced.
    QString *target = textField(record, field);
    QVERIFY(target);
    *target = text;
    // The plain validator and the builder must name the same field for each row.
    QCOMPARE(fieldName(findInvalidConfigField(record)), fieldName(refused));
    const ConfigFrame frame = buildConfigFrame(record, CountingFiller);
    QCOMPARE(fieldName(frame.invalidField), fieldName(refused));
    // A refused build yields no bytes at all, never a partly filled frame.
    QVERIFY(frame.bytes.isEmpty());
}

void TestConfigFrame::refusalOrder()
{
    // With every field wrong, each fix reveals the next field in frame order.
    DeviceRecord record = factoryForm();
    // The list follows frame order: MAC at 0, mask at 22, gateway at 26, local IP at 30, local
    // port at 34, remote IP at 36, remote port at 40, baud rate at 42.
    const QList<QPair<QString, ConfigField>> order = {
        {QStringLiteral("macAddress"), ConfigField::Target},
        {QStringLiteral("subnetMask"), ConfigField::SubnetMask},
        {QStringLiteral("gateway"), ConfigField::Gateway},
        {QStringLiteral("localIp"), ConfigField::LocalIp},
        {QStringLiteral("localPort"), ConfigField::LocalPort},
        {QStringLiteral("remoteIp"), ConfigField::RemoteIp},
        {QStringLiteral("remotePort"), ConfigField::RemotePort},
        {QStringLiteral("baudRate"), ConfigField::BaudRate},
    };
    // A copy of the valid form, from which each fixed field is restored. The const_cast is needed
    // only because textField takes a non-const record; the loop reads through it and never writes.
    const DeviceRecord good = record;
    for (const auto &step : order)
        *textField(record, step.first) = QStringLiteral("x");
    // Only the first broken field is ever reported, so restoring fields one by one in frame order
    // must reveal them one by one in the same order.
    for (const auto &step : order) {
        QCOMPARE(fieldName(findInvalidConfigField(record)), fieldName(step.second));
        *textField(record, step.first) = *textField(const_cast<DeviceRecord &>(good), step.first);
    }
    QCOMPARE(fieldName(findInvalidConfigField(record)), fieldName(ConfigField::None));
}

void TestConfigFrame::acceptedNumbers_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("randomPort");

    const auto row = [](const char *field, const char *text, int offset, const char *hex, bool randomPort = false) {
        QTest::addRow("%s \"%s\"%s", field, text, randomPort ? ", random" : "")
            << QString::fromLatin1(field) << QString::fromLatin1(text) << offset << QByteArray::fromHex(hex)
            << randomPort;
    };
    row("localPort", "0", 34, "0000", true); // "Random" ticked in a TCP client: the module picks its port
    row("localPort", "1", 34, "0100");
    row("localPort", "65535", 34, "FFFF");
    row("localPort", "01234", 34, "D204"); // leading zeros within the five digits a port has
    row("localPort", "00080", 34, "5000");
    row("localPort", "1234", 34, "D204", true);
    row("remotePort", "1", 40, "0100");
    row("remotePort", "65535", 40, "FFFF");
    row("baudRate", "9600", 42, "802500");
    // 100 is 0x64, stored low byte first in three bytes as 64 00 00.
    row("baudRate", "100", 42, "640000");
    row("baudRate", "0000100", 42, "640000");
    // 2000000 is 0x1E8480, stored low byte first as 80 84 1E.
    row("baudRate", "2000000", 42, "80841E");
    row("localIp", "1.0.0.1", 30, "01000001");
    row("localIp", "223.255.255.254", 30, "FEFFFFDF");
    // Leading zeros are read as decimal, not octal: "010" gives 0x0A, which is 10.
    row("localIp", "192.168.001.010", 30, "0A01A8C0");
    row("subnetMask", "255.255.254.0", 22, "00FEFFFF");
    row("gateway", "192.168.1.254", 26, "FE01A8C0");
    row("remoteIp", "1.2.3.4", 36, "04030201");
}

void TestConfigFrame::acceptedNumbers()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, randomPort);
    DeviceRecord record = factoryForm();
    record.randomPort = randomPort;
    if (randomPort)
        record.workMode = Module::TcpClient; // the one mode that offers "Random"
    *textField(record, field) = text;
    // Only the field changed from factoryForm is validated. Other factory values stay unchecked,
    // so each row tests its own text alone.
    QCOMPARE(fieldName(findInvalidConfigField(record, fieldsChangedFrom(factoryForm(), record))),
             fieldName(ConfigField::None));
    QCOMPARE(layoutConfigFrame(record, CountingFiller).mid(offset, bytes.size()).toHex(), bytes.toHex());
}

// The table the window's test runs too: one field typed into a module that reported valid values.
void TestConfigFrame::sendRule_data()
{
    addSendRuleColumns();
    addSendRuleRows();
}

void TestConfigFrame::sendRule()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(bool, random);
    QFETCH(int, mode);
    QFETCH(bool, accepted);
    DeviceRecord reported = factoryForm();
    reported.workMode = Module::WorkMode(mode);
    DeviceRecord typed = reported;
    typed.randomPort = random;
    // The seven typable fields by enum value. The MAC is absent, and the QVERIFY below rejects any
    // row aimed at a field outside this map.
    const QHash<int, QString *> fields = {
        {int(ConfigField::SubnetMask), &typed.subnetMask}, {int(ConfigField::Gateway), &typed.gateway},
        {int(ConfigField::LocalIp), &typed.localIp},       {int(ConfigField::LocalPort), &typed.localPort},
        {int(ConfigField::RemoteIp), &typed.remoteIp},     {int(ConfigField::RemotePort), &typed.remotePort},
        {int(ConfigField::BaudRate), &typed.baudRate},
    };
    QVERIFY(fields.contains(field));
    *fields.value(field) = text;
    const ConfigField refused = findInvalidConfigField(typed, fieldsChangedFrom(reported, typed));
    QCOMPARE(fieldName(refused), fieldName(accepted ? ConfigField::None : ConfigField(field)));
    // The form's per-field text check must give the same verdict as the record validator for the
    // same text, random-port flag and mode.
    QCOMPARE(isAcceptedFieldText(ConfigField(field), text, random, mode), accepted);
}

// The address table every front end runs too: the rule book's own verdict, field and rule.
void TestConfigFrame::addressRules_data()
{
    addAddressRuleColumns();
    addAddressRuleRows();
}

void TestConfigFrame::addressRules()
{
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(QString, gateway);
    QFETCH(QString, remote);
    QFETCH(int, mode);
    QFETCH(int, refused);
    QFETCH(int, rule);
    DeviceRecord reported = addressRuleModule(mode);
    reported.macAddress = QStringLiteral("02004B530001");
    DeviceRecord wanted = reported;
    // A null column means the reported value stays. An empty but non-null string would be written
    // in and then judged.
    if (!ip.isNull())
        wanted.localIp = ip;
    if (!mask.isNull())
        wanted.subnetMask = mask;
    if (!gateway.isNull())
        wanted.gateway = gateway;
    if (!remote.isNull())
        wanted.remoteIp = remote;
    // findSendRefusal returns the refused field, the rule it broke and the offending value. Only
    // fields changed from the reported record are judged.
    const SendRefusal refusal = findSendRefusal(wanted, fieldsChangedFrom(reported, wanted));
    QCOMPARE(fieldName(refusal.field), fieldName(ConfigField(refused)));
    QCOMPARE(int(refusal.rule), rule);
    // A refused record must also fail to build, so the rule book and the builder cannot disagree.
    if (refusal.refused()) {
        // The text names the value and says why; the window's and kestrelctl's wordings start from it.
        QVERIFY2(sendRefusalText(refusal).contains(refusal.value), qPrintable(sendRefusalText(refusal)));
        QVERIFY(buildConfigFrame(wanted, CountingFiller, fieldsChangedFrom(reported, wanted)).bytes.isEmpty());
    }
}

// A reported value nobody changed goes back as it came, and is pointed out when it breaks a rule: the factory
// gateway after a move to another subnet, a mask with a gap.
void TestConfigFrame::reportedBreaksArePointedOut()
{
    // A UDP module with the rule-table addresses. The MAC is set because an empty MAC would be
    // refused as the target first.
    DeviceRecord reported = addressRuleModule(Module::Udp);
    reported.macAddress = QStringLiteral("02004B530001");
    DeviceRecord moved = reported;
    moved.localIp = QStringLiteral("10.9.0.5");
    QCOMPARE(fieldName(findInvalidConfigField(moved, fieldsChangedFrom(reported, moved))), fieldName(ConfigField::None));
    // Only the gateway was left as reported. It now lies outside the new local subnet, so it is
    // listed as a break but does not block the send.
    const QList<SendRefusal> breaks = reportedRuleBreaks(reported, moved);
    QCOMPARE(breaks.size(), 1);
    QCOMPARE(fieldName(breaks.first().field), fieldName(ConfigField::Gateway));
    QCOMPARE(int(breaks.first().rule), int(SendRule::OutsideSubnet));
    // The subnet is built from the moved local IP and the unchanged reported mask.
    QCOMPARE(breaks.first().subnet, QStringLiteral("10.9.0.0/24"));

    DeviceRecord gapped = reported;
    // A mask whose set bits are not contiguous, as a module might report it.
    gapped.subnetMask = QStringLiteral("255.0.255.0");
    DeviceRecord faster = gapped;
    faster.baudRate = QStringLiteral("115200");
    QCOMPARE(fieldName(findInvalidConfigField(faster, fieldsChangedFrom(gapped, faster))), fieldName(ConfigField::None));
    QCOMPARE(layoutConfigFrame(faster, CountingFiller).mid(22, 4).toHex(), QByteArray("00ff00ff"));
    // Editing an unrelated field draws a warning about the untouched, gapped mask, and the warning
    // quotes the mask itself.
    const QStringList warnings = editWarnings(gapped, faster);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("255.0.255.0")), qPrintable(warnings.first()));
    // An unchanged record yields no breaks at all.
    QVERIFY(reportedRuleBreaks(reported, reported).isEmpty());
}

// What a module reported and nobody edited is sent back byte for byte, even where nobody could type it; a change
// that makes such a value matter (a mode that uses the remote end) has it checked.
void TestConfigFrame::untouchedValuesAreNotChecked_data()
{
    QTest::addColumn<QString>("editedField");
    QTest::addColumn<QString>("editedText");
    QTest::addColumn<int>("mode");
    QTest::addColumn<ConfigField>("refused");
    QTest::addColumn<int>("offset");     // where the edit lands in the frame
    QTest::addColumn<QByteArray>("bytes"); // and what it writes there

    QTest::newRow("local IP of a TCP server") << "localIp" << "192.168.1.20" << int(Module::TcpServer)
                                              << ConfigField::None << 30 << QByteArray::fromHex("1401A8C0");
    QTest::newRow("gateway only") << "gateway" << "192.168.1.254" << int(Module::TcpServer) << ConfigField::None
                                  << 26 << QByteArray::fromHex("FE01A8C0");
    // Local port 0 stands for "Random" in a TCP client only; a TCP client needs its remote end.
    QTest::newRow("the server becomes a UDP peer") << "" << "" << int(Module::Udp) << ConfigField::LocalPort << 0
                                                   << QByteArray();
    QTest::newRow("the server becomes a TCP client") << "" << "" << int(Module::TcpClient) << ConfigField::RemoteIp
                                                     << 0 << QByteArray();
    QTest::newRow("baud rate typed below 100") << "baudRate" << "75" << int(Module::TcpServer)
                                               << ConfigField::BaudRate << 0 << QByteArray();
}

void TestConfigFrame::untouchedValuesAreNotChecked()
{
    QFETCH(QString, editedField);
    QFETCH(QString, editedText);
    QFETCH(int, mode);
    QFETCH(ConfigField, refused);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);

    // A TCP server with its remote end unused (0.0.0.0:0), local port 0 and a 50-baud line.
    DeviceRecord module = factoryForm();
    module.workMode = Module::TcpServer;
    module.remoteIp = QStringLiteral("0.0.0.0");
    module.remotePort = QStringLiteral("0");
    module.localPort = QStringLiteral("0");
    module.baudRate = QStringLiteral("50");
    // Round-trips the record through a real reply, so the reported record carries what
    // decodeDeviceReply makes of it, not the form's own values.
    const QByteArray reply = layoutDeviceReply(module);
    const DeviceRecord reported = decodeDeviceReply(reply, QStringLiteral("10.0.0.2"));
    QCOMPARE(fieldName(findInvalidConfigField(reported)), fieldName(ConfigField::LocalPort)); // typed, it is refused

    DeviceRecord edited = reported;
    // Rows with an empty field name change only the work mode.
    if (!editedField.isEmpty())
        *textField(edited, editedField) = editedText;
    edited.workMode = Module::WorkMode(mode);
    QCOMPARE(fieldName(findInvalidConfigField(edited, fieldsChangedFrom(reported, edited))), fieldName(refused));
    // A refused row has no frame to compare.
    if (refused != ConfigField::None)
        return;
    const QByteArray sent = layoutConfigFrame(edited, CountingFiller);
    // The edit is spliced into a copy of the reply's bytes. For the local IP row, offset 30 lands
    // at 30 − 10 = 20 within the copy, since the copy starts at the name.
    QByteArray expected = reply.mid(NameOffset, ParametersEnd - NameOffset);
    expected.replace(offset - NameOffset, bytes.size(), bytes); // the edit, and nothing else, differs from the reply
    QCOMPARE(sent.mid(NameOffset, ParametersEnd - NameOffset).toHex(' '), expected.toHex(' '));
    QCOMPARE(sent.mid(RemoteIpOffset, 9).toHex(' '), reply.mid(RemoteIpOffset, 9).toHex(' ')); // 0.0.0.0:0, 50 baud
    QCOMPARE(sent.mid(LocalPortOffset, 2).toHex(), QByteArray("0000"));
}

void TestConfigFrame::smallFieldsKeepOnlyTheirBits()
{
    // Byte 20 carries the IP type in bit 0, byte 21 the work mode in bits 0-1, byte 48 Modbus in bit 0;
    // the other bits are not the tool's to set.
    DeviceRecord record = factoryForm();
    // Values past the defined bits are masked rather than refused: 0x1FF & 0x01 = 1, −1 & 0x03 =
    // 3, and 301 = 0x12D, whose bit 0 is 1.
    record.ipType = Module::IpType(0x1FF);
    record.workMode = Module::WorkMode(-1);
    record.modbusConvert = Module::ModbusConvert(301);
    record.dataBits = Module::DataBits(-4);
    record.parity = Module::Parity(0x102);
    const QByteArray frame = layoutConfigFrame(record, CountingFiller);
    QCOMPARE(quint8(frame.at(20)), quint8(0x01));
    QCOMPARE(quint8(frame.at(21)), quint8(0x03));
    QCOMPARE(quint8(frame.at(48)), quint8(0x01));
    QCOMPARE(quint8(frame.at(45)), quint8(0x03)); // indices outside the combo boxes: 8 data bits, no parity
    QCOMPARE(frame.mid(46, 2), QByteArray(2, '\0'));
    QCOMPARE(frame.at(49), '\0');
}

void TestConfigFrame::shortFillerIsZeroPadded()
{
    // A 2-byte filler is shorter than the 12 the frame holds.
    const QByteArray frame = layoutConfigFrame(factoryForm(), QByteArray::fromHex("AABB"));
    QCOMPARE(frame.size(), FrameSize);
    // The missing ten bytes are zeros, the frame keeps its full size, and the checksum stays
    // valid.
    QCOMPARE(frame.mid(FillerOffset).toHex(), QByteArray("aabb00000000000000000000"));
    QVERIFY(hasValidFrameChecksum(frame));
}

void TestConfigFrame::seededFillerWorkedExamples_data()
{
    QTest::addColumn<uint>("seed");
    QTest::addColumn<QByteArray>("filler");
    // Drawn with Qt 5.15.8's own qsrand(seed), qrand() discarded, then twelve qrand() % 255.
    QTest::newRow("seed 0 counts as 1") << 0u << QByteArray::fromHex("27AB614C44386E7474F14DFC");
    QTest::newRow("seed 1") << 1u << QByteArray::fromHex("27AB614C44386E7474F14DFC");
    QTest::newRow("seed 31337") << 31337u << QByteArray::fromHex("F02C222130FD606A720AF99A");
    QTest::newRow("last of the minute") << 59999u << QByteArray::fromHex("D15E8AED8CD5BE9722784520");
}

void TestConfigFrame::seededFillerWorkedExamples()
{
    QFETCH(uint, seed);
    QFETCH(QByteArray, filler);
    // seededFiller must reproduce these draws exactly for each seed, whichever Qt the tool is
    // built with.
    QCOMPARE(seededFiller(seed).toHex(), filler.toHex());
}

void TestConfigFrame::seededFillerIsQt5Sequence()
{
    // Every seed the clock can give, so that frames are the same whichever Qt the tool is built with. The digest
    // is of the fillers Qt 5.15.8's qsrand/qrand drew for seeds 0 to 59999 in order.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // Every seed from 0 to 59999 goes into one digest, so a single differing filler anywhere
    // changes the result.
    for (uint seed = 0; seed < 60000; ++seed)
        digest.addData(seededFiller(seed));
    QCOMPARE(digest.result().toHex(), QByteArray("f6fe2992028f755c4cfa38f312a3746afc4703fb8bb296ec0eaacd9f7b68e590"));
}

// What a module sees of the filler: 12 bytes, none of them FF, not the same from one moment to the next.
void TestConfigFrame::fillerVariesAndNeverHoldsFF()
{
    QSet<QByteArray> seen;
    // Records every filler drawn, so that distinct values can be counted afterwards.
    const auto draw = [&seen] {
        const QByteArray filler = timeSeededFiller();
        seen.insert(filler);
        return filler;
    };
    // Many draws within a short time, each checked for size and for the absence of 0xFF.
    for (int i = 0; i < 2000; ++i) {
        const QByteArray filler = draw();
        QCOMPARE(filler.size(), FillerSize);
        QVERIFY2(!filler.contains(char(0xFF)), filler.toHex(' ').constData());
    }
    // Drawn as the clock moves on, the filler changes.
    QTRY_VERIFY((draw(), seen.size() >= 3));
    for (const QByteArray &filler : qAsConst(seen)) {
        QCOMPARE(filler.size(), FillerSize);
        QVERIFY2(!filler.contains(char(0xFF)), filler.toHex(' ').constData());
    }
}

void TestConfigFrame::buildEncryptsTheLayout()
{
    // A valid form must build with no refused field.
    const ConfigFrame frame = buildConfigFrame(factoryForm(), CountingFiller);
    QCOMPARE(fieldName(frame.invalidField), fieldName(ConfigField::None));
    // The builder's output must equal the independent OpenSSL encryption (true selects encryption)
    // of the plain layout under the same key.
    QCOMPARE(frame.bytes.toHex(), opensslCbc(TestKey, layoutConfigFrame(factoryForm(), CountingFiller), true).toHex());
}

void TestConfigFrame::buildRefusesInvalidRecord()
{
    DeviceRecord record = factoryForm();
    record.macAddress.clear();
    const ConfigFrame frame = buildConfigFrame(record);
    QCOMPARE(fieldName(frame.invalidField), fieldName(ConfigField::Target));
    QVERIFY(frame.bytes.isEmpty());
}

void TestConfigFrame::differentFillerChangesOnlyLastBlock()
{
    // Two fillers that differ only in their last byte.
    const QByteArray first = buildConfigFrame(factoryForm(), CountingFiller).bytes;
    const QByteArray second = buildConfigFrame(factoryForm(), QByteArray::fromHex("0102030405060708090A0B0D")).bytes;
    QCOMPARE(first.size(), FrameSize);
    QCOMPARE(second.size(), FrameSize);
    // With 16-byte cipher blocks, bytes 48-63 form the last block, which holds the filler at 52.
    // Under CBC, the earlier blocks do not depend on later plaintext, so they must match exactly.
    QCOMPARE(first.left(48).toHex(), second.left(48).toHex());
    QVERIFY(first.mid(48) != second.mid(48));
}

void TestConfigFrame::roundTrip()
{
    // A module reading our frame with the shared layout gets back what the form held.
    QRandomGenerator random(4242);
    const QString source = QStringLiteral("10.231.0.1");
    for (int round = 0; round < 500; ++round) {
        // Seed 4242 makes the 500 records the same on every run.
        const DeviceRecord record = randomRecord(random);
        QByteArray filler(FillerSize, '\0');
        for (char &byte : filler)
            byte = char(random.bounded(255));
        // Random addresses, as a module may report them: nothing edited, so nothing judged.
        const ConfigFrame frame = buildConfigFrame(record, filler, EditedFields());
        QCOMPARE(fieldName(frame.invalidField), fieldName(ConfigField::None));

        QByteArray plain = frame.bytes;
        // framecipher's own decrypt must agree with OpenSSL's decryption of the same bytes.
        decryptFrame(frameBytes(plain), FrameSize);
        QCOMPARE(plain.toHex(), opensslCbc(TestKey, frame.bytes, false).toHex());
        QVERIFY(hasValidFrameChecksum(plain));
        // The marker must decrypt intact. decodeDeviceReply later reads these same four bytes as
        // the version.
        QCOMPARE(plain.mid(MarkerOffset, MarkerSize), QByteArray(ConfigMarker));
        QCOMPARE(plain.mid(FillerOffset), filler);
        QCOMPARE(plain.mid(46, 2), QByteArray(2, '\0'));
        QCOMPARE(plain.at(49), '\0');

        DeviceRecord expected = record;
        // The "1111" marker bytes, read as a version with dots between them.
        expected.version = QStringLiteral("3.1.3.1"); // the marker bytes, read as a version
        expected.sourceIp = source;
        expected.nameField = record.deviceName.toUtf8().leftJustified(NameSize, '\0'); // generated names fit
        // The decoded record keeps the line-format byte as sent, which was built from the boxes,
        // so the expected record copies it from the frame.
        expected.reportedLineFormat = quint8(plain.at(45));
        QCOMPARE(decodeDeviceReply(plain, source), expected);
    }
}

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TestConfigFrame)
#include "tst_configframe.moc"
