/*
 * Tests how a decrypted device reply frame becomes a DeviceRecord and back. initTestCase loads a
 * plain and an encrypted fixture, each FrameSize bytes long, and every later test starts from a
 * copy of them. A test patches bytes at fixed offsets, then compares one of three things with what
 * is expected: the whole decoded record, one field's text through fieldText, or isDeviceReply's
 * verdict. The layout tests run the other way: layoutDeviceReply builds a frame from a record and
 * the test decodes it again. The noise test passes a million seeded random frames through the
 * checksum and acceptance checks.
 */
#include "factorydefaults.h"
#include "framechecksum.h"
#include "framecipher.h"
#include "frameconstants.h"
#include "hexfixture.h"
#include "recordgenerator.h"
#include "replyframe.h"

#include <QtTest>

namespace {

// Passed to every decode and stored by factoryModule, so a decoded record compares equal only if
// the decoder copies this address into sourceIp.
const QString SourceIp = QStringLiteral("10.231.0.2");

// The module described in tests/data/factory-reply.hex.
DeviceRecord factoryModule()
{
    // Starting from the factory defaults means only the identity fields, the raw name bytes and
    // the raw line-format byte need setting; the fixture's other fields are the factory values.
    DeviceRecord record = factoryDefaultRecord();
    record.macAddress = QStringLiteral("001A2B3C4D5E");
    record.version = QStringLiteral("1.2.0.3");
    record.deviceName = QStringLiteral("KST-01");
    // The ten name bytes exactly as the frame carries them, zero padding included, kept beside the
    // decoded text in deviceName.
    record.nameField = QByteArray::fromHex("4B53542D303100000000");
    // The raw byte at offset 45, kept as it came; dataBits, stopBits and parity are derived from
    // it separately (see lineFormat).
    record.reportedLineFormat = 0x03;
    record.sourceIp = SourceIp;
    return record;
}

// Renders one named field as text so that a single table-driven test can check any field: numbers
// in decimal, randomPort as "true"/"false", nameField as upper-case hex, and reportedLineFormat as
// unpadded upper-case hex (0x03 gives "3", 0xC1 gives "C1").
QString fieldText(const DeviceRecord &record, const QString &field)
{
    const QHash<QString, QString> fields = {
        {QStringLiteral("macAddress"), record.macAddress},
        {QStringLiteral("version"), record.version},
        {QStringLiteral("deviceName"), record.deviceName},
        {QStringLiteral("ipType"), QString::number(record.ipType)},
        {QStringLiteral("workMode"), QString::number(record.workMode)},
        {QStringLiteral("subnetMask"), record.subnetMask},
        {QStringLiteral("gateway"), record.gateway},
        {QStringLiteral("localIp"), record.localIp},
        {QStringLiteral("localPort"), record.localPort},
        {QStringLiteral("randomPort"), record.randomPort ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("remoteIp"), record.remoteIp},
        {QStringLiteral("remotePort"), record.remotePort},
        {QStringLiteral("baudRate"), record.baudRate},
        {QStringLiteral("modbusConvert"), QString::number(record.modbusConvert)},
        {QStringLiteral("nameField"), QString::fromLatin1(record.nameField.toHex().toUpper())},
        {QStringLiteral("reportedLineFormat"), QString::number(record.reportedLineFormat, 16).toUpper()},
    };
    // An unknown field name yields "<no field NAME>", which matches no expected value, so a
    // misspelled field in the table fails instead of passing.
    return fields.value(field, QStringLiteral("<no field %1>").arg(field));
}

} // namespace

class TestReplyFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodesFactoryReply();
    void wireFixtureIsTheEncryptedReply();
    void fields_data();
    void fields();
    void lineFormat_data();
    void lineFormat();
    void unusedBytesAreIgnored();
    void shortFrameReadsAsZeroPadded();
    void identityReadsAsTheWholeDecode();
    void layoutMatchesFixture();
    void layoutRoundTrip();
    void acceptance_data();
    void acceptance();
    void noiseIsNotAReply();

private:
    // The decrypted fixture; it is filled once in initTestCase, and tests only ever copy it.
    QByteArray plainReply;
    // The same reply as it travels on the wire, encrypted with the key used in
    // wireFixtureIsTheEncryptedReply.
    QByteArray wireReply;
};

void TestReplyFrame::initTestCase()
{
    plainReply = readHexFixture(QFINDTESTDATA("../data/factory-reply.hex"));
    wireReply = readHexFixture(QFINDTESTDATA("../data/factory-reply.wire.hex"));
    // Later tests index and replace bytes at fixed offsets up to the end of the frame, so both
    // fixtures must be exactly one frame long.
    QCOMPARE(plainReply.size(), FrameSize);
    QCOMPARE(wireReply.size(), FrameSize);
}

