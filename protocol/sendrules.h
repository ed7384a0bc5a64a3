#pragma once

#include "devicerecord.h"
#include "moduleenums.h"

#include <QFlags>
#include <QList>
#include <QString>

#include <optional>

// What a module may be sent: the one rule book that the window, kestrelctl (set, apply, provision) and the frame
// builder follow, so that no front end lets through what another refuses. A front end only words the refusal.

// The parameters a configuration frame carries that a rule can refuse (and Target: no module is selected).
enum class ConfigField {
    None,
    Target, // macAddress is not 12 characters: no module is selected
    LocalIp,
    SubnetMask,
    Gateway,
    RemoteIp,
    LocalPort,
    RemotePort,
    BaudRate,
};

// The parameters a user entered or changed (on the form, on a command line, in a file). Only these are judged
// before sending: what a module reported and nobody touched goes back as it came, whether or not it could be typed.
enum class EditedField : quint16 {
    SubnetMask = 0x001,
    Gateway = 0x002,
    LocalIp = 0x004,
    LocalPort = 0x008,
    RemoteIp = 0x010,
    RemotePort = 0x020,
    BaudRate = 0x040,
    WorkMode = 0x080,
    RandomPort = 0x100,
    IpType = 0x200,
};
Q_DECLARE_FLAGS(EditedFields, EditedField)
Q_DECLARE_OPERATORS_FOR_FLAGS(EditedFields)
// Everything judged: a record nobody reported, such as one made from the factory defaults.
constexpr EditedFields AllFieldsEdited = EditedFields(0x3FF);

// The parameters whose values differ between what was loaded and what is about to be sent: texts compared as
// texts, so "0100" for a reported "100" counts as an edit.
EditedFields fieldsChangedFrom(const DeviceRecord &loaded, const DeviceRecord &now);

// Why a value may not be sent, one reason each.
enum class SendRule {
    None,
    NoTarget,           // no module selected
    NotAnAddress,       // not four parts of one to three ASCII digits, each 0 to 255
    NotANumber,         // a port or baud rate that is not ASCII digits within its range
    RandomNeedsClient,  // local port 0 ("Random") outside mode TCP Client, or without "Random" ticked
    NotAHost,           // 0.x.x.x, 127.x.x.x, 224.0.0.0 and above: no module can have it
    NetworkAddress,     // the subnet's own address under the mask in force
    BroadcastAddress,   // the subnet's broadcast address under the mask in force
    MaskNotContiguous,  // ones and zeros mixed: a subnet nobody can route to
    MaskWithoutHosts,   // 0.0.0.0, /31 or /32: no room for the module and a peer
    OutsideSubnet,      // a gateway the module cannot reach on its own subnet
    ModuleItself,       // a gateway or remote end at the module's own address
    RemoteUnset,        // remote 0.0.0.0 in a mode that sends to it
    RemoteNotUnicast,   // a TCP client connects to one host: not broadcast or multicast
    RemoteUnreachable,  // loopback or a reserved address (240.0.0.0 to 255.255.255.254) as a remote end
};

// The first refusal: which field, its text, the rule it breaks, and for rules about the subnet the subnet in force
// ("10.231.0.0/24") and the module's address.
struct SendRefusal {
    ConfigField field = ConfigField::None;
    SendRule rule = SendRule::None;
    QString value;
    QString subnet;
    QString moduleAddress;

    bool refused() const { return rule != SendRule::None; }
};

// The rules, judged on what was edited. Addresses: four parts of one to three ASCII digits, each 0 to 255. A
// module's own address is a host address (not 0.x.x.x, 127.x.x.x, 224.0.0.0 or above) and neither the network nor
// the broadcast address of the mask in force; the mask is contiguous and leaves room for hosts (/1 to /30); the
// gateway is 0.0.0.0 (none) or a host of the module's subnet other than the module. The address and the mask are
// judged when either is edited or the address type becomes static; the gateway when it is edited. A value nobody
// changed goes back as reported, and reportedRuleBreaks points it out when it breaks a rule (a factory gateway
// left outside a new subnet); a reported mask that is not one places nothing in a subnet. The remote end: in mode
// UDP any address the module can send to but 0.0.0.0, loopback, reserved addresses and the module itself
// (broadcast and multicast are how UDP modules reach many peers); in TCP Client one host other than the module;
// the server modes do not use it. It is judged when edited or when the mode changes to one that uses it. Ports
// and baud rate: ASCII digits, no more of them than the top of the range has, within parameterlimits.h; local
// port "0" only while "Random" is ticked in mode TCP Client (a server on port 0 listens where nobody knows); the
// local port is judged when it, "Random" or the mode changes. The name is not judged here: encodeDeviceName
// refuses what it cannot encode.
SendRefusal findSendRefusal(const DeviceRecord &record, EditedFields edited = AllFieldsEdited);

// Only what an edited value can never be, whatever the module's other values and mode: its syntax and range, a
// mask that is not one, a module address or gateway that is no host address, local port 0 outside TCP Client. For
// a value typed before the module has answered, or one edit of several before they are judged together.
SendRefusal findValueRefusal(const DeviceRecord &record, EditedFields edited);

// The field of findSendRefusal's refusal.
ConfigField findInvalidConfigField(const DeviceRecord &record, EditedFields edited = AllFieldsEdited);

// Whether one typed text is what the field's form accepts on its own (the syntax and range of the rules above, as
// the form's validators and `set` take them). Local port "0" needs randomPort and mode TCP Client.
bool isAcceptedFieldText(ConfigField field, const QString &text, bool randomPort = false,
                         int workMode = Module::TcpClient);

// The refusal in English, naming the value and the rule: "224.0.0.1 is a multicast address, not a host
// address". The caller names the field.
QString sendRefusalText(const SendRefusal &refusal);

// Reported values that break a rule although nobody touched them (and no edit made them matter, which
// findSendRefusal would refuse): pointed out before sending, and sent back as reported.
QList<SendRefusal> reportedRuleBreaks(const DeviceRecord &reported, const DeviceRecord &wanted);

// Who else already has an address: a listed module or one of the computer's adapters.
struct AddressHolder {
    QString address;
    QString macAddress; // empty for an adapter
    QString name;       // a module's name, or the adapter's
};

// The first holder other than the module itself (by MAC) whose address the module's new static address would
// duplicate. Asked only when the static address changes (or the address type becomes static); addresses compared
// as numbers, so "010.1.1.1" is 10.1.1.1.
std::optional<AddressHolder> findAddressClash(const DeviceRecord &reported, const DeviceRecord &wanted,
                                              const QList<AddressHolder> &holders);

// An IPv4 address as a number, most significant octet first; nothing for text parseIpv4 refuses.
std::optional<quint32> ipv4Value(const QString &text);
QString ipv4Text(quint32 address);

// What kind of address a number is, for the rules and their messages.
enum class AddressKind { Host, ThisNetwork, Loopback, Multicast, Reserved, LimitedBroadcast };
AddressKind addressKind(quint32 address);
