/*
 * Tests the JSON form of a device record: how moduleToJson writes it, how moduleFromJson reads it
 * over a base record, and how setModuleField applies one key given as text. Most cases build a
 * record with sendableModule, or decode one with fromReply from a reply frame whose line-format
 * byte and name bytes are overwritten. Each record goes through JSON and back, and the result is
 * checked with layoutConfigFrame: the name bytes and the line-format byte the frame would carry
 * must be right. Refusal cases check that the error text names the key and what it accepts, and
 * that the output record is left as it was.
 */
#include "devicename.h"
#include "devicerecordprinting.h"
#include "factorydefaults.h"
#include "frameconstants.h"
#include "framelayout.h"
#include "moduleenums.h"
#include "modulejson.h"
#include "replyframe.h"

#include <QJsonDocument>
#include <QMetaEnum>
#include <QtTest>

// The JSON form of a module that kestrel-sim's state file and kestrelctl share: the documented keys and values,
// names kept byte for byte, and every refusal naming its key.
class TestModuleJson : public QObject
{
    Q_OBJECT

private slots:
    // Each _data slot fills a table that QtTest runs through the slot of the same name, once per
    // row.
    void writesTheDocumentedForm_data();
    void writesTheDocumentedForm();
    void readsBackWhatItWrites_data();
    void readsBackWhatItWrites();
    void nameBytesTravelBesideTheNameWhenTheTextCannotCarryThem_data();
    void nameBytesTravelBesideTheNameWhenTheTextCannotCarryThem();
    void editedNameIsEncodedLikeTheBytesItReplaces_data();
    void editedNameIsEncodedLikeTheBytesItReplaces();
    void keysLeftOutKeepTheBase();
    void refusalsNameTheKeyAndWhatItTakes_data();
    void refusalsNameTheKeyAndWhatItTakes();
    void everySettingHasOneValueThatReadsBack();
    void fieldAssignmentsTakeTheJsonValuesAsText_data();
    void fieldAssignmentsTakeTheJsonValuesAsText();
    void fieldAssignmentRefusals_data();
    void fieldAssignmentRefusals();
    void modulesOwnLineFormatSurvivesUntilALineSettingChanges();
    void everyLineFormatByteSurvivesAFile();
    void oldLineFormatFilesStillLoad_data();
    void oldLineFormatFilesStillLoad();
    void reportedValuesSurviveAFile();
    void settableKeysLeaveIdentityAlone();
    void lineEndAfterAValueIsRefused();

private:
    static DeviceRecord sendableModule();
    static DeviceRecord fromReply(const DeviceRecord &module, int lineFormat, const QByteArray &nameField);
    static QByteArray compact(const QJsonObject &object);
};

namespace {

// Decodes the hex and pads it with zero bytes up to NameSize. leftJustified only pads and never
// truncates here, so a longer input would stay longer.
QByteArray nameBytes(const char *hex)
{
    return QByteArray::fromHex(hex).leftJustified(NameSize, '\0');
}

} // namespace

// Factory defaults plus the identity fields a reply would carry. nameField is set beside
// deviceName so the two agree, as they would in a decoded reply. sourceIp stays unset, so this
// record's JSON has no "source-ip" key.
DeviceRecord TestModuleJson::sendableModule()
{
    DeviceRecord module = factoryDefaultRecord();
    module.macAddress = QStringLiteral("02004B530001");
    module.version = QStringLiteral("1.0.0.1");
    module.deviceName = QStringLiteral("SIM-1");
    module.nameField = nameBytes("53494D2D31");
    return module;
}

// The record a reply with this line-format byte and these name bytes decodes to.
DeviceRecord TestModuleJson::fromReply(const DeviceRecord &module, int lineFormat, const QByteArray &nameField)
{
    // The reply is laid out from the record first, so that only the two patched regions differ
    // from the record's own encoding.
    QByteArray frame = layoutDeviceReply(module);
    frame[LineFormatOffset] = char(lineFormat);
    // replace with equal lengths keeps the frame size. nameField must be exactly NameSize bytes,
    // which nameBytes ensures.
    frame.replace(NameOffset, NameSize, nameField);
    // The address becomes the decoded record's sourceIp, as if the reply had been seen on the
    // network.
    return decodeDeviceReply(frame, QStringLiteral("10.231.0.7"));
}