void TestReplyFrame::decodesFactoryReply()
{
    const DeviceRecord decoded = decodeDeviceReply(plainReply, SourceIp);
    QCOMPARE(decoded, factoryModule());
}

void TestReplyFrame::wireFixtureIsTheEncryptedReply()
{
    const QByteArray key = QByteArray::fromHex("2B7E151628AED2A6ABF7158809CF4F3C"); // the fixture's key
    // Sets the key for decryptFrame and encryptFrame that follow; the key is set before either
    // call.
    setFrameKey(reinterpret_cast<const quint8 *>(key.constData()));
    QByteArray frame = wireReply;
    // Decrypts in place. The copy keeps wireReply intact for the comparison after re-encrypting.
    decryptFrame(reinterpret_cast<quint8 *>(frame.data()), FrameSize);
    QCOMPARE(frame.toHex(), plainReply.toHex());
    // Re-encrypting the decrypted frame must reproduce the wire bytes, so the cipher is checked in
    // both directions on one frame.
    encryptFrame(reinterpret_cast<quint8 *>(frame.data()), FrameSize);
    QCOMPARE(frame.toHex(), wireReply.toHex());
}

void TestReplyFrame::fields_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // Each row names the bytes to write at an offset into a copy of the fixture, the field to read
    // back and its expected text.
    const auto row = [](const char *name, int offset, const char *hex, const char *field, const QString &expected) {
        QTest::newRow(name) << offset << QByteArray::fromHex(hex) << QString::fromLatin1(field) << expected;
    };
    row("MAC", 0, "001A2B3C4D5E", "macAddress", QStringLiteral("001A2B3C4D5E"));
    row("MAC in upper case", 0, "abcdef0a0b0c", "macAddress", QStringLiteral("ABCDEF0A0B0C"));
    row("MAC zero bytes padded", 0, "000102000000", "macAddress", QStringLiteral("000102000000"));
    row("version 12 03", 6, "1203", "version", QStringLiteral("1.2.0.3"));
    row("version 1A 0F", 6, "1A0F", "version", QStringLiteral("1.10.0.15"));
    row("version FF FF", 6, "FFFF", "version", QStringLiteral("15.15.15.15"));
    row("name ABC", 10, "41424300000000000000", "deviceName", QStringLiteral("ABC"));
    row("name of ten bytes", 10, "4142434445464748494A", "deviceName", QStringLiteral("ABCDEFGHIJ"));
    // The text stops at the first zero byte, while the nameField rows further down show that all
    // ten bytes are kept, including those after it.
    row("name ends at first zero", 10, "41420043444500464700", "deviceName", QStringLiteral("AB"));
    row("name empty", 10, "00414243444546474849", "deviceName", QString());
    row("name UTF-8", 10, "E6B8A9E5BAA600000000", "deviceName", QStringLiteral("\u6E29\u5EA6"));
    // Bytes that are not valid text, and control characters, appear as a \xNN escape in the text.
    // Bytes that are not UTF-8 but read as GBK are shown as GBK.
    row("name invalid UTF-8 shows the byte", 10, "41FF4200000000000000", "deviceName", QStringLiteral("A\\xFFB"));
    row("name GBK", 10, "B1C3D5BE000000000000", "deviceName", QStringLiteral("\u6CF5\u7AD9"));
    row("name with a control character", 10, "41074200000000000000", "deviceName", QStringLiteral("A\\x07B"));
    row("name bytes kept as they came", 10, "41FF4200000000000000", "nameField",
        QStringLiteral("41FF4200000000000000"));
    row("name bytes after the first zero kept", 10, "41420043444500464700", "nameField",
        QStringLiteral("41420043444500464700"));
    row("name GBK bytes kept", 10, "B1C3D5BEBFD8D6C6C6F7", "nameField", QStringLiteral("B1C3D5BEBFD8D6C6C6F7"));
    // Only bit 0 of the IP type byte counts: FE reads 0 and FF reads 1.
    row("IP type bit 0 only, FE", 20, "FE", "ipType", QStringLiteral("0"));
    row("IP type bit 0 only, FF", 20, "FF", "ipType", QStringLiteral("1"));
    // Work mode keeps bits 0-1: 07 reads 3 and FC reads 0.
    row("work mode bits 0-1, 07", 21, "07", "workMode", QStringLiteral("3"));
    row("work mode bits 0-1, FC", 21, "FC", "workMode", QStringLiteral("0"));
    row("work mode TCP Client", 21, "01", "workMode", QStringLiteral("1"));
    // Addresses are stored last octet first: bytes 01 01 A8 C0 reverse to C0.A8.01.01, which is
    // 192.168.1.1.
    row("subnet mask", 22, "00FFFFFF", "subnetMask", QStringLiteral("255.255.255.0"));
    row("gateway", 26, "0101A8C0", "gateway", QStringLiteral("192.168.1.1"));
    row("local IP last octet first", 30, "0A01A8C0", "localIp", QStringLiteral("192.168.1.10"));
    row("local IP zero", 30, "00000000", "localIp", QStringLiteral("0.0.0.0"));
    row("remote IP", 36, "FE01A8C0", "remoteIp", QStringLiteral("192.168.1.254"));
    // Ports are little-endian: D2 04 is 0x04D2 = 1234. A local port of 0 sets randomPort; a remote
    // port of 0 does not.
    row("local port 0", 34, "0000", "localPort", QStringLiteral("0"));
    row("local port 0 is random", 34, "0000", "randomPort", QStringLiteral("true"));
    row("local port 1234", 34, "D204", "localPort", QStringLiteral("1234"));
    row("local port 1234 is fixed", 34, "D204", "randomPort", QStringLiteral("false"));
    row("local port 65535", 34, "FFFF", "localPort", QStringLiteral("65535"));
    row("remote port 0", 40, "0000", "remotePort", QStringLiteral("0"));
    row("remote port 0 is not random", 40, "0000", "randomPort", QStringLiteral("false"));
    row("remote port 1234", 40, "D204", "remotePort", QStringLiteral("1234"));
    // Baud is three little-endian bytes: 80 25 00 is 0x002580 = 9600, and FF FF FF reaches the
    // 24-bit maximum 16777215.
    row("baud 9600", 42, "802500", "baudRate", QStringLiteral("9600"));
    row("baud 115200", 42, "00C201", "baudRate", QStringLiteral("115200"));
    row("baud 24 bits", 42, "FFFFFF", "baudRate", QStringLiteral("16777215"));
    row("baud 0", 42, "000000", "baudRate", QStringLiteral("0"));
    row("line format byte kept as reported", 45, "C1", "reportedLineFormat", QStringLiteral("C1"));
    // Only bit 0 of the Modbus byte counts: FE reads 0 and 03 reads 1.
    row("Modbus on", 48, "01", "modbusConvert", QStringLiteral("1"));
    row("Modbus bit 0 only, FE", 48, "FE", "modbusConvert", QStringLiteral("0"));
    row("Modbus bit 0 only, 03", 48, "03", "modbusConvert", QStringLiteral("1"));
}

