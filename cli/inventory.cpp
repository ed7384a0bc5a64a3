/*
 * Reads a commissioning list from CSV or JSON into InventoryRows, one per module, and writes rows
 * back as CSV. parseInventory picks the form by the first non-blank byte. JSON goes to readJson;
 * anything else must be UTF-8 and goes through splitCsv, which breaks the text into records with
 * the lines they start on, and then readCsv, which checks the header and types each cell. Both
 * readers drop the keys isIgnoredKey names, normalise the MAC with parseMacAddress and reject a
 * row whose name and name-hex disagree. inventoryCsv guards cells with guardedCsvField so that
 * readCsv, undoing the guard with csvCellText, gets the same values back.
 */
#include "inventory.h"

#include "inputfile.h"
#include "jsontext.h"
#include "macaddress.h"
#include "modulejson.h"
#include "modulereport.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The MAC identifies the row; it is checked on its own and never stored among the fields.
const QLatin1String MacKey("mac");

// Keys that say what a module is or where it was seen: a list made from a search carries them, nobody sets them.
bool isIgnoredKey(const QString &key)
{
    // The mac test comes first, so "mac" is never ignored even if one of the three key lists
    // contains it.
    return key != MacKey
        && (identityModuleKeys().contains(key) || sightingModuleKeys().contains(key) || noteKeys().contains(key));
}

QString unknownColumn(const QString &key)
{
    // The message lists every settable key, so a misspelt column shows the choices.
    return QStringLiteral("unknown field \"%1\"; the fields are mac, %2")
        .arg(key, settableModuleKeys().join(QStringLiteral(", ")));
}

// RFC 4180 records with the line each begins on: fields may be quoted, a quoted field may hold commas, quotes
// ("") and line breaks. False at an unclosed quote.
bool splitCsv(const QString &text, QVector<QPair<int, QStringList>> *records, int *badLine)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    // Set once a record has a comma or a quoted cell. A line holding only "" or only commas is
    // then kept as a record, while an empty or all-space line is skipped.
    bool fieldStarted = false;
    // line counts every newline, including those inside quoted fields; recordLine is where the
    // record being read began.
    int line = 1;
    int recordLine = 1;
    const auto endRecord = [&] {
        fields << field;
        const bool blank = fields.size() == 1 && fields.first().trimmed().isEmpty() && !fieldStarted;
        if (!blank)
            records->append({recordLine, fields});
        fields.clear();
        field.clear();
        fieldStarted = false;
        recordLine = line;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote stands for one quote; i skips the second.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    // After the closing quote, characters up to the next comma join the same field
                    // as plain text.
                    quoted = false;
                }
            } else {
                // A newline inside quotes belongs to the field but still advances the count, so
                // later records get their true line numbers.
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.isEmpty()) {
            // A quote opens a quoted field only at the field's start; a quote later in an unquoted
            // field is kept as text.
            quoted = true;
            fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
            fieldStarted = true;
        } else if (c == QLatin1Char('\n')) {
            ++line;
            endRecord();
        } else if (c != QLatin1Char('\r')) {
            // Carriage returns outside quotes are dropped, so CRLF files read like LF files;
            // inside quotes they are kept.
            field += c;
        }
    }
    if (quoted) {
        *badLine = recordLine;
        return false;
    }
    // Closes the last record when the text does not end with a newline.
    if (!field.isEmpty() || !fields.isEmpty())
        endRecord();
    return true;
}

// A row that gives both the name and its bytes must say one thing: the name as the bytes show it.
std::optional<QString> nameDisagreement(const QJsonObject &fields)
{
    // Checked only when both keys are given; either one alone is left to planning.
    if (!fields.contains(QLatin1String(NameModuleKey)) || !fields.contains(QLatin1String(NameHexModuleKey)))
        return std::nullopt;
    DeviceRecord bytes;
    QString error;
    // Only the hex is decoded onto an empty DeviceRecord, so bytes.deviceName is exactly what
    // those bytes show. If moduleFromJson refuses the hex, its error becomes the message.
    const QJsonObject hexOnly {{QLatin1String(NameHexModuleKey), fields.value(QLatin1String(NameHexModuleKey))}};
    if (!moduleFromJson(hexOnly, DeviceRecord(), &bytes, &error, SendCheck::None))
        return error;
    const QString name = fields.value(QLatin1String(NameModuleKey)).toString();
    // The comparison is exact: a name differing only in case or spacing counts as a disagreement.
    if (bytes.deviceName == name)
        return std::nullopt;
    return QStringLiteral("\"name\" \"%1\" is not what the bytes of \"name-hex\" show (\"%2\"); give one of them")
        .arg(name, bytes.deviceName);
}

