/*
 * Plans addresses and names for modules out of an IPv4 range. planRange copies the rows of an
 * earlier inventory and gathers every address no new row may get: planned ones, those modules
 * report, each adapter's own, and gateways. It also gathers every name in use, then picks the
 * modules that need an address and sorts them by MAC. For each module it walks the subnets of the
 * adapter it answered on, which subnetsOf derives from the adapter's IPv4 entries, and takes the
 * first free address of the range inside one; NamePattern reads and writes the numbered names. A
 * module with no adapter or no free address turns the whole plan into a refusal with only conflict
 * set.
 */
#include "rangeplan.h"

#include "factorydefaults.h"
#include "sendrules.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

const QLatin1String IpKey("ip");
const QLatin1String NameKey("name");
const QLatin1String MaskKey("mask");
const QLatin1String GatewayKey("gateway");
const QLatin1String NumberPlaceholder("{n}");
constexpr int LargestPrefixWithHosts = 30;

// One IPv4 subnet of an adapter.
struct AdapterSubnet {
    quint32 network = 0;
    quint32 broadcast = 0;
    int prefix = 0;
    QString text() const { return QStringLiteral("%1/%2").arg(ipv4Text(network)).arg(prefix); }
    bool contains(quint32 address) const { return address >= network && address <= broadcast; }
};

quint32 maskOf(int prefix)
{
    // Shifting a 32-bit value by 32 is undefined, so prefix 0 gives 0 directly; prefix 24 gives
    // 0xFFFFFF00.
    return prefix <= 0 ? 0 : quint32(0xFFFFFFFFu << (32 - prefix));
}

QVector<AdapterSubnet> subnetsOf(const BroadcastInterface &adapter)
{
    QVector<AdapterSubnet> subnets;
    for (const QNetworkAddressEntry &entry : adapter.ipv4Entries) {
        const quint32 address = entry.ip().toIPv4Address();
        const int prefix = entry.prefixLength();
        if (prefix < 1 || prefix > LargestPrefixWithHosts)
            continue;
        const quint32 mask = maskOf(prefix);
        subnets.append({address & mask, (address & mask) | ~mask, prefix});
    }
    return subnets;
}

// The network and broadcast address of a mask given as text, when it is one with room for hosts.
bool isEdgeOfMask(quint32 address, const QString &maskText)
{
    const std::optional<quint32> mask = ipv4Value(maskText);
    if (!mask || (~*mask & (~*mask + 1)) != 0 || *mask == 0 || (~*mask) < 3)
        return false;
    return (address & ~*mask) == 0 || (address & ~*mask) == ~*mask;
}

// With a single adapter that one is taken even when the index differs; with several and no match
// the module has none.
const BroadcastInterface *adapterOf(const FoundModule &module, const QList<BroadcastInterface> &adapters)
{
    for (const BroadcastInterface &adapter : adapters) {
        if (adapter.index == module.record.interfaceIndex)
            return &adapter;
    }
    return adapters.size() == 1 ? &adapters.first() : nullptr;
}

// The name pattern as a matcher of its numbers: "Line3-{n}" matches "Line3-17" with 17.
class NamePattern
{
public:
    // The first {n} becomes a group of one to nine digits, which always fits an int, and each
    // later {n} becomes a backreference to it; the rest is escaped and the match is anchored at
    // both ends.
    explicit NamePattern(const QString &pattern)
        : pattern(pattern)
    {
        // Every {n} stands for the same number: "L-{n}-{n}" matches "L-7-7".
        const QStringList parts = pattern.split(NumberPlaceholder);
        QString expression = QStringLiteral("\\A") + QRegularExpression::escape(parts.first());
        for (int i = 1; i < parts.size(); ++i)
            expression += (i == 1 ? QStringLiteral("([0-9]{1,9})") : QStringLiteral("\\1"))
                + QRegularExpression::escape(parts.at(i));
        matcher.setPattern(expression + QStringLiteral("\\z"));
    }

