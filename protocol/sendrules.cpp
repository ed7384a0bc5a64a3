/*
 * Judges whether a module record may be sent, and words the result. Judge runs the rules in frame
 * order over one record and a set of edited-field flags, collecting a SendRefusal for every rule
 * broken. findSendRefusal first requires a MAC target and returns the first refusal;
 * findValueRefusal judges each value alone, without relations; reportedRuleBreaks judges every
 * field and keeps the breaks on fields nobody changed. fieldsChangedFrom builds those flags by
 * comparing two records, sendRefusalText turns a refusal into a message, and findAddressClash
 * looks for another holder of a newly set static address.
 */
#include "sendrules.h"

#include "frameconstants.h"
#include "framelayout.h"
#include "parameterlimits.h"

#include <QVector>

namespace {

constexpr int LargestPrefixWithHosts = 30; // a /31 or /32 leaves no host beside the module

constexpr int decimalDigits(int value)
{
    // decimalDigits(65535) is 5: one digit for each division by ten, until the value is below 10.
    return value < 10 ? 1 : 1 + decimalDigits(value / 10);
}

// What a QIntValidator of the form accepts as a finished number, in ASCII digits only.
bool isAcceptedNumber(const QString &text, int bottom, int top)
{
    // Length is refused before parsing, so "065535" fails against a top of 65535 although its
    // value fits, and parsing never sees more digits than top has.
    if (text.size() > decimalDigits(top))
        return false;
    const std::optional<quint32> value = parseDecimal(text); // no wrap: at most 7 digits here
    return value && *value >= quint32(bottom) && *value <= quint32(top);
}

// Modes in which a module sends to a remote end, and so needs its address and port.
bool usesRemoteEnd(int workMode)
{
    return workMode == Module::Udp || workMode == Module::TcpClient;
}

// A mask as its prefix length, when its ones come first without a gap.
std::optional<int> prefixLength(quint32 mask)
{
    if ((~mask & (~mask + 1)) != 0) // the zeros below the last one must run to the end
        return std::nullopt;
    int length = 0;
    // Counts ones down from the top bit; the loop stops at the first zero, or after 32 ones when
    // the bit shifts out.
    for (quint32 bit = 0x80000000u; bit && (mask & bit); bit >>= 1)
        ++length;
    return length;
}

bool maskHasHosts(int prefix)
{
    return prefix >= 1 && prefix <= LargestPrefixWithHosts;
}

// The subnet a module's address lies in, when its mask is one that leaves room for hosts.
struct Subnet {
    // network is the module's address with the host bits cleared; module keeps the address itself.
    quint32 network = 0;
    quint32 mask = 0;
    int prefix = 0;
    quint32 module = 0;

    quint32 broadcast() const { return network | ~mask; }
    bool contains(quint32 address) const { return (address & mask) == network; }
    QString text() const { return QStringLiteral("%1/%2").arg(ipv4Text(network)).arg(prefix); }
};

// Empty when either text is no address, or the mask has a gap or a prefix of 0, 31 or 32; every
// subnet rule then passes without a word.
std::optional<Subnet> subnetOf(const DeviceRecord &record)
{
    const std::optional<quint32> address = ipv4Value(record.localIp);
    const std::optional<quint32> mask = ipv4Value(record.subnetMask);
    if (!address || !mask)
        return std::nullopt;
    const std::optional<int> prefix = prefixLength(*mask);
    if (!prefix || !maskHasHosts(*prefix))
        return std::nullopt;
    return Subnet {*address & *mask, *mask, *prefix, *address};
}

// Holds a reference to the record, so a Judge must not outlive it. Each judge method returns at
// most one refusal: the first rule its field breaks.
class Judge
{
public:
    Judge(const DeviceRecord &record, EditedFields edited, bool relations = true)
        : record(record)
        , edited(edited)
        , relations(relations)
    {
    }

