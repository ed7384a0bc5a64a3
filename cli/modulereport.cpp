/*
 * Renders found modules for people and for files. It builds the module's JSON object (exportJson,
 * then reportJson with the search's notes), the streamed search --json document, the CSV and
 * aligned table of a search, and show's key/value details. It also guards CSV cells, which
 * inventory files share. reportKeys fixes the column and line order used by csvText and
 * detailsText. Text for a terminal goes through visibleText and is measured by displayWidth, so
 * wide characters still line up. guardedCsvField and csvCellText are inverses on the one
 * apostrophe they add, which lets a file written here read back unchanged.
 */
#include "modulereport.h"

#include "frameconstants.h"
#include "framelayout.h"
#include "lineformat.h"
#include "modulejson.h"
#include "output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVector>

namespace {

// Key names under which reportJson adds the adapter and the search's notes.
const QLatin1String InterfaceKey(InterfaceModuleKey);
const QLatin1String ForeignSubnetKey("foreign-subnet");
const QLatin1String IpClaimedByKey("ip-claimed-by");
const QLatin1String IpClaimedByCountKey("ip-claimed-by-count");
const QLatin1String AlsoAnsweredFromKey("also-answered-from");

// Columns a terminal gives the text: East Asian wide characters take two.
int displayWidth(const QString &text)
{
    int width = 0;
    // Counts code points rather than UTF-16 units, so a character outside the BMP is measured
    // once.
    for (const uint c : text.toUcs4()) {
        // The ranges (Hangul, CJK, fullwidth forms and the like) count two columns and everything
        // else one, combining marks included. Example: "AB" followed by two CJK ideographs
        // measures 6.
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F)
            || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
            || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

QString padded(const QString &text, int width)
{
    // Text already wider than width is left as it is, never cut.
    return text + QString(qMax(0, width - displayWidth(text)), QLatin1Char(' '));
}

QString notesText(const FoundModule &module)
{
    QStringList notes;
    if (module.foreignSubnet)
        notes << QStringLiteral("foreign subnet");
    // When more modules claim the address than are listed, the count comes with an ellipsis: count
    // 5 with three MACs gives "IP also claimed by 5 others: A, B, C, ...".
    if (module.ipClaimedByCount > module.ipClaimedBy.size())
        notes << QStringLiteral("IP also claimed by %1 others: %2, ...")
                     .arg(module.ipClaimedByCount)
                     .arg(module.ipClaimedBy.join(QStringLiteral(", ")));
    else if (!module.ipClaimedBy.isEmpty())
        notes << QStringLiteral("IP also claimed by %1").arg(module.ipClaimedBy.join(QStringLiteral(", ")));
    if (!module.otherSources.isEmpty())
        notes << QStringLiteral("MAC also answered from %1").arg(module.otherSources.join(QStringLiteral(", ")));
    return notes.join(QStringLiteral("; "));
}

} // namespace

namespace {

// A spreadsheet runs a cell that begins with one of these as a formula (a tab or carriage return first can hide
// one behind it).
bool mayStartFormula(const QString &text)
{
    // A leading tab or carriage return is included because a spreadsheet may trim it and then see
    // a formula behind it.
    static const QString starters = QStringLiteral("=+-@\t\r");
    return !text.isEmpty() && starters.contains(text.at(0));
}

} // namespace

// A CSV field (RFC 4180): quoted when it holds a separator, a quote or a line break. A field a spreadsheet would
// run as a formula gets an apostrophe first, which makes it text (and which spreadsheets do not show); so does one
// that begins with an apostrophe itself, so that csvCellText can always take one away.
QString guardedCsvField(const QString &text)
{
    // "=SUM(A1)" becomes "'=SUM(A1)" and "'x" becomes "''x", so a reader can always strip exactly
    // one apostrophe.
    const bool guarded = mayStartFormula(text) || text.startsWith(QLatin1Char('\''));
    const QString cell = guarded ? QLatin1Char('\'') + text : text;
    // Quoting is added only when the cell holds a comma, quote, CR or LF; otherwise the cell goes
    // out bare.
    if (!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('"')) && !cell.contains(QLatin1Char('\n'))
        && !cell.contains(QLatin1Char('\r')))
        return cell;
    QString quoted = cell;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvField(const QString &field)
{
    // Control characters are escaped, a line break too, as everywhere a terminal may show the text.
    return guardedCsvField(visibleText(field));
}

QString csvCellText(const QString &cell)
{
    // Strips only when the rest is something guardedCsvField would have guarded. A hand-written
    // "'abc" stays "'abc", and a lone "'" stays as is.
    if (cell.size() > 1 && cell.at(0) == QLatin1Char('\'')
        && (mayStartFormula(cell.mid(1)) || cell.at(1) == QLatin1Char('\'')))
        return cell.mid(1);
    return cell;
}

QString lineFormatByteText(quint8 format)
{
    return describeLineFormat(format).notation();
}

QString jsonValueText(const QJsonValue &value, const QString &listSeparator)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    if (value.isArray()) {
        QStringList items;
        for (const QJsonValue &item : value.toArray())
            items << jsonValueText(item, listSeparator);
        return items.join(listSeparator);
    }
    // Null, objects and undefined values all come out as empty text.
    return QString();
}

