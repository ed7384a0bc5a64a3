/*
 * Keeps watch's memory of modules between searches. searched() compares each module heard with its
 * last sighting through changesBetween, and ages those that did not answer until they count as
 * gone. changesBetween joins three comparisons in order: the identity fields other than the MAC,
 * the parameters through fieldDifferences, and then the sighting fields with the interface key
 * added.
 */
#include "watchbook.h"

#include "modulejson.h"
#include "modulereport.h"

#include <QSet>

namespace {

// What a sighting says beside the parameters: the firmware version, and where the module answered from.
QVector<FieldDifference> differencesIn(const QStringList &keys, const FoundModule &before, const FoundModule &after)
{
    const QJsonObject from = exportJson(before);
    const QJsonObject to = exportJson(after);
    QVector<FieldDifference> found;
    for (const QString &key : keys) {
        if (from.value(key) != to.value(key))
            found.append({key, from.value(key), to.value(key), {}, {}});
    }
    return found;
}

} // namespace

QVector<FieldDifference> WatchBook::changesBetween(const FoundModule &before, const FoundModule &after)
{
    QStringList identity = identityModuleKeys();
    // Both sightings belong to the same MAC, so comparing it would never find anything.
    identity.removeAll(QStringLiteral("mac"));
    QStringList sighting = sightingModuleKeys();
    // The interface key is added only when absent, so a module that answers through another
    // adapter is always reported as changed, and never twice.
    if (!sighting.contains(QLatin1String(InterfaceModuleKey)))
        sighting << QLatin1String(InterfaceModuleKey);
    return differencesIn(identity, before, after) + fieldDifferences(before.record, after.record, true)
        + differencesIn(sighting, before, after);
}

QVector<WatchBook::Event> WatchBook::searched(const QList<FoundModule> &heard)
{
    QVector<Event> events;
    QSet<QString> answered;
    for (const FoundModule &module : heard) {
        const QString &mac = module.record.macAddress;
        if (answered.contains(mac))
            continue; // a search lists each MAC once; a second sighting changes nothing
        answered.insert(mac);
        const auto it = known.find(mac);
        if (it == known.end()) {
            events.append({Event::Kind::Appeared, module, {}});
            known.insert(mac, {module, 0});
            continue;
        }
        const QVector<FieldDifference> changes = changesBetween(it->module, module);
        if (!changes.isEmpty())
            events.append({Event::Kind::Changed, module, changes});
        *it = {module, 0}; // answering again clears the misses
    }
    for (auto it = known.begin(); it != known.end();) {
        // Because of the short circuit, only unanswered modules have missed counted up. With
        // MissedToBeGone at 2, a module goes on its second miss in a row. QMap iterates in key
        // order, so gone events come out in MAC order.
        if (!answered.contains(it.key()) && ++it->missed >= MissedToBeGone) {
            events.append({Event::Kind::Gone, it->module, {}});
            it = known.erase(it);
        } else {
            ++it;
        }
    }
    return events;
}

int WatchBook::missedSearches(const QString &mac) const
{
    const auto it = known.constFind(mac);
    return it == known.constEnd() ? -1 : it->missed;
}
