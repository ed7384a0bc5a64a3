#include "inventory.h"
#include "macaddress.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <cstddef>
#include <cstdint>

// Commissioning lists as provision reads them, CSV or JSON: no input crashes the reader, every row it accepts names
// a MAC as modules are listed by it, and a CSV list written again as an inventory reads back as the same rows.

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 0x10000)
        return 0;
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<int>(size));
    QVector<InventoryRow> rows;
    if (parseInventory(QStringLiteral("fuzz"), content, &rows))
        return 0;
    QStringList keys;
    for (const InventoryRow &row : rows) {
        if (parseMacAddress(row.mac) != row.mac)
            __builtin_trap();
        for (const QString &key : row.fields.keys()) {
            if (!keys.contains(key))
                keys << key;
        }
    }
    const QByteArray start = content.trimmed().left(1);
    if (start == "[" || start == "{")
        return 0; // JSON keeps the types it was given, which a CSV cell does not say
    QVector<InventoryRow> again;
    if (parseInventory(QStringLiteral("again"), inventoryCsv(rows, keys).toUtf8(), &again) || again.size() != rows.size())
        __builtin_trap();
    for (int i = 0; i < rows.size(); ++i) {
        if (again.at(i).mac != rows.at(i).mac || again.at(i).fields != rows.at(i).fields)
            __builtin_trap();
    }
    return 0;
}