QByteArray TestModuleJson::compact(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, so the expected strings below list keys alphabetically
    // rather than in record order.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void TestModuleJson::writesTheDocumentedForm_data()
{
    QTest::addColumn<DeviceRecord>("record");
    QTest::addColumn<QByteArray>("json");

    // Ports and the baud rate come out as JSON numbers, and enum settings as lower-case words. No
    // "source-ip" key appears because sourceIp is empty.
    QTest::newRow("factory defaults") << sendableModule()
                                      << QByteArray(
                                             "{\"baud\":9600,\"data-bits\":8,\"gateway\":\"192.168.1.1\","
                                             "\"ip\":\"192.168.1.10\",\"ip-type\":\"static\",\"local-port\":1234,"
                                             "\"mac\":\"02004B530001\",\"mask\":\"255.255.255.0\","
                                             "\"modbus\":\"off\",\"mode\":\"udp\",\"name\":\"SIM-1\","
                                             "\"parity\":\"none\",\"remote-ip\":\"192.168.1.254\","
                                             "\"remote-port\":1234,\"stop-bits\":1,\"version\":\"1.0.0.1\"}");

    DeviceRecord other = sendableModule();
    other.workMode = Module::TcpServer;
    other.ipType = Module::Dhcp;
    // localPort "0" together with randomPort true is written as the string "random" rather than
    // the number 0.
    other.localPort = QStringLiteral("0");
    other.randomPort = true;
    other.remotePort = QStringLiteral("502");
    other.baudRate = QStringLiteral("115200");
    other.parity = Module::EvenParity;
    other.dataBits = Module::SevenDataBits;
    other.stopBits = Module::TwoStopBits;
    other.modbusConvert = Module::ModbusOn;
    // With sourceIp set, "source-ip" appears in the output, sorted between "remote-port" and
    // "stop-bits".
    other.sourceIp = QStringLiteral("10.231.0.7");
    QTest::newRow("every setting changed, seen on the network")
        << other
        << QByteArray("{\"baud\":115200,\"data-bits\":7,\"gateway\":\"192.168.1.1\",\"ip\":\"192.168.1.10\","
                      "\"ip-type\":\"dhcp\",\"local-port\":\"random\",\"mac\":\"02004B530001\","
                      "\"mask\":\"255.255.255.0\",\"modbus\":\"on\",\"mode\":\"tcp-server\",\"name\":\"SIM-1\","
                      "\"parity\":\"even\",\"remote-ip\":\"192.168.1.254\",\"remote-port\":502,"
                      "\"source-ip\":\"10.231.0.7\",\"stop-bits\":2,\"version\":\"1.0.0.1\"}");

    // What a module reports is written as it is, even where a configuration frame could not carry it back.
    DeviceRecord odd = sendableModule();
    // 50 baud and remote port 0 fall outside the ranges that moduleFromJson accepts for a send
    // (100 to 2000000, and 1 to 65535), yet they are still written as they are.
    odd.baudRate = QStringLiteral("50");
    odd.remotePort = QStringLiteral("0");
    odd.workMode = Module::UdpServer;
    odd.parity = Module::OddParity;
    QTest::newRow("out-of-range values a module reported")
        << odd
        << QByteArray("{\"baud\":50,\"data-bits\":8,\"gateway\":\"192.168.1.1\",\"ip\":\"192.168.1.10\","
                      "\"ip-type\":\"static\",\"local-port\":1234,\"mac\":\"02004B530001\",\"mask\":\"255.255.255.0\","
                      "\"modbus\":\"off\",\"mode\":\"udp-server\",\"name\":\"SIM-1\",\"parity\":\"odd\","
                      "\"remote-ip\":\"192.168.1.254\",\"remote-port\":0,\"stop-bits\":1,\"version\":\"1.0.0.1\"}");
}

void TestModuleJson::writesTheDocumentedForm()
{
    QFETCH(DeviceRecord, record);
    QFETCH(QByteArray, json);
    // Byte-for-byte comparison, so key order, number formatting and the absence of spaces all
    // matter.
    QCOMPARE(compact(moduleToJson(record)), json);
}

void TestModuleJson::readsBackWhatItWrites_data()
{
    QTest::addColumn<DeviceRecord>("record");

    // This row and the next are built directly. The remaining rows are decoded from replies, so
    // their name bytes need not be plain text.
    QTest::newRow("factory defaults") << sendableModule();
    DeviceRecord changed = sendableModule();
    changed.workMode = Module::TcpClient;
    changed.ipType = Module::Dhcp;
    changed.localIp = QStringLiteral("10.0.0.200");
    changed.subnetMask = QStringLiteral("255.0.0.0");
    changed.gateway = QStringLiteral("10.0.0.1");
    changed.remoteIp = QStringLiteral("10.0.0.9");
    changed.localPort = QStringLiteral("0");
    changed.randomPort = true;
    changed.remotePort = QStringLiteral("65535");
    // 2000000 is the top of the accepted baud range, and 65535 the top of the port range.
    changed.baudRate = QStringLiteral("2000000");
    changed.parity = Module::OddParity;
    changed.dataBits = Module::SevenDataBits;
    changed.stopBits = Module::TwoStopBits;
    changed.modbusConvert = Module::ModbusOn;
    changed.version = QStringLiteral("15.0.10.3");
    QTest::newRow("every setting changed") << changed;

    const DeviceRecord base = sendableModule();
    // Every reply row uses line format 0x03, which by the bit layout checked further down is 8
    // data bits, no parity and 1 stop bit.
    QTest::newRow("GBK name") << fromReply(base, 0x03, nameBytes("B1C3D5BE31"));
    QTest::newRow("UTF-8 name of 10 bytes") << fromReply(base, 0x03, nameBytes("E6B3B5E7AB99E6B3B531"));
    QTest::newRow("bytes after a zero") << fromReply(base, 0x03, nameBytes("4142005859"));
    // Ten bytes with no zero, whose last byte starts a multi-byte sequence that is cut off at the
    // end of the field.
    QTest::newRow("character cut at byte 10") << fromReply(base, 0x03, nameBytes("414243444546474849E6"));
    QTest::newRow("control character") << fromReply(base, 0x03, nameBytes("41014243"));
    // All-zero name field.
    QTest::newRow("empty name") << fromReply(base, 0x03, nameBytes(""));
}

void TestModuleJson::readsBackWhatItWrites()
{
    QFETCH(DeviceRecord, record);
    const QJsonObject json = moduleToJson(record);

    // Over a base that knows nothing of the module, as a state file is read.
    DeviceRecord base = factoryDefaultRecord();
    // Only sourceIp and reportedLineFormat are carried over from the record. Every other field
    // that matches afterwards therefore came from the JSON.
    base.sourceIp = record.sourceIp;
    base.reportedLineFormat = record.reportedLineFormat;
    DeviceRecord read;
    QString error;
    QVERIFY2(moduleFromJson(json, base, &read, &error), qPrintable(error));
    // Whole-record equality, so nameField must be restored exactly, including any bytes after a
    // zero.
    QCOMPARE(read, record);
    // And the frame it makes carries the same name bytes.
    QCOMPARE(layoutConfigFrame(read, QByteArray()).mid(NameOffset, NameSize),
             layoutConfigFrame(record, QByteArray()).mid(NameOffset, NameSize));
}

void TestModuleJson::nameBytesTravelBesideTheNameWhenTheTextCannotCarryThem_data()
{
    QTest::addColumn<QByteArray>("nameField");
    QTest::addColumn<QString>("name");
    // Rows expecting no "name-hex" key leave this column as a null QString.
    QTest::addColumn<QString>("nameHex"); // empty: not written

    QTest::newRow("ASCII") << nameBytes("50756D702D31") << "Pump-1" << QString();
    QTest::newRow("UTF-8") << nameBytes("4772C3B6C39F65") << QStringLiteral("Größe") << QString();
    QTest::newRow("GBK") << nameBytes("B1C3D5BE31") << QStringLiteral("泵站1") << "B1C3D5BE310000000000";
    QTest::newRow("bytes after a zero") << nameBytes("4142005859") << "AB"
                                        << "41420058590000000000";
    QTest::newRow("10 bytes, no zero") << nameBytes("30313233343536373839") << "0123456789" << QString();
}

void TestModuleJson::nameBytesTravelBesideTheNameWhenTheTextCannotCarryThem()
{
    QFETCH(QByteArray, nameField);
    QFETCH(QString, name);
    QFETCH(QString, nameHex);

    const QJsonObject json = moduleToJson(fromReply(sendableModule(), 0x03, nameField));
    // "name" holds the display form of the bytes, cut at the first zero byte in the "bytes after a
    // zero" row.
    QCOMPARE(json.value(QLatin1String("name")).toString(), name);
    // The key must be present exactly when the row expects a hex form. An absent key then reads as
    // an empty string, so the next comparison also holds.
    QCOMPARE(json.contains(QLatin1String("name-hex")), !nameHex.isEmpty());
    // When written, the hex covers the whole padded field in upper case, zero bytes included.
    QCOMPARE(json.value(QLatin1String("name-hex")).toString(), nameHex);
}

void TestModuleJson::editedNameIsEncodedLikeTheBytesItReplaces_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("baseNameField");
    QTest::addColumn<QByteArray>("nameField");

    // Used as the base name field in rows where the base's own bytes are not the point.
    const QByteArray utf8Base = nameBytes("53494D2D31");
    QTest::newRow("new name over UTF-8 bytes")
        << QByteArray("{\"name\": \"泵站2\"}") << utf8Base << nameBytes("E6B3B5E7AB9932");
    // The base's bytes are in another encoding, so the edited name is encoded the same way and
    // only its last character's bytes differ.
    QTest::newRow("new name over GBK bytes of the base")
        << QByteArray("{\"name\": \"泵站2\"}") << nameBytes("B1C3D5BE31") << nameBytes("B1C3D5BE32");
    // A "name-hex" that no longer matches the edited "name" is not taken as the bytes. Instead,
    // its encoding decides how the new name is encoded.
    QTest::newRow("new name beside stale GBK name-hex")
        << QByteArray("{\"name\": \"泵站2\", \"name-hex\": \"B1C3D5BE310000000000\"}") << utf8Base
        << nameBytes("B1C3D5BE32");
    // When "name" is still the display form of "name-hex", the hex bytes win, so bytes after a
    // zero survive.
    QTest::newRow("name still showing its name-hex")
        << QByteArray("{\"name\": \"AB\", \"name-hex\": \"41420058590000000000\"}") << utf8Base
        << nameBytes("4142005859");
    // Only "name-hex" is given, so its two bytes become the field, padded with zeros.
    QTest::newRow("name-hex alone") << QByteArray("{\"name-hex\": \"B1C3\"}") << utf8Base << nameBytes("B1C3");
    // What a file a module never sent holds (kestrel-sim's state) is cut; a name to be sent is refused instead.
    QTest::newRow("name cut at 10 bytes, not inside a character")
        << QByteArray("{\"name\": \"ABCDEFGH泵\"}") << utf8Base << nameBytes("4142434445464748");
    // The name equals the display form of the base's bytes, so the base's full field is kept.
    QTest::newRow("unchanged name keeps the base's bytes after a zero")
        << QByteArray("{\"name\": \"AB\"}") << nameBytes("4142005859") << nameBytes("4142005859");
}