void TestReplyFrame::fields()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QByteArray frame = plainReply;
    // Replacing exactly bytes.size() bytes keeps the length unchanged, unless a row's bytes run
    // past the end; the size check below catches that case.
    frame.replace(offset, bytes.size(), bytes);
    QCOMPARE(frame.size(), FrameSize);
    QCOMPARE(fieldText(decodeDeviceReply(frame, SourceIp), field), expected);
}

void TestReplyFrame::lineFormat_data()
{
    // Bits 0-1 give the data bits (2 means 7, 3 means 8, and 0 or 1 count as 8) and bit 2 gives
    // the stop bits. Bit 3 enables parity, with bits 4-5 choosing odd (00), even (01) or none (10,
    // 11). For example, 0x1A = 0001 1010 gives 7 bits, one stop bit and even parity.
    QTest::addColumn<quint8>("format");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("parity");

    QTest::newRow("03 8N1") << quint8(0x03) << 1 << 0 << 0;
    QTest::newRow("1A 7E1") << quint8(0x1A) << 0 << 0 << 2;
    QTest::newRow("0F 8O2") << quint8(0x0F) << 1 << 1 << 1;
    QTest::newRow("02 7N1") << quint8(0x02) << 0 << 0 << 0;
    QTest::newRow("2B stick parity is none") << quint8(0x2B) << 1 << 0 << 0;
    QTest::newRow("38 parity bits all set is none") << quint8(0x38) << 1 << 0 << 0;
    QTest::newRow("00 5 data bits count as 8") << quint8(0x00) << 1 << 0 << 0;
    QTest::newRow("01 6 data bits count as 8") << quint8(0x01) << 1 << 0 << 0;
    QTest::newRow("C3 bits 6-7 ignored") << quint8(0xC3) << 1 << 0 << 0;
    QTest::newRow("1E 7E2") << quint8(0x1E) << 0 << 1 << 2;
}

