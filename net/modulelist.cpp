/*
 * Keeps packed records in arrival order with two MAC indexes: the 48-bit key where macAddressKey
 * parses the MAC, the text otherwise. Each MAC sits in exactly one of them.
 */
#include "modulelist.h"

#include "framelayout.h"

template<typename Pack>
ModuleList::Sighting ModuleList::addPacked(const DeviceRecord &reply, QString *firstSource, const Pack &pack)
{
    const int known = indexOf(reply.macAddress);
    if (known >= 0) {
        const QString source = sourceIp(known);
        if (firstSource)
            *firstSource = source;
        return source == reply.sourceIp ? Sighting::Repeated : Sighting::OtherSource;
    }
    // The capacity is checked only after the lookup, so a known MAC is still reported as Repeated
    // or OtherSource when the list is full; only new MACs are refused.
    if (size() >= most)
        return Sighting::Full;
    const int index = modules.size();
    modules.append(pack());
    // Must use the same branch as indexOf and removeLast, or the MAC would be looked up or removed
    // in the wrong hash.
    if (const std::optional<quint64> bits = macAddressKey(reply.macAddress))
        byMacBits.insert(*bits, index);
    else
        byMacText.insert(reply.macAddress, index);
    if (firstSource)
        *firstSource = reply.sourceIp;
    return Sighting::New;
}

ModuleList::Sighting ModuleList::add(const DeviceRecord &reply, QString *firstSource)
{
    return addPacked(reply, firstSource, [&reply] { return PackedRecord(reply); });
}

ModuleList::Sighting ModuleList::add(const DeviceRecord &reply, const QByteArray &plainFrame, QString *firstSource)
{
    return addPacked(reply, firstSource,
                     [&] { return PackedRecord(plainFrame, reply.sourceIp, reply.interfaceIndex); });
}

void ModuleList::replace(int index, const DeviceRecord &record)
{
    modules.replace(index, PackedRecord(record));
}

void ModuleList::clear()
{
    // Assigning empty containers drops their storage as well as their contents.
    modules = {};
    byMacBits = {};
    byMacText = {};
}

void ModuleList::removeLast()
{
    // Decodes the last record to recover its MAC, so the index entry can be removed from the hash
    // it was put in.
    const QString mac = modules.last().record().macAddress;
    if (const std::optional<quint64> bits = macAddressKey(mac))
        byMacBits.remove(*bits);
    else
        byMacText.remove(mac);
    modules.removeLast();
}

int ModuleList::indexOf(const QString &macAddress) const
{
    if (const std::optional<quint64> bits = macAddressKey(macAddress))
        return byMacBits.value(*bits, -1);
    return byMacText.value(macAddress, -1);
}