void TestModuleJson::editedNameIsEncodedLikeTheBytesItReplaces()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, baseNameField);
    QFETCH(QByteArray, nameField);

    // Each base is decoded from a reply, so it carries the row's name bytes exactly as a module
    // would report them.
    const DeviceRecord base = fromReply(sendableModule(), 0x03, baseNameField);
    DeviceRecord read;
    QString error;
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // Missing "name" yields an empty string here, as in the "name-hex alone" row.
    const QString name = object.value(QStringLiteral("name")).toString();
    // encodedDeviceNameSize is asked how many bytes the name takes, encoded like the base's bytes.
    // An empty optional counts as 0, i.e. not cut. Only the "ABCDEFGH泵" row exceeds NameSize.
    const bool cut = encodedDeviceNameSize(name, baseNameField).value_or(0) > NameSize;
    if (cut) {
        // With the four-argument call, moduleFromJson refuses a name too long for the field and
        // reports its byte count, here 11.
        QVERIFY(!moduleFromJson(object, base, &read, &error));
        QVERIFY2(
            error.contains(QStringLiteral("takes %1 bytes; the module holds 10").arg(*encodedDeviceNameSize(name))),
            qPrintable(error));
    }
    // Rows that fit must pass with checking limited to changed fields. The cut row passes only
    // with SendCheck::None, which lets the name be cut instead of refused.
    QVERIFY2(moduleFromJson(object, base, &read, &error, cut ? SendCheck::None : SendCheck::ChangedFields),
             qPrintable(error));
    QCOMPARE(read.nameField.toHex(' '), nameField.toHex(' '));
    // deviceName is derived from the stored bytes, not copied from the JSON text. For the cut row
    // that means the 8-byte prefix.
    QCOMPARE(read.deviceName, displayDeviceName(nameField));
    // The configuration frame carries exactly the stored bytes, so what is sent matches nameField.
    QCOMPARE(layoutConfigFrame(read, QByteArray()).mid(NameOffset, NameSize).toHex(' '), nameField.toHex(' '));
}

