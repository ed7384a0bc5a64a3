/*
 * Supplies a Qt Test data table for address rules. addAddressRuleColumns declares seven columns
 * and must run before addAddressRuleRows, and both belong in a test's _data function.
 * addressRuleModule and addressRuleEdits rebuild a row's starting module and its edits from the
 * column values, and a null cell produces no edit. The verdicts are stored as int, so a test casts
 * refused back to ConfigField and rule back to SendRule to compare them.
 */
#pragma once

#include "factorydefaults.h"
#include "moduleenums.h"
#include "sendrules.h"

#include <QtTest>

// One table of addresses a user may type for a module, run through the rule book and through every front end
// (the window's "Configure", kestrelctl set, apply and a provisioning row), so that no rule drifts between them.
// Each row starts from a module that reports AddressRuleModule() in the row's mode and changes the addresses the
// row gives (an empty cell keeps the reported one); refused names the field the rule book refuses (None: sent).

constexpr char AddressRuleIp[] = "10.231.0.50";
constexpr char AddressRuleMask[] = "255.255.255.0";
constexpr char AddressRuleGateway[] = "10.231.0.1";
// The reported remote end; rows that keep it leave a unicast host on the module's own subnet.
constexpr char AddressRuleRemote[] = "10.231.0.9";

// The mode arrives as an int because that is how the table's column holds it, and it is cast back
// to Module::WorkMode.
inline DeviceRecord addressRuleModule(int mode)
{
    // Every field other than the four addresses and the mode keeps its factory value, so rows
    // differ only in the addresses and mode.
    DeviceRecord module = factoryDefaultRecord();
    module.localIp = QLatin1String(AddressRuleIp);
    module.subnetMask = QLatin1String(AddressRuleMask);
    module.gateway = QLatin1String(AddressRuleGateway);
    module.remoteIp = QLatin1String(AddressRuleRemote);
    module.workMode = Module::WorkMode(mode);
    return module;
}

// The row's edits over the module: key of the JSON form (and of `set`) and the text typed.
inline QList<QPair<QString, QString>> addressRuleEdits(const QString &ip, const QString &mask, const QString &gateway,
                                                      const QString &remote)
{
    // Edits come out in a fixed order (ip, mask, gateway, remote-ip) and hold only the cells the
    // row fills.
    QList<QPair<QString, QString>> edits;
    // isNull rather than isEmpty: the keep cell is a null QString and adds no edit, whereas an
    // empty but non-null string would be passed on as typed.
    if (!ip.isNull())
        edits.append({QStringLiteral("ip"), ip});
    if (!mask.isNull())
        edits.append({QStringLiteral("mask"), mask});
    if (!gateway.isNull())
        edits.append({QStringLiteral("gateway"), gateway});
    if (!remote.isNull())
        edits.append({QStringLiteral("remote-ip"), remote});
    return edits;
}

// Qt Test assigns the values a row streams to columns by position, so this order must match the
// row lambda in addAddressRuleRows.
inline void addAddressRuleColumns()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<int>("mode");    // Module::WorkMode the module reports
    QTest::addColumn<int>("refused"); // ConfigField
    QTest::addColumn<int>("rule");    // SendRule
}