void TestReplyFrame::lineFormat()
{
    QFETCH(quint8, format);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(int, parity);
    QByteArray frame = plainReply;
    // Offset 45 is the line-format byte; every other byte stays as in the fixture.
    frame[45] = char(format);
    const DeviceRecord record = decodeDeviceReply(frame, SourceIp);
    QCOMPARE(record.dataBits, dataBits);
    QCOMPARE(record.stopBits, stopBits);
    QCOMPARE(record.parity, parity);
}

void TestReplyFrame::unusedBytesAreIgnored()
{
    QByteArray frame = plainReply;
    // Bytes 8-9 lie between the version and the name, and 46, 47 and 49-51 lie around the Modbus
    // byte. Changing them, or the filler, must leave the decoded record unchanged.
    for (const int offset : {8, 9, 46, 47, 49, 50, 51})
        frame[offset] = char(0xA5);
    for (int i = FillerOffset; i < FrameSize; ++i)
        frame[i] = char(i);
    QCOMPARE(decodeDeviceReply(frame, SourceIp), factoryModule());
}

void TestReplyFrame::shortFrameReadsAsZeroPadded()
{
    // An eight-byte input holds only the MAC and the version. Every missing byte reads as zero, so
    // the local port is 0 and therefore counts as random.
    const DeviceRecord record = decodeDeviceReply(QByteArray::fromHex("0102030405061203"), SourceIp);
    QCOMPARE(record.macAddress, QStringLiteral("010203040506"));
    QCOMPARE(record.version, QStringLiteral("1.2.0.3"));
    QCOMPARE(record.deviceName, QString());
    QCOMPARE(record.localIp, QStringLiteral("0.0.0.0"));
    QCOMPARE(record.localPort, QStringLiteral("0"));
    QVERIFY(record.randomPort);
    QCOMPARE(record.baudRate, QStringLiteral("0"));
}

// A list's row reads a module's MAC, version and name alone: the same texts as the whole decode, for any frame
// (names that are not UTF-8 among them) and for a short one.
void TestReplyFrame::identityReadsAsTheWholeDecode()
{
    // A fixed seed makes the 500 random frames the same in every run, so any failure can be
    // reproduced.
    QRandomGenerator random(20261212);
    QList<QByteArray> frames {plainReply, QByteArray::fromHex("0102030405061203")};
    for (int i = 0; i < 500; ++i)
        frames << randomReplyFrame(random);
    for (const QByteArray &frame : frames) {
        const DeviceRecord whole = decodeDeviceReply(frame, SourceIp);
        QCOMPARE(decodeReplyIdentity(frame, ReplyIdentity::MacAddress), whole.macAddress);
        QCOMPARE(decodeReplyIdentity(frame, ReplyIdentity::Version), whole.version);
        QCOMPARE(decodeReplyIdentity(frame, ReplyIdentity::DeviceName), whole.deviceName);
    }
}

void TestReplyFrame::layoutMatchesFixture()
{
    // Laying out the factory module must reproduce the fixture byte for byte, which includes the
    // stored checksum, since the fixture is accepted as a reply.
    QCOMPARE(layoutDeviceReply(factoryModule()).toHex(), plainReply.toHex());
}

void TestReplyFrame::layoutRoundTrip()
{
    QRandomGenerator random(7311);
    for (int round = 0; round < 500; ++round) {
        DeviceRecord record = randomRecord(random);
        record.sourceIp = SourceIp;
        const QByteArray frame = layoutDeviceReply(record);
        QCOMPARE(frame.size(), FrameSize);
        // The laid-out frame must pass the acceptance check, so layoutDeviceReply stores a valid
        // checksum and only values a module can report.
        QVERIFY(isDeviceReply(frame));
        // Everything from FillerOffset to the end is zero in a laid-out frame.
        QCOMPARE(frame.mid(FillerOffset), QByteArray(FillerSize, '\0'));
        // What the module reported comes with the record: the name bytes (generated names are UTF-8 and fit)
        // and the line-format byte as laid out.
        DeviceRecord expected = record;
        expected.nameField = record.deviceName.toUtf8().leftJustified(10, '\0');
        // The layout derives byte 45 from dataBits, stopBits and parity, so the expected raw byte
        // is taken from the frame itself.
        expected.reportedLineFormat = quint8(frame.at(45));
        const DeviceRecord decoded = decodeDeviceReply(frame, SourceIp);
        QCOMPARE(decoded, expected);
        QVERIFY(decoded == expected);
    }
}