void TestModuleJson::keysLeftOutKeepTheBase()
{
    // The base gets a line format of 0x1A, a non-default baud and mode, and name bytes from a
    // reply. Each of these must survive an empty object untouched.
    DeviceRecord base = fromReply(sendableModule(), 0x1A, nameBytes("B1C3D5BE31"));
    base.baudRate = QStringLiteral("4800");
    base.workMode = Module::UdpServer;
    DeviceRecord read;
    QString error;
    // An empty object changes nothing: every field of read comes from the base.
    QVERIFY2(moduleFromJson(QJsonObject(), base, &read, &error), qPrintable(error));
    QCOMPARE(read, base);

    QVERIFY2(moduleFromJson(QJsonDocument::fromJson("{\"remote-port\": 502}").object(), base, &read, &error),
             qPrintable(error));
    DeviceRecord expected = base;
    // A single key changes only its own field. The comparison is on the whole record, so anything
    // else moved would fail.
    expected.remotePort = QStringLiteral("502");
    QCOMPARE(read, expected);
}

void TestModuleJson::refusalsNameTheKeyAndWhatItTakes_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("fragments");

    // Each row's fragments must all appear in the error, so a row can check either the whole
    // message or just the key and the offending value.
    const auto row = [](const char *name, const char *json, const QStringList &fragments) {
        QTest::newRow(name) << QByteArray(json) << fragments;
    };
    row("unknown key", "{\"baudRate\": 9600}", {"unknown key \"baudRate\"", "baud"});
    // A number given as a JSON string is refused. Types are not coerced, and the message quotes
    // the value as given.
    row("number as text", "{\"baud\": \"9600\"}",
        {"\"baud\": expected a whole number from 100 to 2000000, got \"9600\""});
    // 16777216 is 2 to the 24th power. It is refused by the stated range even though it is outside
    // 24 bits.
    row("baud beyond 24 bits", "{\"baud\": 16777216}", {"\"baud\"", "from 100 to 2000000", "got 16777216"});
    row("baud below the range", "{\"baud\": 99}", {"\"baud\"", "got 99"});
    row("baud with a fraction", "{\"baud\": 9600.5}", {"\"baud\"", "9600.5"});
    row("local port beyond 16 bits", "{\"local-port\": 99999}",
        {"\"local-port\": expected a whole number from 1 to 65535 or \"random\", got 99999"});
    // The base is in mode "udp", and the message points to "random" and to the one mode that
    // allows it.
    row("local port 0 in mode UDP", "{\"local-port\": 0}", {"\"local-port\"", "\"random\"", "\"tcp-client\" only"});
    row("random in mode UDP", "{\"local-port\": \"random\"}", {"\"local-port\"", "the mode is \"udp\""});
    row("remote port 0", "{\"remote-port\": 0}", {"\"remote-port\"", "from 1 to 65535", "got 0"});
    row("remote port random", "{\"remote-port\": \"random\"}", {"\"remote-port\"", "got \"random\""});
    row("unknown mode", "{\"mode\": \"tcp\"}",
        {"\"mode\": expected \"udp\", \"tcp-client\", \"udp-server\" or \"tcp-server\", got \"tcp\""});
    row("mode as its index", "{\"mode\": 3}", {"\"mode\"", "got 3"});
    row("ip type as a number", "{\"ip-type\": 1}", {"\"ip-type\": expected \"static\" or \"dhcp\", got 1"});
    row("unknown parity", "{\"parity\": \"stick\"}",
        {"\"parity\": expected \"none\", \"odd\", \"even\", \"mark\" or \"space\", got \"stick\""});
    row("4 data bits", "{\"data-bits\": 4}", {"\"data-bits\": expected 5, 6, 7 or 8, got 4"});
    row("line format beyond 6 bits", "{\"line-format\": 64}", {"\"line-format\"", "from 0 to 63", "got 64"});
    // By the bit layout checked further down, line format 3 means 8 data bits, so giving 7 in the
    // same object is a contradiction.
    row("line format that the data bits contradict", "{\"line-format\": 3, \"data-bits\": 7}",
        {"\"line-format\" 3 does not say what \"data-bits\" 7 says"});
    row("data bits as text", "{\"data-bits\": \"8\"}", {"\"data-bits\"", "got \"8\""});
    row("one and a half stop bits", "{\"stop-bits\": 1.5}", {"\"stop-bits\": expected 1 or 2, got 1.5"});
    row("modbus as a boolean", "{\"modbus\": true}", {"\"modbus\": expected \"off\" or \"on\", got true"});
    row("address of three parts", "{\"ip\": \"192.168.1\"}", {"\"ip\": expected an IPv4 address"});
    // A trailing blank makes the address invalid. Surrounding whitespace is never trimmed.
    row("address with a blank", "{\"mask\": \"255.255.255.0 \"}", {"\"mask\""});
    // Only ASCII digits are accepted in addresses.
    row("address in Arabic-Indic digits", "{\"gateway\": \"١٩٢.168.1.1\"}", {"\"gateway\""});
    row("address as a list", "{\"remote-ip\": [192, 168, 1, 1]}", {"\"remote-ip\"", "got an array"});
    row("MAC with separators", "{\"mac\": \"02:00:4B:53:00:01\"}", {"\"mac\": expected 12 hexadecimal digits"});
    // The last part is 2 to the 32nd power plus 1, which would be 1 if cut to 32 bits. It must be
    // refused, not wrapped.
    row("version part beyond 32 bits", "{\"version\": \"1.0.0.4294967297\"}",
        {"\"version\": expected four numbers from 0 to 15"});
    row("version part beyond a nibble", "{\"version\": \"1.0.16.0\"}", {"\"version\""});
    // Five hex digits make an odd count and cannot form whole bytes.
    row("odd name-hex", "{\"name-hex\": \"B1C3D\"}", {"\"name-hex\": expected 1 to 10 bytes"});
    row("name-hex of 11 bytes", "{\"name-hex\": \"00112233445566778899AA\"}", {"\"name-hex\""});
    row("name as a number", "{\"name\": 5}", {"\"name\"", "got 5"});
    // A NUL inside the name is refused, since the field ends at the first zero byte.
    row("name with a zero character", "{\"name\": \"A\\u0000B\"}", {"\"name\""});
    row("source address as a number", "{\"source-ip\": 5}", {"\"source-ip\""});
}

