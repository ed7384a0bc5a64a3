/*
 * Stores the modules as PackedRecords beside two MAC indexes: by 48-bit key where macAddressKey
 * yields one, by text otherwise.
 */
#include "devicelist.h"

#include "framelayout.h"

void DeviceList::append(const DeviceRecord &record)
{
    // A repeated MAC leaves the list and indexes unchanged.
    if (indexOf(record.macAddress) >= 0)
        return;
    // The size before appending is the new element's index.
    const int index = modules.size();
    modules.append(PackedRecord(record));
    if (const std::optional<quint64> bits = macAddressKey(record.macAddress))
        byMacBits.insert(*bits, index);
    else
        byMacText.insert(record.macAddress, index);
}

void DeviceList::clear()
{
    modules = {};
    byMacBits = {};
    byMacText = {};
}

void DeviceList::removeLast()
{
    const QString mac = modules.last().record().macAddress;
    // The MAC goes out of whichever index append put it in.
    if (const std::optional<quint64> bits = macAddressKey(mac))
        byMacBits.remove(*bits);
    else
        byMacText.remove(mac);
    modules.removeLast();
}

int DeviceList::indexOf(const QString &macAddress) const
{
    // This is the same key choice as append, so a MAC is looked up where it was stored.
    if (const std::optional<quint64> bits = macAddressKey(macAddress))
        return byMacBits.value(*bits, -1);
    return byMacText.value(macAddress, -1);
}