void TestReplyFrame::acceptance_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("accepted");

    // Only the marker changes, and the checksum is stored again afterwards, so the marker alone
    // decides whether the frame is accepted.
    const auto withMarker = [this](const QByteArray &marker) {
        QByteArray frame = plainReply;
        frame.replace(MarkerOffset, MarkerSize, marker);
        storeFrameChecksum(frame);
        return frame;
    };
    QByteArray badChecksum = plainReply;
    // Flipping one bit without storing the checksum again leaves an otherwise genuine reply with a
    // wrong checksum.
    badChecksum[ChecksumOffset] = char(badChecksum[ChecksumOffset] ^ 0x40);

    QTest::newRow("reply") << plainReply << true;
    QTest::newRow("configuration marker 1111") << withMarker("1111") << false;
    QTest::newRow("almost the marker, 1110") << withMarker("1110") << true;
    QTest::newRow("wrong checksum") << badChecksum << false;
    // One byte short of a frame is refused, whatever its contents.
    QTest::newRow("63 bytes") << plainReply.left(FrameSize - 1) << false;

    // What no module reports, with a valid checksum: noise that passed it by chance.
    const auto withByte = [this](int offset, quint8 value) {
        // Each of these frames carries a valid checksum, so a rejection here comes from the value
        // check alone. The decoder masks these bytes (an IP type of FE decodes as 0), but
        // acceptance refuses the whole byte.
        QByteArray frame = plainReply;
        frame[offset] = char(value);
        storeFrameChecksum(frame);
        return frame;
    };
    QTest::newRow("group MAC 01...") << withByte(MacOffset, 0x01) << false;
    QTest::newRow("broadcast MAC FF...") << withByte(MacOffset, 0xFF) << false;
    QTest::newRow("IP type 2") << withByte(IpTypeOffset, 0x02) << false;
    QTest::newRow("IP type FE") << withByte(IpTypeOffset, 0xFE) << false;
    QTest::newRow("work mode 4") << withByte(WorkModeOffset, 0x04) << false;
    QTest::newRow("work mode 80") << withByte(WorkModeOffset, 0x80) << false;
    QTest::newRow("Modbus conversion 2") << withByte(ModbusOffset, 0x02) << false;

    // Whatever a module can report is taken, every other byte as it comes.
    QByteArray highest = plainReply;
    highest[MacOffset] = char(0xFE); // a locally administered address
    highest[IpTypeOffset] = char(0x01);
    highest[WorkModeOffset] = char(0x03);
    highest[ModbusOffset] = char(0x01);
    // Bytes the acceptance check does not limit are all set to FF: the version, the unused bytes
    // 8-9, 46-47 and 49, and the line format.
    for (const int offset : {VersionOffset, VersionOffset + 1, 8, 9, LineFormatOffset, 46, 47, 49})
        highest[offset] = char(0xFF);
    for (int i = 0; i < NameSize; ++i)
        highest[NameOffset + i] = char(0xFF);
    storeFrameChecksum(highest);
    QTest::newRow("every setting at its highest") << highest << true;
    // An all-zero frame with its checksum stored is accepted, since every checked byte is within
    // range.
    QByteArray zeros(FrameSize, '\0');
    storeFrameChecksum(zeros);
    QTest::newRow("zeros with their checksum") << zeros << true;
}

// A million random 64-byte frames, as random datagrams decrypt (the cipher is a bijection, so a random datagram
// decrypts to a random frame): about one in 65,536 has a valid checksum, and none of those is taken for a reply.
void TestReplyFrame::noiseIsNotAReply()
{
    constexpr int Frames = 1000000;
    QRandomGenerator random(20261211);
    QByteArray frame(FrameSize, '\0');
    int validChecksums = 0;
    int replies = 0;
    for (int i = 0; i < Frames; ++i) {
        // fillRange writes FrameSize/4 words of 32 bits each, which overwrites the whole frame in
        // each round.
        random.fillRange(reinterpret_cast<quint32 *>(frame.data()), FrameSize / int(sizeof(quint32)));
        if (hasValidFrameChecksum(frame))
            ++validChecksums;
        if (isDeviceReply(frame))
            ++replies;
    }
    // The draw must hold checksum-valid frames, or it would prove nothing: with this seed it holds a dozen or so.
    QVERIFY2(validChecksums >= 5, qPrintable(QStringLiteral("only %1 checksum-valid frames").arg(validChecksums)));
    // Not one of the frames that passed the checksum by chance may be taken for a reply.
    QCOMPARE(replies, 0);
}

void TestReplyFrame::acceptance()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, accepted);
    QCOMPARE(isDeviceReply(frame), accepted);
}

// Builds main() with a QCoreApplication and no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestReplyFrame)
#include "tst_replyframe.moc"