QStringList noteKeys()
{
    return {ForeignSubnetKey, IpClaimedByCountKey, IpClaimedByKey, AlsoAnsweredFromKey};
}

QStringList reportKeys()
{
    // The identity, settable, sighting and note keys, concatenated in that order.
    return identityModuleKeys() + settableModuleKeys() + sightingModuleKeys() + noteKeys();
}

QJsonObject exportJson(const FoundModule &module)
{
    QJsonObject object = moduleToJson(module.record);
    // "interface" is present only when the adapter is known, so detailsText skips it otherwise.
    if (!module.adapterName.isEmpty())
        object.insert(InterfaceKey, module.adapterName);
    return object;
}

QJsonObject reportJson(const FoundModule &module)
{
    QJsonObject object = exportJson(module);
    // The notes are written even when false, 0 or empty, so every report object has all four keys.
    object.insert(ForeignSubnetKey, module.foreignSubnet);
    object.insert(IpClaimedByCountKey, module.ipClaimedByCount);
    object.insert(IpClaimedByKey, QJsonArray::fromStringList(module.ipClaimedBy));
    object.insert(AlsoAnsweredFromKey, QJsonArray::fromStringList(module.otherSources));
    return object;
}

void writeSearchJson(const QList<FoundModule> &modules, const SearchOutcome &outcome,
                     const std::function<void(const QString &)> &write)
{
    // The list becomes a visitor, and its size is the count, so the commas fall right.
    writeSearchJson(
        int(modules.size()),
        [&modules](const ModuleVisitor &visit) {
            for (const FoundModule &module : modules)
                visit(module);
        },
        outcome, write);
}

namespace {

// Why the search asked no more, as --json words it.
QString endingText(SearchRounds::Ending ending)
{
    switch (ending) {
    case SearchRounds::Ending::NoDrops:
        return QStringLiteral("no-drops");
    case SearchRounds::Ending::NothingNew:
        return QStringLiteral("nothing-new");
    case SearchRounds::Ending::RoundsRanOut:
        return QStringLiteral("rounds-ran-out");
    }
    return QString();
}

} // namespace

void writeSearchJson(int count, const std::function<void(const ModuleVisitor &)> &eachModule,
                     const SearchOutcome &outcome, const std::function<void(const QString &)> &write)
{
    // The keys in QJsonDocument's order; each module is its own document, indented two levels further.
    const QString moduleIndent(8, QLatin1Char(' '));
    // null where the system does not count what it drops
    const QString lost = outcome.dropsCounted ? QString::number(outcome.lostReplies) : QStringLiteral("null");
    // The head and tail keys sit around "modules" in QJsonDocument's alphabetical order, so the
    // streamed text matches a whole document.
    write(QStringLiteral("{\n    \"answered\": %1,\n    \"failed-checksum\": %2,\n    \"lost-replies\": %3,\n"
                         "    \"modules\": [\n")
              .arg(outcome.modules)
              .arg(outcome.badChecksums)
              .arg(lost));
    int written = 0;
    // count must equal the number of modules visited, because the separator depends on written <
    // count. With count 3, the first two end in ",\n" and the third in "\n".
    eachModule([&](const FoundModule &module) {
        QString text = QString::fromUtf8(QJsonDocument(reportJson(module)).toJson(QJsonDocument::Indented));
        text.chop(1); // the document's closing newline
        // Every line after the first gets eight spaces here, and the first gets them in write. The
        // object's braces then land at column 8 and its keys at 12, as in the whole document.
        text.replace(QLatin1Char('\n'), QLatin1Char('\n') + moduleIndent);
        ++written;
        write(moduleIndent + text + (written < count ? QStringLiteral(",\n") : QStringLiteral("\n")));
    });
    write(QStringLiteral("    ],\n    \"repeats-dropped\": %1,\n    \"rounds\": %2,\n    \"rounds-ended\": \"%3\"\n}\n")
              .arg(outcome.repeatsDropped)
              .arg(outcome.rounds)
              .arg(endingText(outcome.ending)));
}

