/*
 * Compares two records field by field through their JSON form, and drives the read-back after a
 * configuration. ReadBack keys the sent records by MAC and runs each reply through a ReportCheck,
 * counting a module as confirmed once a check finds nothing. searchUntilReported feeds every reply
 * of a search to take and returns what is still unconfirmed. readBackPlan spaces the search's
 * requests ReadBackIntervalMs apart.
 */
#include "readback.h"

#include "framelayout.h"
#include "moduleenums.h"
#include "modulejson.h"

#include <QJsonObject>

#include <algorithm>

namespace {

const QLatin1String NameKey(NameModuleKey);

QByteArray nameBytes(const DeviceRecord &record)
{
    // The name is laid out as writeParameters would put it in a frame, so names are compared by
    // the bytes that would be sent, not by their text.
    QByteArray frame(ParametersEnd, '\0');
    writeParameters(record, frame);
    return frame.mid(NameOffset, NameSize);
}

bool isAddressKey(const QString &key)
{
    return key == QLatin1String("ip") || key == QLatin1String("mask") || key == QLatin1String("gateway");
}

} // namespace

const QLatin1String LineFormatDifferenceKey("line format");

SearchPlan readBackPlan(const SearchPlan &base, int verifyMs)
{
    SearchPlan plan = base;
    plan.durationMs = verifyMs;
    // One request per interval, at least one: 5000 ms gives 10 requests, 300 ms gives 1.
    plan.requests = qMax(1, verifyMs / ReadBackIntervalMs);
    plan.quietMs = 0;
    return plan;
}

QVector<FieldDifference> fieldDifferences(const DeviceRecord &from, const DeviceRecord &to, bool withNetworkAddresses)
{
    const QJsonObject fromJson = moduleToJson(from);
    const QJsonObject toJson = moduleToJson(to);
    QVector<FieldDifference> found;
    const QByteArray fromName = nameBytes(from);
    const QByteArray toName = nameBytes(to);
    if (fromName != toName) {
        // Names that show alike (bytes after a zero, say) are told apart by their bytes.
        const bool alike = from.deviceName == to.deviceName;
        // Raw bytes are attached only when the texts are equal, since then the bytes alone show
        // the difference.
        found.append(
            {NameKey, from.deviceName, to.deviceName, alike ? fromName : QByteArray(), alike ? toName : QByteArray()});
    }
    bool lineSettingDiffers = false;
    for (const QString &key : settableModuleKeys()) {
        // The whole line-format byte is named below, and only where no line setting tells the difference.
        if (key == NameKey || key == QLatin1String(NameHexModuleKey) || key == QLatin1String(LineFormatModuleKey)
            || fromJson.value(key) == toJson.value(key))
            continue;
        // ip, mask and gateway are left out when withNetworkAddresses is false.
        if (!withNetworkAddresses && isAddressKey(key))
            continue;
        found.append({key, fromJson.value(key), toJson.value(key), {}, {}});
        lineSettingDiffers = lineSettingDiffers || isLineSettingKey(key);
    }
    const quint8 fromFormat = lineFormatByte(from);
    const quint8 toFormat = lineFormatByte(to);
    // A line-format byte change that every JSON line setting hides is still reported, once, with
    // both bytes as numbers.
    if (!lineSettingDiffers && fromFormat != toFormat)
        found.append({LineFormatDifferenceKey, int(fromFormat), int(toFormat), {}, {}});
    return found;
}

QVector<FieldDifference> readBackDifferences(const DeviceRecord &sent, const DeviceRecord &reported)
{
    // Network addresses are compared unless the sent record asked for DHCP.
    return fieldDifferences(sent, reported, sent.ipType != Module::Dhcp);
}

QVector<FieldDifference> changedElsewhere(const DeviceRecord &loaded, const DeviceRecord &form,
                                          const DeviceRecord &current)
{
    const QVector<FieldDifference> edited = fieldDifferences(loaded, form, true);
    QVector<FieldDifference> changed;
    // Matching is by key only: a field the user also edited is dropped even if the module set it
    // to another value.
    for (const FieldDifference &change : fieldDifferences(loaded, current, true)) {
        const bool editedToo = std::any_of(edited.cbegin(), edited.cend(),
                                           [&change](const FieldDifference &edit) { return edit.key == change.key; });
        if (!editedToo)
            changed.append(change);
    }
    return changed;
}

ReadBack::ReadBack(const QList<DeviceRecord> &sent, ReportCheck check)
    : check(std::move(check))
{
    // insert replaces, so of duplicate MACs the last record sent is expected. With nothing sent,
    // isComplete is true at once.
    for (const DeviceRecord &record : sent)
        expected.insert(record.macAddress, record);
}

bool ReadBack::take(const DeviceRecord &reply)
{
    const auto wanted = expected.constFind(reply.macAddress);
    // Replies from unexpected MACs, or from modules already confirmed, change nothing, so a
    // confirmed module stays confirmed.
    if (wanted == expected.constEnd() || confirmed.contains(reply.macAddress))
        return isComplete();
    const QStringList left = check(*wanted, reply);
    found.answered.insert(reply.macAddress);
    // Each newer reply replaces a module's differences, so remaining shows those of its latest
    // reply.
    found.differences.insert(reply.macAddress, left);
    if (left.isEmpty())
        confirmed.insert(reply.macAddress);
    return isComplete();
}

QHash<QString, QStringList> ReadBack::remaining() const
{
    QHash<QString, QStringList> left;
    // Every expected MAC gets an entry: an empty list for a confirmed module.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        left.insert(it.key(),
                    found.answered.contains(it.key())
                        ? found.differences.value(it.key())
                        : QStringList {QStringLiteral("did not answer the read-back search")});
    return left;
}

QHash<QString, QStringList> searchUntilReported(DeviceEndpoint &endpoint, const SearchPlan &plan,
                                                const QList<DeviceRecord> &sent, const ReportCheck &check)
{
    ReadBack readBack(sent, check);
    // The callback returns whether every module is confirmed yet.
    runSearch(endpoint, plan, [&](const DeviceRecord &reply) { return readBack.take(reply); });
    return readBack.remaining();
}