void TestModuleJson::refusalsNameTheKeyAndWhatItTakes()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, fragments);

    QJsonParseError parseError;
    const QJsonObject object = QJsonDocument::fromJson(json, &parseError).object();
    // Parsing must succeed, so the refusal comes from moduleFromJson and not from bad JSON text.
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    // Its name bytes differ from sendableModule's, so out differs from the base. That shows a
    // refusal neither fills in a partial result nor copies the base.
    const DeviceRecord untouched = fromReply(sendableModule(), 0x03, nameBytes("4142"));
    DeviceRecord out = untouched;
    QString error;
    QVERIFY(!moduleFromJson(object, sendableModule(), &out, &error));
    for (const QString &fragment : fragments)
        QVERIFY2(error.contains(fragment), qPrintable(error));
    // On refusal the output record is left exactly as the caller had it.
    QCOMPARE(out, untouched);
}

// A mode, parity and so on that no JSON value stands for could be listed but never written back.
void TestModuleJson::everySettingHasOneValueThatReadsBack()
{
    // One row per enum-valued setting: its metatype, its JSON key, and a setter and getter that go
    // through int. These are captureless lambdas, which convert to plain function pointers.
    const struct {
        QMetaEnum meta;
        const char *key;
        void (*set)(DeviceRecord &, int);
        int (*get)(const DeviceRecord &);
    } settings[] = {
        {QMetaEnum::fromType<Module::WorkMode>(), "mode",
         [](DeviceRecord &r, int v) { r.workMode = Module::WorkMode(v); },
         [](const DeviceRecord &r) { return int(r.workMode); }},
        {QMetaEnum::fromType<Module::IpType>(), "ip-type", [](DeviceRecord &r, int v) { r.ipType = Module::IpType(v); },
         [](const DeviceRecord &r) { return int(r.ipType); }},
        {QMetaEnum::fromType<Module::Parity>(), "parity", [](DeviceRecord &r, int v) { r.parity = Module::Parity(v); },
         [](const DeviceRecord &r) { return int(r.parity); }},
        {QMetaEnum::fromType<Module::DataBits>(), "data-bits",
         [](DeviceRecord &r, int v) { r.dataBits = Module::DataBits(v); },
         [](const DeviceRecord &r) { return int(r.dataBits); }},
        {QMetaEnum::fromType<Module::StopBits>(), "stop-bits",
         [](DeviceRecord &r, int v) { r.stopBits = Module::StopBits(v); },
         [](const DeviceRecord &r) { return int(r.stopBits); }},
        {QMetaEnum::fromType<Module::ModbusConvert>(), "modbus",
         [](DeviceRecord &r, int v) { r.modbusConvert = Module::ModbusConvert(v); },
         [](const DeviceRecord &r) { return int(r.modbusConvert); }},
    };
    // Walks every enumerator Qt's metaobject lists for each enum, not just those named in the
    // test.
    for (const auto &setting : settings) {
        QSet<QString> written;
        for (int i = 0; i < setting.meta.keyCount(); ++i) {
            DeviceRecord record = sendableModule();
            // Starting from sendableModule each time means only this setting differs from the
            // defaults.
            setting.set(record, setting.meta.value(i));
            const QJsonValue value = moduleToJson(record).value(QLatin1String(setting.key));
            // Neither null nor absent: every enumerator must have a JSON value.
            QVERIFY2(value.isString() || value.isDouble(), setting.meta.key(i));
            // Serialized as text so string and number values can share one set of distinct forms.
            written.insert(QString::fromUtf8(QJsonDocument(QJsonObject {{"v", value}}).toJson()));

            DeviceRecord read;
            QString error;
            // Read back as a one-key object over the defaults, and the getter must give the
            // original enumerator.
            QVERIFY2(moduleFromJson(QJsonObject {{QLatin1String(setting.key), value}}, sendableModule(), &read, &error),
                     qPrintable(error));
            QCOMPARE(setting.get(read), setting.meta.value(i));
        }
        // As many distinct written values as enumerators: no two enumerators share a JSON value.
        QCOMPARE(written.size(), setting.meta.keyCount());
    }
}

