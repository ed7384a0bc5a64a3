/*
 * Lists the adapters a broadcast can leave through, each with only its IPv4 address entries, and
 * answers whether an address lies in one of an adapter's subnets. adapterAddressHolders turns
 * every entry of the given adapters into a holder carrying the entry's address and the adapter's
 * name.
 */
#include "broadcastinterfaces.h"

#include <QNetworkInterface>

bool BroadcastInterface::reaches(const QHostAddress &host) const
{
    for (const QNetworkAddressEntry &entry : ipv4Entries) {
        // One matching entry is enough; an adapter with no IPv4 entries reaches nothing.
        if (host.isInSubnet(entry.ip(), entry.prefixLength()))
            return true;
    }
    return false;
}

QList<BroadcastInterface> broadcastInterfaces()
{
    constexpr QNetworkInterface::InterfaceFlags needed
        = QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanBroadcast;
    QList<BroadcastInterface> found;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        // All three flags must be set, and a loopback adapter is skipped even when it has them.
        if ((interface.flags() & needed) != needed || interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        BroadcastInterface adapter;
        adapter.index = interface.index();
        adapter.name = interface.name();
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                adapter.ipv4Entries.append(entry);
        }
        // An adapter with only IPv6 addresses is left out, so address() of any adapter returned
        // here is never null.
        if (!adapter.ipv4Entries.isEmpty())
            found.append(adapter);
    }
    return found;
}

QList<AddressHolder> adapterAddressHolders(const QList<BroadcastInterface> &adapters)
{
    QList<AddressHolder> holders;
    for (const BroadcastInterface &adapter : adapters) {
        for (const QNetworkAddressEntry &entry : adapter.ipv4Entries)
            holders.append({entry.ip().toString(), QString(), adapter.name});
    }
    return holders;
}