    QVector<SendRefusal> refusals() const
    {
        QVector<SendRefusal> found;
        const auto add = [&found](const std::optional<SendRefusal> &refusal) {
            if (refusal)
                found.append(*refusal);
        };
        // Switching to a static address puts the address, mask and gateway in force, so they are
        // judged even though unchanged; switching to DHCP judges none of them unless edited.
        const bool becameStatic = edited.testFlag(EditedField::IpType) && record.ipType == Module::StaticIp;
        const bool maskJudged = becameStatic || edited.testFlag(EditedField::SubnetMask);
        const bool gatewayJudged = becameStatic || edited.testFlag(EditedField::Gateway);
        const bool addressJudged = becameStatic || edited.testFlag(EditedField::LocalIp);
        // In frame order, the relations after the values they relate. A gateway nobody changed is not judged
        // against a new address: it goes back as reported, and reportedRuleBreaks points it out.
        if (maskJudged)
            add(judgeMask());
        if (gatewayJudged)
            add(judgeGatewayAlone());
        if (addressJudged)
            add(judgeModuleAddress());
        if ((addressJudged || maskJudged) && relations)
            add(judgeAddressInSubnet());
        if (edited.testFlag(EditedField::Gateway) && relations)
            add(judgeGateway());
        if (localPortJudged())
            add(judgeLocalPort());
        // A mode changed to UDP or TCP Client starts using the remote address and port, so both
        // are judged even when left as they were; this happens only with relations.
        const bool remoteNeeded
            = relations && edited.testFlag(EditedField::WorkMode) && usesRemoteEnd(record.workMode);
        if (remoteNeeded || edited.testFlag(EditedField::RemoteIp))
            add(judgeRemoteAddress());
        if (remoteNeeded || edited.testFlag(EditedField::RemotePort))
            add(judgeNumber(ConfigField::RemotePort, record.remotePort, PortBottom, PortTop));
        if (edited.testFlag(EditedField::BaudRate))
            add(judgeNumber(ConfigField::BaudRate, record.baudRate, BaudBottom, BaudTop));
        return found;
    }

private:
    // Every refusal carries the module's address for the message; subnet stays empty unless
    // inSubnet fills it.
    SendRefusal refusal(ConfigField field, SendRule rule, const QString &value) const
    {
        SendRefusal result;
        result.field = field;
        result.rule = rule;
        result.value = value;
        result.moduleAddress = record.localIp;
        return result;
    }

    SendRefusal inSubnet(ConfigField field, SendRule rule, const QString &value, const Subnet &subnet) const
    {
        SendRefusal result = refusal(field, rule, value);
        result.subnet = subnet.text();
        return result;
    }

    std::optional<SendRefusal> judgeAddressText(ConfigField field, const QString &text) const
    {
        // Every later rule dereferences ipv4Value only after this syntax check has passed;
        // ipv4Value fails only where parseIpv4 does.
        if (!parseIpv4(text))
            return refusal(field, SendRule::NotAnAddress, text);
        return std::nullopt;
    }

    std::optional<SendRefusal> judgeGatewayAlone() const
    {
        if (std::optional<SendRefusal> syntax = judgeAddressText(ConfigField::Gateway, record.gateway))
            return syntax;
        const quint32 gateway = *ipv4Value(record.gateway);
        if (gateway != 0 && addressKind(gateway) != AddressKind::Host)
            return refusal(ConfigField::Gateway, SendRule::NotAHost, record.gateway);
        return std::nullopt;
    }

    std::optional<SendRefusal> judgeMask() const
    {
        if (std::optional<SendRefusal> syntax = judgeAddressText(ConfigField::SubnetMask, record.subnetMask))
            return syntax;
        const std::optional<int> prefix = prefixLength(*ipv4Value(record.subnetMask));
        if (!prefix)
            return refusal(ConfigField::SubnetMask, SendRule::MaskNotContiguous, record.subnetMask);
        if (!maskHasHosts(*prefix))
            return refusal(ConfigField::SubnetMask, SendRule::MaskWithoutHosts, record.subnetMask);
        return std::nullopt;
    }

    std::optional<SendRefusal> judgeModuleAddress() const
    {
        if (std::optional<SendRefusal> syntax = judgeAddressText(ConfigField::LocalIp, record.localIp))
            return syntax;
        if (addressKind(*ipv4Value(record.localIp)) != AddressKind::Host)
            return refusal(ConfigField::LocalIp, SendRule::NotAHost, record.localIp);
        return std::nullopt;
    }