void TestModuleJson::fieldAssignmentsTakeTheJsonValuesAsText_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("written"); // the key's value in the JSON form afterwards

    // The text given is what a user would type. The expected column is the key's value in the
    // compact JSON afterwards, with quotes for strings.
    QTest::newRow("mode") << "mode"
                          << "tcp-server" << QByteArray("\"tcp-server\"");
    QTest::newRow("ip type") << "ip-type"
                             << "dhcp" << QByteArray("\"dhcp\"");
    // Leading zeros are accepted on this path and dropped when the address is written back.
    QTest::newRow("address, leading zeros") << "ip"
                                            << "192.168.001.020" << QByteArray("\"192.168.1.20\"");
    QTest::newRow("mask") << "mask"
                          << "255.255.0.0" << QByteArray("\"255.255.0.0\"");
    QTest::newRow("gateway") << "gateway"
                             << "192.168.1.254" << QByteArray("\"192.168.1.254\"");
    QTest::newRow("remote address") << "remote-ip"
                                    << "10.1.1.2" << QByteArray("\"10.1.1.2\"");
    // "random" on this path is accepted because the slot below first switches to tcp-client.
    QTest::newRow("random local port") << "local-port"
                                       << "random" << QByteArray("\"random\"");
    // A port given as text comes out as a JSON number.
    QTest::newRow("local port") << "local-port"
                                << "502" << QByteArray("502");
    QTest::newRow("remote port at the top") << "remote-port"
                                            << "65535" << QByteArray("65535");
    QTest::newRow("baud at the bottom") << "baud"
                                        << "100" << QByteArray("100");
    QTest::newRow("parity") << "parity"
                            << "even" << QByteArray("\"even\"");
    QTest::newRow("data bits") << "data-bits"
                               << "7" << QByteArray("7");
    QTest::newRow("stop bits") << "stop-bits"
                               << "2" << QByteArray("2");
    QTest::newRow("modbus") << "modbus"
                            << "on" << QByteArray("\"on\"");
    QTest::newRow("Chinese name") << "name" << QStringLiteral("泵站1") << QByteArray("\"泵站1\"");
    // The hex given is shorter than the field, so it is padded to NameSize and then written in
    // full as "name-hex".
    QTest::newRow("name bytes") << "name-hex"
                                << "B1C3D5BE31" << QByteArray("\"B1C3D5BE310000000000\"");
}

void TestModuleJson::fieldAssignmentsTakeTheJsonValuesAsText()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, written);

    DeviceRecord record = sendableModule();
    record.workMode = Module::TcpClient; // the one mode that takes "random"
    const DeviceRecord before = record;
    QString error;
    // setModuleField edits the record in place and reports through the error string on failure.
    QVERIFY2(setModuleField(&record, key, value, &error), qPrintable(error));
    const QJsonObject after = moduleToJson(record);
    // Only this key's value is compared, wrapped in a one-key object so strings and numbers print
    // as they would in the file.
    QCOMPARE(QJsonDocument(QJsonObject {{"v", after.value(key)}}).toJson(QJsonDocument::Compact),
             "{\"v\":" + written + "}");
    // Nothing else changed.
    QJsonObject rest = after;
    QJsonObject restBefore = moduleToJson(before);
    // "name" and "name-hex" are derived from the same bytes, so setting either may change both.
    // Both are left out of the comparison for every row.
    for (const QString &changed : {key, QStringLiteral("name"), QStringLiteral("name-hex")}) {
        rest.remove(changed);
        restBefore.remove(changed);
    }
    QCOMPARE(rest, restBefore);
    // randomPort must always follow localPort being "0", whichever key was set.
    QCOMPARE(record.randomPort, record.localPort == QLatin1String("0"));
}

void TestModuleJson::fieldAssignmentRefusals_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("fragment");

    // Identity keys are refused by setModuleField even though moduleFromJson accepts them in a
    // file.
    QTest::newRow("the MAC") << "mac"
                             << "02004B530002"
                             << "\"mac\" cannot be set";
    QTest::newRow("the version") << "version"
                                 << "1.0.0.2"
                                 << "\"version\" cannot be set";
    QTest::newRow("the source address") << "source-ip"
                                        << "10.0.0.1"
                                        << "\"source-ip\" cannot be set";
    QTest::newRow("an unknown key") << "speed"
                                    << "9600"
                                    << "unknown key \"speed\"";
    QTest::newRow("baud beyond 24 bits") << "baud"
                                         << "16777216"
                                         << "\"baud\": expected a whole number from 100";
    // 4294967396 is 2 to the 32nd power plus 100. Parsing it into 32 bits would wrap it to an
    // accepted 100, so the message must quote the text as given.
    QTest::newRow("baud that wraps to 100 in 32 bits") << "baud"
                                                       << "4294967396"
                                                       << "got \"4294967396\"";
    QTest::newRow("baud of 20 digits") << "baud"
                                       << "00000000000000009600"
                                       << "\"baud\"";
    // Full-width digits are not taken as a number, even though Unicode counts them as digits.
    QTest::newRow("baud in full-width digits") << "baud" << QStringLiteral("１１５２００") << "\"baud\"";
    QTest::newRow("local port beyond 16 bits") << "local-port"
                                               << "99999"
                                               << "or \"random\", got \"99999\"";
    // Five zeros are refused rather than read as port 0.
    QTest::newRow("local port 00000") << "local-port"
                                      << "00000"
                                      << "\"local-port\"";
    QTest::newRow("remote port with a sign") << "remote-port"
                                             << "+80"
                                             << "\"remote-port\"";
    // A leading blank is refused: whitespace is never trimmed.
    QTest::newRow("data bits with a blank") << "data-bits"
                                            << " 7"
                                            << "\"data-bits\": expected 5, 6, 7 or 8";
    // sendableModule is in mode "udp", so "random" is refused and the message names "tcp-client".
    QTest::newRow("random local port in mode UDP") << "local-port"
                                                   << "random"
                                                   << "for mode \"tcp-client\" only";
    QTest::newRow("remote port 0") << "remote-port"
                                   << "0"
                                   << "\"remote-port\": expected a whole number from 1 to 65535, got 0";
    QTest::newRow("mode in capitals") << "mode"
                                      << "TCP-SERVER"
                                      << "\"mode\"";
    QTest::newRow("address out of range") << "ip"
                                          << "192.168.1.256"
                                          << "\"ip\"";
    QTest::newRow("name-hex not hex") << "name-hex"
                                      << "XY"
                                      << "\"name-hex\"";
    // Eleven one-byte characters need 11 bytes. setModuleField always refuses an oversized name
    // and never cuts it.
    QTest::newRow("name of 11 bytes") << "name"
                                      << "ABCDEFGHIJK"
                                      << "\"name\": \"ABCDEFGHIJK\" takes 11 bytes; the module holds 10";
    QTest::newRow("name whose last character does not fit")
        << "name" << QStringLiteral("ABCDEFGH泵") << "takes 11 bytes; the module holds 10";
    QTest::newRow("mask with a gap") << "mask"
                                     << "255.0.255.0"
                                     << "\"mask\": \"255.0.255.0\" is not a subnet mask";
    QTest::newRow("mask ending in a one") << "mask"
                                          << "255.255.255.1"
                                          << "is not a subnet mask";
}

