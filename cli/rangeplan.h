#pragma once

#include "broadcastinterfaces.h"
#include "foundmodules.h"
#include "inventory.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// An address range "FIRST-LAST", both dotted IPv4, FIRST not above LAST.
struct AddressRange {
    quint32 first = 0;
    quint32 last = 0;
    quint64 size() const { return quint64(last) - first + 1; }
};
std::optional<AddressRange> parseAddressRange(const QString &text);

// What `provision --ip-range` was asked for.
struct RangeRequest {
    AddressRange range;
    QString namePattern; // "{n}" stands for the number; empty: names are left as they are
    std::optional<int> firstNumber; // where {n} starts; by default after the highest number in use
    QJsonObject common; // what every new row gets besides its address and name (mask, gateway)
    bool all = false; // modules in service are re-addressed too
    bool foreignOnly = false; // only modules whose address lies in no subnet of their adapter
};

// The inventory a range gives: the rows of an earlier run kept as they were (each module listed there keeps its
// planned address and name), then a new row for each module that needs an address.
struct RangePlan {
    QVector<InventoryRow> rows;
    int keptRows = 0; // rows of the earlier inventory
    int leftAlone = 0; // modules in service that keep their address and name
    QString conflict; // why nothing may be sent; the rows are then empty
};

// Which modules get an address: by default those that need one (the factory address, an address another module
// or an adapter also has, an address in no subnet of their adapter, an address no module may have); all of them
// with request.all; only the foreign ones with request.foreignOnly. Each gets the next address of the range that
// lies in a subnet of the adapter it answered on and that nobody has or is planned to have: not an adapter's own
// address, a gateway, an address a module that answered reports, the network or broadcast address of the adapter's
// subnet or of the mask the module will have. Names never repeat: {n} goes on after the highest number any module
// or row already has in the pattern, skipping names in use. The plan has no I/O: the caller searched and read.
RangePlan planRange(const RangeRequest &request, const QList<FoundModule> &answered,
                    const QList<BroadcastInterface> &adapters, const QVector<InventoryRow> &earlier);
