#include "configframe.h"
#include "devicerecord.h"
#include "factorydefaults.h"
#include "jsontext.h"
#include "modulejson.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

// A module in JSON as apply files, inventories and kestrel-sim's state give it: no input crashes the reader, under
// every kind of check; what it accepts is written by moduleToJson and read back as the same module: the same JSON,
// the same bytes in a configuration frame.

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 0x10000)
        return 0;
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<int>(size));
    QJsonDocument document;
    QString error;
    if (!parseJsonText(content, &document, &error) || !document.isObject())
        return 0;
    DeviceRecord base = factoryDefaultRecord();
    base.macAddress = QStringLiteral("02004B530001");
    base.version = QStringLiteral("1.0.0.1");
    for (const SendCheck check : {SendCheck::ChangedFields, SendCheck::GivenFields}) {
        DeviceRecord checked;
        moduleFromJson(document.object(), base, &checked, &error, check);
    }
    DeviceRecord read;
    if (!moduleFromJson(document.object(), base, &read, &error, SendCheck::None))
        return 0;
    DeviceRecord again;
    if (!moduleFromJson(moduleToJson(read), base, &again, &error, SendCheck::None)
        || moduleToJson(again) != moduleToJson(read)
        || layoutConfigFrame(again, QByteArray()) != layoutConfigFrame(read, QByteArray()))
        __builtin_trap();
    return 0;
}