void TestModuleJson::fieldAssignmentRefusals()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, fragment);

    DeviceRecord record = sendableModule();
    const DeviceRecord before = record;
    QString error;
    QVERIFY(!setModuleField(&record, key, value, &error));
    QVERIFY2(error.contains(fragment), qPrintable(error));
    // A refused assignment must leave every field of the record unchanged.
    QVERIFY(record == before);
}

// A module's line format goes through JSON whole (6 data bits here); each line setting given changes only its
// own bits.
void TestModuleJson::modulesOwnLineFormatSurvivesUntilALineSettingChanges()
{
    // Line format 0x01 by the layout checked below: 5 + (0x01 & 3) = 6 data bits, bit 2 clear
    // gives 1 stop bit, and (0x01 >> 3) & 7 = 0 gives "none".
    const DeviceRecord module = fromReply(sendableModule(), 0x01, nameBytes("4142"));
    const auto sentFormat = [](const DeviceRecord &record) {
        // Reads the line-format byte the record would send, which is what the module would
        // receive.
        return quint8(layoutConfigFrame(record, QByteArray()).at(LineFormatOffset));
    };
    QCOMPARE(moduleToJson(module).value(QLatin1String("data-bits")).toInt(), 6);

    DeviceRecord read;
    QString error;
    QVERIFY2(moduleFromJson(moduleToJson(module), module, &read, &error), qPrintable(error));
    // The record's own JSON over itself sends 0x01 unchanged.
    QCOMPARE(sentFormat(read), quint8(0x01));
    QVERIFY2(moduleFromJson(QJsonDocument::fromJson("{\"baud\": 19200}").object(), module, &read, &error),
             qPrintable(error));
    // A key that is not a line setting leaves the module's line format alone.
    QCOMPARE(sentFormat(read), quint8(0x01));
    QVERIFY2(moduleFromJson(QJsonDocument::fromJson("{\"parity\": \"even\"}").object(), module, &read, &error),
             qPrintable(error));
    // Parity "even" is index 3 in the parity table below, so the byte becomes 0x01 | (3 << 3) =
    // 0x19, with the data and stop bits kept.
    QCOMPARE(sentFormat(read), quint8(0x19)); // 6E1

    DeviceRecord edited = module;
    QVERIFY2(setModuleField(&edited, QStringLiteral("baud"), QStringLiteral("19200"), &error), qPrintable(error));
    // The same holds for setModuleField: a baud edit keeps 0x01.
    QCOMPARE(sentFormat(edited), quint8(0x01));
    QVERIFY2(setModuleField(&edited, QStringLiteral("data-bits"), QStringLiteral("8"), &error), qPrintable(error));
    // 8 data bits set the low two bits to 3 and keep parity none and 1 stop bit, giving 0x03.
    QCOMPARE(sentFormat(edited), quint8(0x03)); // asked for 8 data bits, and gets them
}

// Every line-format byte the wire carries goes through a JSON file unchanged, onto a module with another format
// (a 6N1 module here), and its keys name what a UART makes of it.
void TestModuleJson::everyLineFormatByteSurvivesAFile()
{
    // The target module reports 0x01, so every format tested differs from the target's except 0x01
    // itself.
    const DeviceRecord other = fromReply(sendableModule(), 0x01, nameBytes("4142"));
    // Indexed by bits 3 to 5 of the format. Every even index reads as "none", so several bytes
    // share that name and only the whole byte tells them apart.
    const char *const parities[] = {"none", "odd", "none", "even", "none", "mark", "none", "space"};
    // All 64 values of the 6 bits are covered. 0x3F is the top, and "line-format" above 63 is
    // refused.
    for (int format = 0; format <= 0x3F; ++format) {
        const DeviceRecord module = fromReply(sendableModule(), format, nameBytes("4142"));
        // Written to indented text and parsed again, as a file would be, rather than passing the
        // object straight through.
        const QByteArray file = QJsonDocument(moduleToJson(module)).toJson();
        const QJsonObject json = QJsonDocument::fromJson(file).object();
        // Example: format 0x0F gives 5 + 3 = 8 data bits, bit 2 set gives 2 stop bits, and (0x0F
        // >> 3) & 7 = 1 gives "odd".
        QCOMPARE(json.value(QLatin1String("data-bits")).toInt(), 5 + (format & 0x03));
        QCOMPARE(json.value(QLatin1String("stop-bits")).toInt(), (format & 0x04) ? 2 : 1);
        QCOMPARE(json.value(QLatin1String("parity")).toString(), QLatin1String(parities[(format >> 3) & 0x07]));

        DeviceRecord read;
        QString error;
        QVERIFY2(moduleFromJson(json, other, &read, &error), qPrintable(error));
        // The sent byte must equal the original even for values whose keys share a parity name, so
        // the JSON must carry more than those three keys.
        QCOMPARE(quint8(layoutConfigFrame(read, QByteArray()).at(LineFormatOffset)), quint8(format));
        // And written again, the same file.
        QCOMPARE(QJsonDocument(moduleToJson(read)).toJson(), file);
    }
}