    // The address against the mask in force; a mask that is not one places nothing and is pointed out elsewhere.
    std::optional<SendRefusal> judgeAddressInSubnet() const
    {
        const std::optional<Subnet> subnet = subnetOf(record);
        if (!subnet || addressKind(subnet->module) != AddressKind::Host)
            return std::nullopt;
        if (subnet->module == subnet->network)
            return inSubnet(ConfigField::LocalIp, SendRule::NetworkAddress, record.localIp, *subnet);
        if (subnet->module == subnet->broadcast())
            return inSubnet(ConfigField::LocalIp, SendRule::BroadcastAddress, record.localIp, *subnet);
        return std::nullopt;
    }

    std::optional<SendRefusal> judgeGateway() const
    {
        const std::optional<quint32> gateway = ipv4Value(record.gateway);
        const std::optional<Subnet> subnet = subnetOf(record);
        if (!gateway || *gateway == 0 || !subnet)
            return std::nullopt; // 0.0.0.0: no gateway, the user's choice
        const QString &text = record.gateway;
        if (addressKind(*gateway) != AddressKind::Host)
            return refusal(ConfigField::Gateway, SendRule::NotAHost, text);
        if (!subnet->contains(*gateway))
            return inSubnet(ConfigField::Gateway, SendRule::OutsideSubnet, text, *subnet);
        if (*gateway == subnet->network)
            return inSubnet(ConfigField::Gateway, SendRule::NetworkAddress, text, *subnet);
        if (*gateway == subnet->broadcast())
            return inSubnet(ConfigField::Gateway, SendRule::BroadcastAddress, text, *subnet);
        if (*gateway == subnet->module)
            return inSubnet(ConfigField::Gateway, SendRule::ModuleItself, text, *subnet);
        return std::nullopt;
    }

    bool localPortJudged() const
    {
        return edited.testFlag(EditedField::WorkMode) || edited.testFlag(EditedField::LocalPort)
            || edited.testFlag(EditedField::RandomPort);
    }

    std::optional<SendRefusal> judgeLocalPort() const
    {
        // A local port of "0" stands for random. It passes with randomPort set in TCP Client, or
        // while the mode is not judged. In UDP with randomPort set and relations on, it is
        // RandomNeedsClient; without randomPort it is always refused.
        if (record.localPort == QLatin1String("0")) {
            // Judged alone, "random" waits for the module's mode, unless the same edit gives the mode too.
            const bool modeKnown = relations || edited.testFlag(EditedField::WorkMode);
            if (record.randomPort && (!modeKnown || record.workMode == Module::TcpClient))
                return std::nullopt;
            return refusal(ConfigField::LocalPort, SendRule::RandomNeedsClient, record.localPort);
        }
        return judgeNumber(ConfigField::LocalPort, record.localPort, PortBottom, PortTop);
    }

    std::optional<SendRefusal> judgeNumber(ConfigField field, const QString &text, int bottom, int top) const
    {
        if (!isAcceptedNumber(text, bottom, top))
            return refusal(field, SendRule::NotANumber, text);
        return std::nullopt;
    }