QString searchJsonText(const QList<FoundModule> &modules, const SearchOutcome &outcome)
{
    QString text;
    // Collects the streamed parts into one string for callers that want the whole text.
    writeSearchJson(modules, outcome, [&text](const QString &part) { text += part; });
    return text;
}

QString csvText(const QList<FoundModule> &modules)
{
    const QStringList keys = reportKeys();
    QString text = keys.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const FoundModule &module : modules) {
        const QJsonObject object = reportJson(module);
        QStringList fields;
        for (const QString &key : keys)
            fields << csvField(jsonValueText(object.value(key), QStringLiteral(" ")));
        text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return text;
}

QString tableText(const QList<FoundModule> &modules)
{
    const QStringList header
        = {QStringLiteral("IP"),     QStringLiteral("NAME"),    QStringLiteral("MAC"),     QStringLiteral("VERSION"),
           QStringLiteral("MODE"),   QStringLiteral("IP TYPE"), QStringLiteral("LOCAL"),   QStringLiteral("REMOTE"),
           QStringLiteral("SERIAL"), QStringLiteral("MODBUS"),  QStringLiteral("ADAPTER"), QStringLiteral("NOTES")};
    // Row 0 is the header, so the widths below also cover the column titles.
    QVector<QStringList> rows = {header};
    for (const FoundModule &module : modules) {
        const QJsonObject json = moduleToJson(module.record);
        // Values in their JSON form, with any list joined by nothing.
        const auto text = [&json](const char *key) { return jsonValueText(json.value(QLatin1String(key)), QString()); };
        rows.append({module.record.sourceIp, module.record.deviceName, module.record.macAddress, module.record.version,
                     text("mode"), text("ip-type"), text("ip") + QLatin1Char(':') + text("local-port"),
                     text("remote-ip") + QLatin1Char(':') + text("remote-port"),
                     text("baud") + QLatin1Char(' ') + lineFormatText(module.record), text("modbus"),
                     module.adapterName, notesText(module)});
    }
    QVector<int> widths(header.size(), 0);
    // Escaped before measuring, so the widths fit what is actually printed.
    for (QStringList &row : rows) {
        for (QString &cell : row)
            cell = visibleText(cell); // names come from the modules and the system
    }
    for (const QStringList &row : qAsConst(rows)) {
        for (int column = 0; column < row.size(); ++column)
            widths[column] = qMax(widths[column], displayWidth(row.at(column)));
    }
    QString text;
    for (const QStringList &row : qAsConst(rows)) {
        QString line;
        // The last column is not padded.
        for (int column = 0; column + 1 < row.size(); ++column)
            line += padded(row.at(column), widths[column] + 2);
        line += row.last();
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1); // the padding of empty columns at the end
        text += line + QLatin1Char('\n');
    }
    return text;
}

QString detailsText(const FoundModule &module)
{
    const QJsonObject object = reportJson(module);
    const QStringList keys = reportKeys();
    // The width is the longest key name; values start two columns after it.
    int width = 0;
    for (const QString &key : keys)
        width = qMax(width, key.size());
    QString text;
    for (const QString &key : keys) {
        if (!object.contains(key))
            continue;
        const QJsonValue value = object.value(key);
        // An empty list shows as "none" rather than a blank value.
        const QString shown = value.isArray() && value.toArray().isEmpty() ? QStringLiteral("none")
                                                                           : jsonValueText(value, QStringLiteral(", "));
        text += padded(key, width + 2) + visibleText(shown) + QLatin1Char('\n');
    }
    return text;
}

QString lineFormatText(const DeviceRecord &record)
{
    // Takes the byte from the record, so the table and the frame bytes agree.
    return lineFormatByteText(lineFormatByte(record));
}