// Files written before 5 and 6 data bits and mark and space parity could be named still load.
void TestModuleJson::oldLineFormatFilesStillLoad_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("sent");
    // 7 data bits set the low bits to 2 and "even" is parity index 3: 0x02 | 0x18 = 0x1A.
    QTest::newRow("7E1") << QByteArray(R"({"data-bits": 7, "parity": "even", "stop-bits": 1})") << 0x1A;
    // 8 data bits give 3, 2 stop bits give 0x04 and "odd" gives 1 << 3: 0x03 | 0x04 | 0x08 = 0x0F.
    QTest::newRow("8O2") << QByteArray(R"({"data-bits": 8, "parity": "odd", "stop-bits": 2})") << 0x0F;
    QTest::newRow("8N1") << QByteArray(R"({"data-bits": 8, "parity": "none", "stop-bits": 1})") << 0x03;
    // Only data bits are given, over the 8N1 defaults, so parity and stop bits stay at zero and
    // the byte is 0x02.
    QTest::newRow("7 data bits alone") << QByteArray(R"({"data-bits": 7})") << 0x02;
}

void TestModuleJson::oldLineFormatFilesStillLoad()
{
    QFETCH(QByteArray, json);
    QFETCH(int, sent);
    DeviceRecord read;
    QString error;
    // Files without "line-format" are read over sendableModule, whose own format the listed keys
    // then override.
    QVERIFY2(moduleFromJson(QJsonDocument::fromJson(json).object(), sendableModule(), &read, &error),
             qPrintable(error));
    QCOMPARE(quint8(layoutConfigFrame(read, QByteArray()).at(LineFormatOffset)), quint8(sent));
}

// What a module reports goes through a file and back to it, sendable or not: a TCP server's unused remote end,
// a 50-baud line, local port 0 in a server mode.
void TestModuleJson::reportedValuesSurviveAFile()
{
    DeviceRecord module = sendableModule();
    module.workMode = Module::TcpServer;
    module.remoteIp = QStringLiteral("0.0.0.0");
    module.remotePort = QStringLiteral("0");
    module.localPort = QStringLiteral("0");
    module.baudRate = QStringLiteral("50");
    const DeviceRecord reported = fromReply(module, 0x03, nameBytes("4142"));
    DeviceRecord read;
    QString error;
    // With the reported record as base, every value in the file equals the base, so nothing counts
    // as changed and the check passes.
    QVERIFY2(moduleFromJson(moduleToJson(reported), reported, &read, &error), qPrintable(error));
    // Whole frames compared, so every byte a module reported goes back out unchanged.
    QCOMPARE(layoutConfigFrame(read, QByteArray()).toHex(' '), layoutConfigFrame(reported, QByteArray()).toHex(' '));
    // Onto a module that reports other values, the same file changes them, and is checked.
    QVERIFY(!moduleFromJson(moduleToJson(reported), sendableModule(), &read, &error));
    QVERIFY2(error.contains(QLatin1String("\"local-port\"")), qPrintable(error));
    // SendCheck::None reads the same file without checking, as a simulator state file is loaded.
    QVERIFY(moduleFromJson(moduleToJson(reported), sendableModule(), &read, &error, SendCheck::None));
    QCOMPARE(read.baudRate, QStringLiteral("50"));
}

void TestModuleJson::settableKeysLeaveIdentityAlone()
{
    const QStringList keys = settableModuleKeys();
    // Order matters: this list is compared as a whole. "mac", "version" and "source-ip" are left
    // out because they are identity and not settable.
    QCOMPARE(keys,
             QStringList({"name", "name-hex", "mode", "ip-type", "ip", "mask", "gateway", "local-port", "remote-ip",
                          "remote-port", "baud", "parity", "data-bits", "stop-bits", "line-format", "modbus"}));
    // Each can be given the value it already has.
    const DeviceRecord module = fromReply(sendableModule(), 0x03, nameBytes("B1C3D5BE31"));
    const QJsonObject json = moduleToJson(module);
    DeviceRecord edited = module;
    for (const QString &key : keys) {
        // "name-hex" is absent for names whose text carries their bytes, and "line-format" is
        // absent from every record shown here.
        if (!json.contains(key))
            continue;
        const QJsonValue value = json.value(key);
        // Numbers are turned back into plain decimal text, the form setModuleField takes.
        const QString text = value.isString() ? value.toString() : QString::number(value.toInt());
        QString error;
        // Keys are applied in the listed order, so "name" is set before "name-hex" and each must
        // keep what the other set.
        QVERIFY2(setModuleField(&edited, key, text, &error), qPrintable(key + QLatin1String(": ") + error));
    }
    // After every settable key has been given its own value, the frame is unchanged. Giving a
    // value that a key already has is never a change.
    QCOMPARE(layoutConfigFrame(edited, QByteArray()).toHex(' '), layoutConfigFrame(module, QByteArray()).toHex(' '));
}

// One policy for surrounding whitespace: none, in a file as on a command line, as the window's fields take none.
void TestModuleJson::lineEndAfterAValueIsRefused()
{
    const DeviceRecord module = fromReply(sendableModule(), 0x03, nameBytes("B1C3D5BE31"));
    const QJsonObject json = moduleToJson(module);
    for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
        // These two are skipped: "name" is free text, and "source-ip" is never read from a file.
        if (it.key() == QLatin1String("name") || it.key() == QLatin1String("source-ip"))
            continue; // text of the user's choosing; where the module was seen, which no file sets
        // Values are passed as JSON strings with a newline. For keys that take numbers the type
        // alone would refuse them, so only the text keys really test the newline.
        const QString text = it.value().isString() ? it.value().toString() : QString::number(it.value().toInt());
        DeviceRecord read = module;
        QString error;
        // A refusal is expected from the file path for every key.
        QVERIFY2(!moduleFromJson(QJsonObject {{it.key(), text + QLatin1Char('\n')}}, module, &read, &error),
                 qPrintable(it.key()));
        if (settableModuleKeys().contains(it.key()))
            QVERIFY2(!setModuleField(&read, it.key(), text + QLatin1Char('\n'), &error), qPrintable(it.key()));
        // Neither refusal may have touched the record.
        QVERIFY(read == module);
    }
}

// Runs the tests with a QCoreApplication only, no GUI. The moc include below is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestModuleJson)
#include "tst_modulejson.moc"