    std::optional<SendRefusal> judgeRemoteAddress() const
    {
        const QString &text = record.remoteIp;
        if (std::optional<SendRefusal> syntax = judgeAddressText(ConfigField::RemoteIp, text))
            return syntax;
        // A syntax error is reported in any mode; the rules below apply only with relations and in
        // a mode that sends.
        if (!relations || !usesRemoteEnd(record.workMode))
            return std::nullopt; // a server answers whoever calls: the remote end is not used
        const quint32 remote = *ipv4Value(text);
        const AddressKind kind = addressKind(remote);
        if (kind == AddressKind::ThisNetwork)
            return refusal(ConfigField::RemoteIp, SendRule::RemoteUnset, text);
        if (kind == AddressKind::Loopback || kind == AddressKind::Reserved)
            return refusal(ConfigField::RemoteIp, SendRule::RemoteUnreachable, text);
        const std::optional<quint32> module = ipv4Value(record.localIp);
        // The module's own address is refused only while that address is static.
        if (module && remote == *module && record.ipType == Module::StaticIp)
            return refusal(ConfigField::RemoteIp, SendRule::ModuleItself, text);
        if (record.workMode != Module::TcpClient)
            return std::nullopt; // UDP may send to a group or to everyone on the subnet
        if (kind != AddressKind::Host)
            return refusal(ConfigField::RemoteIp, SendRule::RemoteNotUnicast, text);
        const std::optional<Subnet> subnet = subnetOf(record);
        if (subnet && record.ipType == Module::StaticIp && subnet->contains(remote)
            && (remote == subnet->broadcast() || remote == subnet->network))
            return inSubnet(ConfigField::RemoteIp, SendRule::RemoteNotUnicast, text, *subnet);
        return std::nullopt;
    }

    const DeviceRecord &record;
    EditedFields edited;
    bool relations; // judge values against each other and the mode, not only each on its own
};

// Phrases the kind of an address for messages; Host falls through to the last return.
QString kindText(quint32 address)
{
    switch (addressKind(address)) {
    case AddressKind::ThisNetwork:
        return QStringLiteral("an address of \"this network\" (0.x.x.x)");
    case AddressKind::Loopback:
        return QStringLiteral("a loopback address (127.x.x.x)");
    case AddressKind::Multicast:
        return QStringLiteral("a multicast address (224.0.0.0 to 239.255.255.255)");
    case AddressKind::Reserved:
        return QStringLiteral("a reserved address (240.0.0.0 and above)");
    case AddressKind::LimitedBroadcast:
        return QStringLiteral("the broadcast address");
    case AddressKind::Host:
        break;
    }
    return QStringLiteral("a host address");
}

bool isEdited(ConfigField field, EditedFields edited)
{
    // Maps a refused field to its edited flags. A local port counts as edited when either its
    // number or its random flag changed; Target and None never count.
    switch (field) {
    case ConfigField::LocalIp:
        return edited.testFlag(EditedField::LocalIp);
    case ConfigField::SubnetMask:
        return edited.testFlag(EditedField::SubnetMask);
    case ConfigField::Gateway:
        return edited.testFlag(EditedField::Gateway);
    case ConfigField::RemoteIp:
        return edited.testFlag(EditedField::RemoteIp);
    case ConfigField::LocalPort:
        return edited.testFlag(EditedField::LocalPort) || edited.testFlag(EditedField::RandomPort);
    case ConfigField::RemotePort:
        return edited.testFlag(EditedField::RemotePort);
    case ConfigField::BaudRate:
        return edited.testFlag(EditedField::BaudRate);
    case ConfigField::Target:
    case ConfigField::None:
        break;
    }
    return false;
}

} // namespace

AddressKind addressKind(quint32 address)
{
    const quint32 first = address >> 24;
    if (address == 0xFFFFFFFFu)
        return AddressKind::LimitedBroadcast;
    if (first == 0)
        return AddressKind::ThisNetwork;
    if (first == 127)
        return AddressKind::Loopback;
    if (first >= 224 && first <= 239)
        return AddressKind::Multicast;
    if (first >= 240)
        return AddressKind::Reserved;
    return AddressKind::Host;
}

std::optional<quint32> ipv4Value(const QString &text)
{
    const std::optional<Ipv4Octets> octets = parseIpv4(text);
    if (!octets)
        return std::nullopt;
    return quint32((*octets)[0]) << 24 | quint32((*octets)[1]) << 16 | quint32((*octets)[2]) << 8 | (*octets)[3];
}