// The first line of the file that is not UTF-8 text, from 1; none when all of it is.
std::optional<int> firstLineNotUtf8(const QByteArray &content)
{
    const QList<QByteArray> lines = content.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        // A line is UTF-8 when decoding and re-encoding gives back the same bytes. An invalid byte
        // decodes to U+FFFD, whose encoding differs.
        if (QString::fromUtf8(lines.at(i)).toUtf8() != lines.at(i))
            return i + 1;
    }
    return std::nullopt;
}

// Stops at the first problem with a message naming the path and line. Rows that passed before it
// are already appended to rows.
std::optional<Failure> readCsv(const QString &path, const QString &text, QVector<InventoryRow> *rows)
{
    QVector<QPair<int, QStringList>> records;
    int badLine = 0;
    if (!splitCsv(text, &records, &badLine))
        return Failure {ExitStatus::UsageError,
                        QStringLiteral("%1: line %2: a quoted cell is never closed").arg(path).arg(badLine)};
    // Empty here also means the text held only blank lines.
    if (records.isEmpty())
        return Failure {ExitStatus::UsageError,
                        QStringLiteral("%1: empty; expected a header row such as mac,name,ip").arg(path)};
    QStringList header;
    // Header cells are trimmed; data cells keep their spaces, except the MAC.
    for (const QString &cell : records.first().second)
        header << cell.trimmed();
    if (!header.contains(MacKey))
        return Failure {
            ExitStatus::UsageError,
            QStringLiteral("%1: line %2: the header has no \"mac\" column").arg(path).arg(records.first().first)};
    const QStringList settable = settableModuleKeys();
    for (int column = 0; column < header.size(); ++column) {
        const QString &key = header.at(column);
        // A column is accepted if it is mac, a settable key or an ignored key; ignored columns are
        // read and then dropped per row.
        if (key != MacKey && !settable.contains(key) && !isIgnoredKey(key))
            return Failure {
                ExitStatus::UsageError,
                QStringLiteral("%1: line %2: %3").arg(path).arg(records.first().first).arg(unknownColumn(key))};
        // indexOf finds the first column with the name, so a repeat shows up as a different index.
        // With mac,ip,ip, column 2 finds index 1.
        if (header.indexOf(key) != column)
            return Failure {ExitStatus::UsageError,
                            QStringLiteral("%1: line %2: the column \"%3\" comes twice")
                                .arg(path)
                                .arg(records.first().first)
                                .arg(key)};
    }
    for (int r = 1; r < records.size(); ++r) {
        const int line = records.at(r).first;
        const QStringList &cells = records.at(r).second;
        // Every data row must have exactly as many cells as the header.
        if (cells.size() != header.size())
            return Failure {ExitStatus::UsageError,
                            QStringLiteral("%1: line %2: %3 cells, the header has %4")
                                .arg(path)
                                .arg(line)
                                .arg(cells.size())
                                .arg(header.size())};
        InventoryRow row;
        row.line = line;
        for (int column = 0; column < header.size(); ++column) {
            const QString &key = header.at(column);
            // csvCellText removes the apostrophe a writer put in front of a formula-like or
            // apostrophe-led cell.
            const QString value = csvCellText(cells.at(column));
            if (key == MacKey) {
                const std::optional<QString> mac = parseMacAddress(value.trimmed());
                if (!mac)
                    return Failure {ExitStatus::UsageError,
                                    QStringLiteral("%1: line %2: \"%3\" is not a MAC address such as 001A2B3C4D5E")
                                        .arg(path)
                                        .arg(line)
                                        .arg(value)};
                row.mac = *mac;
            } else if (!value.isEmpty() && !isIgnoredKey(key)) {
                row.fields.insert(key, typedModuleValue(key, value));
            }
        }
        // Both this check and the MAC check end the whole read on the first bad row.
        if (const std::optional<QString> disagreement = nameDisagreement(row.fields))
            return Failure {ExitStatus::UsageError, QStringLiteral("%1: line %2: %3").arg(path).arg(line).arg(*disagreement)};
        rows->append(row);
    }
    return std::nullopt;
}