    std::optional<int> numberOf(const QString &name) const
    {
        const QRegularExpressionMatch match = matcher.match(name);
        // A pattern without {n} has no group, so even a name equal to it yields no number.
        if (!pattern.contains(NumberPlaceholder) || !match.hasMatch())
            return std::nullopt;
        return match.captured(1).toInt();
    }

    QString name(int number) const
    {
        QString text = pattern;
        return text.replace(NumberPlaceholder, QString::number(number));
    }

private:
    QString pattern;
    QRegularExpression matcher;
};

} // namespace

// Exactly one '-' is allowed; equal ends give a one-address range.
std::optional<AddressRange> parseAddressRange(const QString &text)
{
    const QStringList ends = text.split(QLatin1Char('-'));
    if (ends.size() != 2)
        return std::nullopt;
    const std::optional<quint32> first = ipv4Value(ends.at(0));
    const std::optional<quint32> last = ipv4Value(ends.at(1));
    if (!first || !last || *first > *last)
        return std::nullopt;
    return AddressRange {*first, *last};
}

RangePlan planRange(const RangeRequest &request, const QList<FoundModule> &answered,
                    const QList<BroadcastInterface> &adapters, const QVector<InventoryRow> &earlier)
{
    RangePlan plan;
    plan.rows = earlier;
    plan.keptRows = earlier.size();

    QSet<QString> listed; // MACs the earlier inventory already plans
    QSet<quint32> taken; // addresses nobody new may get
    QSet<QString> namesInUse;
    for (const InventoryRow &row : earlier) {
        listed.insert(row.mac);
        // An earlier row's planned address stays reserved even when its module did not answer this
        // time.
        if (const std::optional<quint32> address = ipv4Value(row.fields.value(IpKey).toString()))
            taken.insert(*address);
        if (row.fields.contains(NameKey))
            namesInUse.insert(row.fields.value(NameKey).toString());
    }
    QHash<quint32, int> holders; // address -> how many modules report it
    for (const FoundModule &module : answered) {
        namesInUse.insert(module.record.deviceName);
        // A module's current address is taken too, so a re-addressed module always moves away from
        // it.
        for (const QString &address : {module.record.localIp, module.record.gateway}) {
            if (const std::optional<quint32> value = ipv4Value(address))
                taken.insert(*value);
        }
        if (const std::optional<quint32> value = ipv4Value(module.record.localIp))
            ++holders[*value];
    }
    QSet<quint32> adapterAddresses;
    for (const BroadcastInterface &adapter : adapters) {
        for (const QNetworkAddressEntry &entry : adapter.ipv4Entries)
            adapterAddresses.insert(entry.ip().toIPv4Address());
    }
    taken.unite(adapterAddresses);
    if (const std::optional<quint32> gateway = ipv4Value(request.common.value(GatewayKey).toString()))
        taken.insert(*gateway);

    // Which modules get a new row, in MAC order.
    const std::optional<quint32> factoryAddress = ipv4Value(factoryDefaultRecord().localIp);
    QVector<const FoundModule *> chosen;
    for (const FoundModule &module : answered) {
        if (listed.contains(module.record.macAddress))
            continue;
        const BroadcastInterface *adapter = adapterOf(module, adapters);
        const std::optional<quint32> address = ipv4Value(module.record.localIp);
        bool inSubnet = false;
        if (adapter && address) {
            for (const AdapterSubnet &subnet : subnetsOf(*adapter))
                inSubnet = inSubnet || subnet.contains(*address);
        }
        // Without an adapter the subnet test cannot be made here, so the module's own flag
        // decides.
        const bool foreign = adapter ? !inSubnet : module.foreignSubnet;
        const bool needsAddress = !address || addressKind(*address) != AddressKind::Host || address == factoryAddress
            || holders.value(*address) > 1 || adapterAddresses.contains(*address) || foreign;
        // With foreignOnly the other modules are neither chosen nor counted; otherwise a module
        // not chosen counts as left alone, and with all no module is.
        if (request.foreignOnly ? foreign : (request.all || needsAddress))
            chosen.append(&module);
        else if (!request.foreignOnly)
            ++plan.leftAlone;
    }
    // MAC order makes addresses and numbers follow the MACs rather than the order of replies;
    // unique then keeps one entry per MAC.
    std::sort(chosen.begin(), chosen.end(), [](const FoundModule *a, const FoundModule *b) {
        return a->record.macAddress < b->record.macAddress;
    });
    chosen.erase(std::unique(chosen.begin(), chosen.end(),
                             [](const FoundModule *a, const FoundModule *b) {
                                 return a->record.macAddress == b->record.macAddress;
                             }),
                 chosen.end());

    const NamePattern pattern(request.namePattern);
    int highest = 0;
    for (const QString &name : qAsConst(namesInUse))
        highest = std::max(highest, pattern.numberOf(name).value_or(0));
    int number = request.firstNumber.value_or(highest + 1);

    QHash<quint32, quint64> next; // per adapter subnet (by its network address): where the search goes on
    for (const FoundModule *module : qAsConst(chosen)) {
        const BroadcastInterface *adapter = adapterOf(*module, adapters);
        if (!adapter) {
            // One module that cannot be placed refuses the whole plan, which then has no rows.
            RangePlan refused;
            refused.conflict = QStringLiteral("%1 answered on no adapter this computer searched through")
                                   .arg(module->record.macAddress);
            return refused;
        }
        // The mask the module will end up with decides which addresses are its network or
        // broadcast address, and those are skipped below.
        const QString mask = request.common.contains(MaskKey) ? request.common.value(MaskKey).toString()
                                                               : module->record.subnetMask;
        std::optional<quint32> found;
        bool reached = false;
        for (const AdapterSubnet &subnet : subnetsOf(*adapter)) {
            const quint64 low = std::max<quint64>(request.range.first, quint64(subnet.network) + 1);
            const quint64 high = std::min<quint64>(request.range.last, quint64(subnet.broadcast) - 1);
            if (low > high)
                continue;
            // reached separates a range that ran out inside a subnet from one that touched no
            // subnet, for the refusal below.
            reached = true;
            // Resumes where the last module in this subnet stopped; that address is in taken by
            // then, so the loop steps past it.
            quint64 candidate = std::max(low, next.value(subnet.network, low));
            while (candidate <= high && (taken.contains(quint32(candidate)) || isEdgeOfMask(quint32(candidate), mask)))
                ++candidate;
            next.insert(subnet.network, candidate);
            if (candidate <= high) {
                found = quint32(candidate);
                break;
            }
        }
        if (!found) {
            QStringList subnets;
            for (const AdapterSubnet &subnet : subnetsOf(*adapter))
                subnets << subnet.text();
            RangePlan refused;
            refused.conflict = reached
                ? QStringLiteral("the range %1-%2 has no free address left in the subnet of %3 (%4) for %5; "
                                 "%6 modules need one")
                      .arg(ipv4Text(request.range.first), ipv4Text(request.range.last), adapter->name,
                           subnets.join(QStringLiteral(", ")), module->record.macAddress)
                      .arg(chosen.size())
                : QStringLiteral("%1 answered on %2 (%3), whose subnet holds no address of the range %4-%5")
                      .arg(module->record.macAddress, adapter->name, subnets.join(QStringLiteral(", ")),
                           ipv4Text(request.range.first), ipv4Text(request.range.last));
            return refused;
        }
        taken.insert(*found);
        InventoryRow row;
        row.mac = module->record.macAddress;
        row.fields = request.common;
        // Inserted after the common fields, so the planned address and name replace any that
        // common carries.
        row.fields.insert(IpKey, ipv4Text(*found));
        if (!request.namePattern.isEmpty()) {
            // The increment comes after the name is reserved, so each number is given out once.
            while (namesInUse.contains(pattern.name(number)))
                ++number;
            row.fields.insert(NameKey, pattern.name(number));
            namesInUse.insert(pattern.name(number++));
        }
        plan.rows.append(row);
    }
    for (int i = 0; i < plan.rows.size(); ++i)
        plan.rows[i].line = i + 2; // as the written list numbers it, below its header
    return plan;
}