QString ipv4Text(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

EditedFields fieldsChangedFrom(const DeviceRecord &loaded, const DeviceRecord &now)
{
    // Compares the texts as stored, so a port "80" changed to "080" counts as edited; fields
    // outside these ten flags are never marked.
    EditedFields edited;
    edited.setFlag(EditedField::SubnetMask, loaded.subnetMask != now.subnetMask);
    edited.setFlag(EditedField::Gateway, loaded.gateway != now.gateway);
    edited.setFlag(EditedField::LocalIp, loaded.localIp != now.localIp);
    edited.setFlag(EditedField::LocalPort, loaded.localPort != now.localPort);
    edited.setFlag(EditedField::RemoteIp, loaded.remoteIp != now.remoteIp);
    edited.setFlag(EditedField::RemotePort, loaded.remotePort != now.remotePort);
    edited.setFlag(EditedField::BaudRate, loaded.baudRate != now.baudRate);
    edited.setFlag(EditedField::WorkMode, loaded.workMode != now.workMode);
    edited.setFlag(EditedField::RandomPort, loaded.randomPort != now.randomPort);
    edited.setFlag(EditedField::IpType, loaded.ipType != now.ipType);
    return edited;
}

SendRefusal findSendRefusal(const DeviceRecord &record, EditedFields edited)
{
    // A record without a MAC of MacDigits characters has no target and is refused before any value
    // is judged. Otherwise the first refusal in frame order is returned, or a default SendRefusal
    // when there is none.
    if (record.macAddress.size() != MacDigits) {
        SendRefusal refusal;
        refusal.field = ConfigField::Target;
        refusal.rule = SendRule::NoTarget;
        refusal.value = record.macAddress;
        return refusal;
    }
    const QVector<SendRefusal> refusals = Judge(record, edited).refusals();
    return refusals.isEmpty() ? SendRefusal() : refusals.first();
}

SendRefusal findValueRefusal(const DeviceRecord &record, EditedFields edited)
{
    // With relations off, no value is judged against another or against the mode, and an unedited
    // mode leaves "random" accepted.
    const QVector<SendRefusal> refusals = Judge(record, edited, false).refusals();
    return refusals.isEmpty() ? SendRefusal() : refusals.first();
}

ConfigField findInvalidConfigField(const DeviceRecord &record, EditedFields edited)
{
    return findSendRefusal(record, edited).field;
}

bool isAcceptedFieldText(ConfigField field, const QString &text, bool randomPort, int workMode)
{
    // Judges one text as a form field would take it, without the rules that relate fields; a
    // target is judged by its length only, and None accepts anything.
    switch (field) {
    case ConfigField::SubnetMask:
    case ConfigField::Gateway:
    case ConfigField::LocalIp:
    case ConfigField::RemoteIp:
        return parseIpv4(text).has_value();
    case ConfigField::LocalPort:
        if (text == QLatin1String("0"))
            return randomPort && workMode == Module::TcpClient;
        return isAcceptedNumber(text, PortBottom, PortTop);
    case ConfigField::RemotePort:
        return isAcceptedNumber(text, PortBottom, PortTop);
    case ConfigField::BaudRate:
        return isAcceptedNumber(text, BaudBottom, BaudTop);
    case ConfigField::Target:
        return text.size() == MacDigits;
    case ConfigField::None:
        break;
    }
    return true;
}

QString sendRefusalText(const SendRefusal &refusal)
{
    // Rules that name an address kind dereference ipv4Value on the value; Judge makes those
    // refusals only after the text has parsed.
    const QString value = refusal.value.isEmpty() ? QStringLiteral("an empty value")
                                                   : QStringLiteral("\"%1\"").arg(refusal.value);
    switch (refusal.rule) {
    case SendRule::None:
        break;
    case SendRule::NoTarget:
        return QStringLiteral("no module is selected");
    case SendRule::NotAnAddress:
        return QStringLiteral("%1 is not an address: expected four numbers from 0 to 255 joined by dots, such as "
                              "192.168.1.10")
            .arg(value);
    case SendRule::NotANumber:
        // Only the baud rate has its own wording; every other field refused as NotANumber is
        // worded as a port.
        if (refusal.field == ConfigField::BaudRate)
            return QStringLiteral("%1 is not a baud rate: expected a number from %2 to %3")
                .arg(value)
                .arg(BaudBottom)
                .arg(BaudTop);
        return QStringLiteral("%1 is not a port: expected a number from %2 to %3").arg(value).arg(PortBottom).arg(PortTop);
    case SendRule::RandomNeedsClient:
        return QStringLiteral("local port 0 (\"random\") is for mode TCP Client with \"Random\" ticked only; "
                              "expected a number from %1 to %2")
            .arg(PortBottom)
            .arg(PortTop);
    case SendRule::NotAHost:
        return QStringLiteral("%1 is %2, not a host address").arg(value, kindText(*ipv4Value(refusal.value)));
    case SendRule::NetworkAddress:
        return QStringLiteral("%1 is the network address of the subnet %2, not a host").arg(value, refusal.subnet);
    case SendRule::BroadcastAddress:
        return QStringLiteral("%1 is the broadcast address of the subnet %2, not a host").arg(value, refusal.subnet);
    case SendRule::MaskNotContiguous:
        return QStringLiteral("%1 is not a subnet mask: its ones must come first, without a gap, such as "
                              "255.255.255.0")
            .arg(value);
    case SendRule::MaskWithoutHosts:
        return QStringLiteral("%1 leaves no room for hosts: expected a mask from 128.0.0.0 (/1) to "
                              "255.255.255.252 (/30)")
            .arg(value);
    case SendRule::OutsideSubnet:
        return QStringLiteral("%1 lies outside the module's subnet %2: expected 0.0.0.0 (no gateway) or a host of "
                              "that subnet")
            .arg(value, refusal.subnet);
    case SendRule::ModuleItself:
        return QStringLiteral("%1 is the module's own address").arg(value);
    case SendRule::RemoteUnset:
        return QStringLiteral("%1 is no remote end: in modes UDP and TCP Client the module sends to this address")
            .arg(value);
    case SendRule::RemoteNotUnicast:
        // With a subnet, the remote is that subnet's network or broadcast address; without one, it
        // was refused for its kind.
        return refusal.subnet.isEmpty()
            ? QStringLiteral("%1 is %2: a TCP client connects to one host").arg(value, kindText(*ipv4Value(refusal.value)))
            : QStringLiteral("%1 is not a host of the subnet %2: a TCP client connects to one host")
                  .arg(value, refusal.subnet);
    case SendRule::RemoteUnreachable:
        return QStringLiteral("%1 is %2: no peer can be reached there").arg(value, kindText(*ipv4Value(refusal.value)));
    }
    return QString();
}

QList<SendRefusal> reportedRuleBreaks(const DeviceRecord &reported, const DeviceRecord &wanted)
{
    // Judges the wanted record as if every field were edited, keeps the refusals of fields the
    // user left, and reports each field once. A field counts as said even when its refusal is
    // dropped, so an unedited gateway gets only its first refusal.
    const EditedFields edited = fieldsChangedFrom(reported, wanted);
    QList<SendRefusal> breaks;
    QList<ConfigField> said;
    for (const SendRefusal &refusal : Judge(wanted, AllFieldsEdited).refusals()) {
        if (!isEdited(refusal.field, edited) && !said.contains(refusal.field))
            breaks << refusal;
        said << refusal.field;
    }
    return breaks;
}

std::optional<AddressHolder> findAddressClash(const DeviceRecord &reported, const DeviceRecord &wanted,
                                              const QList<AddressHolder> &holders)
{
    // Only a static address that is new is checked: one that was DHCP, unreadable or different
    // before.
    if (wanted.ipType != Module::StaticIp)
        return std::nullopt;
    const std::optional<quint32> address = ipv4Value(wanted.localIp);
    const std::optional<quint32> before = ipv4Value(reported.localIp);
    const bool changed = reported.ipType != Module::StaticIp || !before || before != address;
    if (!address || !changed)
        return std::nullopt;
    for (const AddressHolder &holder : holders) {
        // The module's own entry, matched by MAC in either case, is skipped. A holder without a
        // MAC is always compared, and one whose address does not parse never matches.
        if (!holder.macAddress.isEmpty() && holder.macAddress.compare(wanted.macAddress, Qt::CaseInsensitive) == 0)
            continue;
        if (ipv4Value(holder.address) == address)
            return holder;
    }
    return std::nullopt;
}