// Errors name the module by its position from 1, which is also what row.line holds.
std::optional<Failure> readJson(const QString &path, const QByteArray &content, QVector<InventoryRow> *rows)
{
    QJsonDocument document;
    QString error;
    if (!parseJsonText(content, &document, &error))
        return Failure {ExitStatus::UsageError, QStringLiteral("%1: %2").arg(path, error)};
    QJsonArray modules;
    // A bare array is the list itself; otherwise the top-level object's "modules" array is used,
    // as search --json writes it.
    if (document.isArray())
        modules = document.array();
    else if (document.object().value(QStringLiteral("modules")).isArray())
        modules = document.object().value(QStringLiteral("modules")).toArray();
    else
        return Failure {ExitStatus::UsageError,
                        QStringLiteral("%1: expected an array of modules, or an object with \"modules\"").arg(path)};
    for (int i = 0; i < modules.size(); ++i) {
        // A non-object element gives an empty object here and so no MAC. The test below refuses
        // both cases with one message.
        const QJsonObject object = modules.at(i).toObject();
        const std::optional<QString> mac = parseMacAddress(object.value(MacKey).toString());
        if (!modules.at(i).isObject() || !mac)
            return Failure {ExitStatus::UsageError,
                            QStringLiteral("%1: module %2: expected an object with \"mac\", 12 hexadecimal digits")
                                .arg(path)
                                .arg(i + 1)};
        InventoryRow row;
        row.line = i + 1;
        row.mac = *mac;
        // JSON values are copied in their JSON type, without the text conversion CSV cells need.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (it.key() != MacKey && !isIgnoredKey(it.key()))
                row.fields.insert(it.key(), it.value());
        }
        if (const std::optional<QString> disagreement = nameDisagreement(row.fields))
            return Failure {ExitStatus::UsageError,
                            QStringLiteral("%1: module %2: %3").arg(path).arg(i + 1).arg(*disagreement)};
        rows->append(row);
    }
    return std::nullopt;
}

} // namespace

std::optional<Failure> readInventory(const QString &path, QVector<InventoryRow> *rows)
{
    QByteArray content;
    QString error;
    // readInputFile refuses files above LargestInventoryBytes before anything is parsed; every
    // read failure becomes a usage error.
    if (!readInputFile(path, LargestInventoryBytes, &content, &error))
        return Failure {ExitStatus::UsageError, error};
    return parseInventory(path, content, rows);
}

std::optional<Failure> parseInventory(const QString &path, const QByteArray &content, QVector<InventoryRow> *rows)
{
    // Leading whitespace is skipped and one byte decides the form: "  [ {...} ]" is read as JSON,
    // "mac,name,ip" as CSV.
    const QByteArray start = content.trimmed().left(1);
    if (start == "[" || start == "{")
        return readJson(path, content, rows);
    // A byte that is not UTF-8 would reach a module as U+FFFD.
    if (const std::optional<int> line = firstLineNotUtf8(content))
        return Failure {ExitStatus::UsageError, QStringLiteral("%1: line %2: not UTF-8 text").arg(path).arg(*line)};
    // Only reached once every line passed the UTF-8 check, so fromUtf8 replaces nothing here.
    return readCsv(path, QString::fromUtf8(content), rows);
}

QString inventoryCsv(const QVector<InventoryRow> &rows, const QStringList &keys)
{
    // Header cells are written as given, unquoted.
    QString text = (QStringList(MacKey) + keys).join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const InventoryRow &row : rows) {
        // The MAC is already normalised hex digits, so it needs no guarding.
        QStringList cells {row.mac};
        for (const QString &key : keys)
            cells << guardedCsvField(jsonValueText(row.fields.value(key)));
        text += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return text;
}
