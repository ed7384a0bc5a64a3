/*
 * Gathers a search's replies into a ModuleList merged by MAC, keeps the further source addresses
 * each listed MAC answered from, and notes when a new MAC was turned away. Reading back decodes
 * each module one at a time, adds its adapter name and whether its own address is outside that
 * adapter's subnets, and counts the other modules that claim the same address. The order is by
 * source IPv4 address, then MAC.
 */
#include "foundmodules.h"

#include "framelayout.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

quint32 sortableAddress(const QString &text)
{
    bool isIpv4 = false;
    const quint32 address = QHostAddress(text).toIPv4Address(&isIpv4);
    // A source that is not an IPv4 address sorts as 0, ahead of every IPv4 source; the MAC then
    // decides among those.
    return isIpv4 ? address : 0;
}

} // namespace

void FoundModules::noteSighting(ModuleList::Sighting sighting, const DeviceRecord &reply)
{
    switch (sighting) {
    case ModuleList::Sighting::OtherSource: {
        // This MAC answered before from another address: two modules share it.
        QStringList &others = otherSources[modules.indexOf(reply.macAddress)];
        // OtherSource is reported only for an address that differs from the first one, so the
        // first source never appears here, and each further address is kept once.
        if (!others.contains(reply.sourceIp))
            others << reply.sourceIp;
        break;
    }
    case ModuleList::Sighting::Full:
        // Stays set once any new MAC was turned away; nothing here clears it.
        full = true;
        break;
    case ModuleList::Sighting::New:
    case ModuleList::Sighting::Repeated:
        break;
    }
}

void FoundModules::add(const DeviceRecord &reply)
{
    noteSighting(modules.add(reply), reply);
}

void FoundModules::add(const DeviceRecord &reply, const QByteArray &plainFrame)
{
    noteSighting(modules.add(reply, plainFrame), reply);
}

FoundModule FoundModules::module(const QString &macAddress) const
{
    const int index = modules.indexOf(macAddress);
    FoundModule module;
    // An unknown MAC yields a default FoundModule with an empty record and no other sources.
    if (index >= 0) {
        module.record = modules.at(index);
        module.otherSources = otherSources.value(index);
    }
    return module;
}

FoundModule annotatedModule(const FoundModule &module, const QList<BroadcastInterface> &adapters)
{
    FoundModule result = module;
    const int index = module.record.interfaceIndex;
    // The system's name for the index is the fallback; an index of 0 or below gives an empty name.
    // A matching adapter below overrides it, and the last match wins.
    result.adapterName = index > 0 ? QNetworkInterface::interfaceNameFromIndex(index) : QString();
    for (const BroadcastInterface &adapter : adapters) {
        if (adapter.index == index) {
            result.adapterName = adapter.name;
            // Only set for an adapter whose index matches; otherwise the flag keeps the value the
            // module came with.
            result.foreignSubnet = !adapter.reaches(QHostAddress(module.record.localIp));
        }
    }
    return result;
}

QList<FoundModule> FoundModules::annotated(const QList<BroadcastInterface> &adapters) const
{
    QList<FoundModule> list;
    forEachAnnotated(adapters, [&list](const FoundModule &module) { list << module; });
    return list;
}

void FoundModules::forEachAnnotated(const QList<BroadcastInterface> &adapters,
                                    const std::function<void(const FoundModule &)> &visit) const
{
    // Each module's order and the address it claims, without its texts: (source address, MAC, module address).
    struct Place {
        quint32 source;
        QString mac;
        QString localIp;
        int index;
    };
    // Holds only the sort key, MAC and address, not the decoded record. Each record is decoded
    // again when its turn comes.
    std::vector<Place> places;
    places.reserve(size_t(size()));
    for (int index = 0; index < modules.size(); ++index) {
        const DeviceRecord record = modules.at(index);
        places.push_back({sortableAddress(record.sourceIp), record.macAddress, record.localIp, index});
    }

    // Who claims an address: (module address, MAC), the MACs sorted within each address.
    std::vector<std::pair<QString, QString>> claimed;
    claimed.reserve(places.size());
    for (const Place &place : places)
        claimed.emplace_back(place.localIp, place.mac);
    // Sorted by address, then MAC, so all claimants of one address are adjacent with their MACs
    // ascending.
    std::sort(claimed.begin(), claimed.end());

    std::sort(places.begin(), places.end(), [](const Place &a, const Place &b) {
        return a.source != b.source ? a.source < b.source : a.mac < b.mac;
    });
    for (const Place &place : places) {
        FoundModule module;
        module.record = modules.at(place.index);
        module.otherSources = otherSources.value(place.index);
        FoundModule entry = annotatedModule(module, adapters);
        // An empty MAC sorts before any other, so this finds the first pair for this address.
        const auto first = std::lower_bound(claimed.cbegin(), claimed.cend(), std::make_pair(place.localIp, QString()));
        auto end = first;
        while (end != claimed.cend() && end->first == place.localIp)
            ++end;
        // The module itself is one of the claimants. For example, three modules at one address
        // give each of them a count of 2.
        entry.ipClaimedByCount = int(end - first) - 1;
        // The first few others: at most one more than shown need be looked at, as one of them is the module.
        for (auto it = first; it != end && entry.ipClaimedBy.size() < ClaimedByShown; ++it) {
            if (it->second != place.mac)
                entry.ipClaimedBy << it->second;
        }
        // Each entry is handed over as soon as it is built; annotated() only collects them.
        visit(entry);
    }
}
