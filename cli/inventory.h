#pragma once

#include "exitstatus.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// A commissioning list: per MAC, the parameters the module should have. Either CSV, a header row of the field
// names `set` takes with a "mac" column, one row per module (an empty cell keeps what the module reports), or
// JSON, the module form with a "mac" in each object: an array of them, or an object whose "modules" holds them
// (as `search --json` and kestrel-sim's state write). What says where or when a module was seen (version,
// source-ip, interface, the notes of a search) is ignored, so a search's own output can be edited into a list.
struct InventoryRow {
    int line = 0; // where it stands: the CSV line, or the JSON object's place from 1
    QString mac; // 12 upper-case hexadecimal digits
    QJsonObject fields; // the values wanted, in the JSON form
};

// The largest list read, checked before any of it is parsed.
constexpr qint64 LargestInventoryBytes = 1024 * 1024;

// Reads the list; a file that is not one is a usage error naming the line or the object. A CSV that is not UTF-8,
// and a row whose "name" is not what its "name-hex" bytes show, are refused.
std::optional<Failure> readInventory(const QString &path, QVector<InventoryRow> *rows);
// The same for content already read (path only names it in messages).
std::optional<Failure> parseInventory(const QString &path, const QByteArray &content, QVector<InventoryRow> *rows);

// The list as CSV: a header of "mac" and the keys, then one row per module (cells as the JSON form writes them,
// quoted where CSV needs it and guarded against spreadsheets' formulas, nothing escaped, so that readInventory reads
// back the same values).
QString inventoryCsv(const QVector<InventoryRow> &rows, const QStringList &keys);
