/*
 * Turns each field difference between two records into from/to text. Names are quoted, with their
 * bytes in upper-case hex when the difference carries bytes. The line-format byte is written in
 * serial notation, and any other value goes through jsonValueText, with an absent value shown as
 * "nothing".
 */
#include "fieldchanges.h"

#include "modulejson.h"
#include "modulereport.h"

namespace {

QString shownName(const QString &name, const QByteArray &bytes)
{
    const QString quoted = QStringLiteral("\"%1\"").arg(name);
    // With bytes, the hex follows the quoted name: the name Pump with bytes 0x50 0x75 0x6D 0x70
    // shows as "Pump" (50756D70). Without bytes, only the quoted name is shown.
    return bytes.isEmpty() ? quoted : QStringLiteral("%1 (%2)").arg(quoted, QLatin1String(bytes.toHex().toUpper()));
}

} // namespace

QString shownValue(const QJsonValue &value)
{
    return value.isUndefined() ? QStringLiteral("nothing") : jsonValueText(value);
}

QVector<ShownChange> shownChanges(const QVector<FieldDifference> &differences)
{
    QVector<ShownChange> found;
    for (const FieldDifference &difference : differences) {
        // The name and line-format keys are tested first; every other key falls through to
        // shownValue.
        if (difference.key == QLatin1String(NameModuleKey))
            found.append({difference.key, shownName(difference.from.toString(), difference.fromBytes),
                          shownName(difference.to.toString(), difference.toBytes)});
        else if (difference.key == LineFormatDifferenceKey)
            found.append({difference.key, lineFormatByteText(quint8(difference.from.toInt())),
                          lineFormatByteText(quint8(difference.to.toInt()))});
        else
            found.append({difference.key, shownValue(difference.from), shownValue(difference.to)});
    }
    return found;
}