inline void addAddressRuleRows()
{
    using F = ConfigField;
    using R = SendRule;
    // A null QString, which addressRuleEdits skips, so the module keeps the address it reported.
    const QString keep;
    // The enums are streamed as int to match the int columns declared in addAddressRuleColumns.
    const auto row = [](const char *name, const QString &ip, const QString &mask, const QString &gateway,
                        const QString &remote, int mode, ConfigField refused, SendRule rule) {
        QTest::newRow(name) << ip << mask << gateway << remote << mode << int(refused) << int(rule);
    };
    // Latin-1 is enough here because every address typed in these rows is ASCII.
    const auto text = [](const char *value) { return QString::fromLatin1(value); };
    // Modes are held as ints so they can be streamed into the int mode column.
    const int udp = Module::Udp;
    const int client = Module::TcpClient;
    const int server = Module::TcpServer;
    // clang-format off
    // The module's own address: a host address, each side of each boundary.
    row("ip, a host",                   text("10.231.0.60"),     keep, keep, keep, udp, F::None,    R::None);
    row("ip 0.0.0.0",                   text("0.0.0.0"),         keep, keep, keep, udp, F::LocalIp, R::NotAHost);
    row("ip 0.1.2.3",                   text("0.1.2.3"),         keep, keep, keep, udp, F::LocalIp, R::NotAHost);
    row("ip 1.0.0.1, after 0/8",        text("1.0.0.1"),         keep, keep, keep, udp, F::None,    R::None);
    row("ip 126.255.255.254",           text("126.255.255.254"), keep, keep, keep, udp, F::None,    R::None);
    row("ip 127.0.0.1, loopback",       text("127.0.0.1"),       keep, keep, keep, udp, F::LocalIp, R::NotAHost);
    row("ip 128.0.0.1, after 127/8",    text("128.0.0.1"),       keep, keep, keep, udp, F::None,    R::None);
    row("ip 223.255.255.254",           text("223.255.255.254"), keep, keep, keep, udp, F::None,    R::None);
    row("ip 224.0.0.1, multicast",      text("224.0.0.1"),       keep, keep, keep, udp, F::LocalIp, R::NotAHost);
    row("ip 239.255.255.255",           text("239.255.255.255"), keep, keep, keep, udp, F::LocalIp, R::NotAHost);
    row("ip 240.0.0.1, reserved",       text("240.0.0.1"),       keep, keep, keep, udp, F::LocalIp, R::NotAHost);
    row("ip 255.255.255.255",           text("255.255.255.255"), keep, keep, keep, udp, F::LocalIp, R::NotAHost);
    // An octet over 255 does not parse as an address at all, so the rule is NotAnAddress rather
    // than NotAHost.
    row("ip 10.231.0.300, mistyped",    text("10.231.0.300"),    keep, keep, keep, udp, F::LocalIp, R::NotAnAddress);
    // Network and broadcast address of the mask in force, /8 to /30.
    row("ip, network of /24",           text("10.231.0.0"),      keep, keep, keep, udp, F::LocalIp, R::NetworkAddress);
    row("ip, first host of /24",        text("10.231.0.3"),      keep, keep, keep, udp, F::None,    R::None);
    row("ip, last host of /24",         text("10.231.0.254"),    keep, keep, keep, udp, F::None,    R::None);
    row("ip, broadcast of /24",         text("10.231.0.255"),    keep, keep, keep, udp, F::LocalIp, R::BroadcastAddress);
    row("ip, network of /8",            text("10.0.0.0"),        text("255.0.0.0"), keep, keep, udp, F::LocalIp, R::NetworkAddress);
    row("ip, broadcast of /8",          text("10.255.255.255"),  text("255.0.0.0"), keep, keep, udp, F::LocalIp, R::BroadcastAddress);
    row("ip .255, a host of /16",       text("10.231.0.255"),    text("255.255.0.0"), keep, keep, udp, F::None, R::None);
    row("ip, broadcast of /16",         text("10.231.255.255"),  text("255.255.0.0"), keep, keep, udp, F::LocalIp, R::BroadcastAddress);
    row("ip, network of /30",           text("10.231.0.48"),     text("255.255.255.252"), keep, keep, udp, F::LocalIp, R::NetworkAddress);
    row("ip, a host of /30",            text("10.231.0.49"),     text("255.255.255.252"), keep, keep, udp, F::None, R::None);
    row("ip, broadcast of /30",         text("10.231.0.51"),     text("255.255.255.252"), keep, keep, udp, F::LocalIp, R::BroadcastAddress);
    row("ip .63 under a new /28",       text("10.231.0.63"),     text("255.255.255.240"), keep, keep, udp, F::LocalIp, R::BroadcastAddress);
    // The mask: contiguous, with room for hosts.
    row("mask /8",                      keep, text("255.0.0.0"),       keep, keep, udp, F::None,       R::None);
    // The rows accept every contiguous mask from /1 to /30.
    row("mask /1",                      keep, text("128.0.0.0"),       keep, keep, udp, F::None,       R::None);
    row("mask /30",                     keep, text("255.255.255.252"), keep, keep, udp, F::None,       R::None);
    row("mask /31",                     keep, text("255.255.255.254"), keep, keep, udp, F::SubnetMask, R::MaskWithoutHosts);
    row("mask /32",                     keep, text("255.255.255.255"), keep, keep, udp, F::SubnetMask, R::MaskWithoutHosts);
    row("mask 0.0.0.0",                 keep, text("0.0.0.0"),         keep, keep, udp, F::SubnetMask, R::MaskWithoutHosts);
    row("mask 255.0.255.0",             keep, text("255.0.255.0"),     keep, keep, udp, F::SubnetMask, R::MaskNotContiguous);
    row("mask 255.255.255.1",           keep, text("255.255.255.1"),   keep, keep, udp, F::SubnetMask, R::MaskNotContiguous);
    // The gateway: none, or a host of the module's subnet other than the module.
    row("gateway 0.0.0.0, none",        keep, keep, text("0.0.0.0"),      keep, udp, F::None,    R::None);
    row("gateway, a host",              keep, keep, text("10.231.0.254"), keep, udp, F::None,    R::None);
    row("gateway in another subnet",    keep, keep, text("10.231.1.1"),   keep, udp, F::Gateway, R::OutsideSubnet);
    row("gateway, the network",         keep, keep, text("10.231.0.0"),   keep, udp, F::Gateway, R::NetworkAddress);
    row("gateway, the broadcast",       keep, keep, text("10.231.0.255"), keep, udp, F::Gateway, R::BroadcastAddress);
    row("gateway, the module itself",   keep, keep, text("10.231.0.50"),  keep, udp, F::Gateway, R::ModuleItself);
    row("gateway 127.0.0.1",            keep, keep, text("127.0.0.1"),    keep, udp, F::Gateway, R::NotAHost);
    row("gateway 224.0.0.1",            keep, keep, text("224.0.0.1"),    keep, udp, F::Gateway, R::NotAHost);
    row("new subnet with its gateway",  text("10.9.0.5"), keep, text("10.9.0.1"), keep, udp, F::None, R::None);
    row("new subnet, gateway kept",     text("10.9.0.5"), keep, keep,     keep, udp, F::None,    R::None);
    // The remote end, by mode.
    row("udp remote 0.0.0.0",           keep, keep, keep, text("0.0.0.0"),         udp,    F::RemoteIp, R::RemoteUnset);
    row("tcp client remote 0.0.0.0",    keep, keep, keep, text("0.0.0.0"),         client, F::RemoteIp, R::RemoteUnset);
    row("tcp server remote 0.0.0.0",    keep, keep, keep, text("0.0.0.0"),         server, F::None,     R::None);
    // UDP accepts the limited broadcast, the subnet broadcast and multicast as its remote end,
    // while a TCP client refuses all three as RemoteNotUnicast.
    row("udp remote, broadcast",        keep, keep, keep, text("255.255.255.255"), udp,    F::None,     R::None);
    row("tcp client remote, broadcast", keep, keep, keep, text("255.255.255.255"), client, F::RemoteIp, R::RemoteNotUnicast);
    row("udp remote, subnet broadcast", keep, keep, keep, text("10.231.0.255"),    udp,    F::None,     R::None);
    row("tcp client, subnet broadcast", keep, keep, keep, text("10.231.0.255"),    client, F::RemoteIp, R::RemoteNotUnicast);
    row("udp remote, multicast",        keep, keep, keep, text("239.1.2.3"),       udp,    F::None,     R::None);
    row("tcp client remote, multicast", keep, keep, keep, text("239.1.2.3"),       client, F::RemoteIp, R::RemoteNotUnicast);
    // Loopback and reserved remote addresses are refused even in UDP, as unreachable rather than
    // not unicast.
    row("udp remote, loopback",         keep, keep, keep, text("127.0.0.1"),       udp,    F::RemoteIp, R::RemoteUnreachable);
    row("udp remote, reserved",         keep, keep, keep, text("240.0.0.1"),       udp,    F::RemoteIp, R::RemoteUnreachable);
    // The module's own address is refused as the remote end in both UDP and TCP client mode.
    row("udp remote, the module",       keep, keep, keep, text("10.231.0.50"),     udp,    F::RemoteIp, R::ModuleItself);
    row("tcp client remote, the module",keep, keep, keep, text("10.231.0.50"),     client, F::RemoteIp, R::ModuleItself);
    row("tcp client remote, off-subnet",keep, keep, keep, text("192.0.2.7"),       client, F::None,     R::None);
    // clang-format on
}
