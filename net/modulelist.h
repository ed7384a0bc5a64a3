#pragma once

#include "devicerecord.h"
#include "packedrecord.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

// The most modules a search lists: far above any real segment, so that only a flood of forged replies reaches it,
// and its memory stays bounded.
constexpr int MostListedModules = 1000000;

// The modules the replies of a search name, merged by MAC and in the order they first answered: the window's table
// and kestrelctl's lists read the same list. Each module is packed into the bytes of its reply and decoded when
// read, so that the list of a large search stays small; what is read is always the record as it was put in.
class ModuleList
{
public:
    enum class Sighting {
        New, // the first reply of this MAC: listed at the end
        Repeated, // this MAC answered before from the same address
        OtherSource, // this MAC answered before from another address: two modules share the MAC
        Full, // a new MAC, but the list holds capacity() modules already: not listed
    };

    explicit ModuleList(int capacity = MostListedModules)
        : most(capacity)
    {
    }
    int capacity() const { return most; }

    // Takes a reply; *firstSource (when given) is the address the MAC's listed module answered from. A repeated
    // reply changes nothing here: the caller decides whether it replaces the listed one.
    Sighting add(const DeviceRecord &reply, QString *firstSource = nullptr);
    // The same, keeping the plain frame the receive path holds instead of laying the record out again.
    Sighting add(const DeviceRecord &reply, const QByteArray &plainFrame, QString *firstSource = nullptr);
    // A listed module's newer values (a later reply, from wherever it now answers, or what "Configure" sent it).
    void replace(int index, const DeviceRecord &record);
    void clear(); // and its memory, which a large search may have taken
    void removeLast();

    DeviceRecord at(int index) const { return modules.at(index).record(); }
    DeviceRecord first() const { return at(0); }
    DeviceRecord last() const { return at(size() - 1); }
    QString sourceIp(int index) const { return modules.at(index).sourceIp(); }
    // A field that names the module, without decoding the rest: what a row of a list shows.
    QString identity(int index, ReplyIdentity field) const { return modules.at(index).identity(field); }
    int size() const { return modules.size(); }
    bool isEmpty() const { return modules.isEmpty(); }
    // The element of a MAC, or -1; without decoding any.
    int indexOf(const QString &macAddress) const;
    bool contains(const QString &macAddress) const { return indexOf(macAddress) >= 0; }

    // Each record in order, decoded as it is reached.
    class const_iterator
    {
    public:
        const_iterator(const ModuleList &list, int index)
            : list(&list)
            , index(index)
        {
        }
        DeviceRecord operator*() const { return list->at(index); }
        const_iterator &operator++()
        {
            ++index;
            return *this;
        }
        bool operator!=(const const_iterator &other) const { return index != other.index; }

    private:
        const ModuleList *list;
        int index;
    };
    const_iterator begin() const { return {*this, 0}; }
    const_iterator end() const { return {*this, size()}; }

private:
    template<typename Pack> Sighting addPacked(const DeviceRecord &reply, QString *firstSource, const Pack &pack);

    QVector<PackedRecord> modules;
    // MAC -> element: as the MAC's 48 bits where it has them, as its text otherwise.
    QHash<quint64, int> byMacBits;
    QHash<QString, int> byMacText;
    int most = MostListedModules;
};
