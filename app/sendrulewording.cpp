/*
 * Builds the status texts and questions the window shows about sending settings: why a send was
 * refused, why a keystroke was refused, and whether to send an address another holder already
 * uses. Every function takes the language as a flag and returns finished text. Chinese refusal
 * wording is built here from the refusal's rule, value, subnet and field. English refusal wording
 * comes from sendRefusalText.
 */
#include "sendrulewording.h"

#include "parameterlimits.h"

namespace {

// The kind of address, as the rule book tells it.
QString chineseKind(const QString &value)
{
    // A value that does not parse as IPv4 gets the "not an address" wording before addressKind is
    // consulted.
    const std::optional<quint32> address = ipv4Value(value);
    if (!address)
        return QStringLiteral("不是地址");
    switch (addressKind(*address)) {
    case AddressKind::LimitedBroadcast:
        return QStringLiteral("广播地址");
    case AddressKind::ThisNetwork:
        return QStringLiteral("“本网络”地址（0.x.x.x）");
    case AddressKind::Loopback:
        return QStringLiteral("回环地址（127.x.x.x）");
    case AddressKind::Multicast:
        return QStringLiteral("组播地址（224.0.0.0至239.255.255.255）");
    case AddressKind::Reserved:
        return QStringLiteral("保留地址（240.0.0.0及以上）");
    // Host breaks out of the switch rather than returning, so it shares the closing return with
    // any kind the switch does not name.
    case AddressKind::Host:
        break;
    }
    return QStringLiteral("主机地址");
}

QString chineseRule(const SendRefusal &refusal)
{
    // An empty value is replaced by a word for "empty value", so a message never starts with a
    // blank before the rule.
    const QString value = refusal.value.isEmpty() ? QStringLiteral("空值") : refusal.value;
    switch (refusal.rule) {
    // These two rules have no wording here; they fall through to the empty string at the end.
    case SendRule::None:
    case SendRule::NoTarget:
        break;
    case SendRule::NotAnAddress:
        return QStringLiteral("%1 不是地址：需要用点隔开的四个0至255的数，例如192.168.1.10").arg(value);
    case SendRule::NotANumber:
        // NotANumber serves both the baud rate and the ports. Only BaudRate quotes the baud range;
        // every other field is given the port range.
        if (refusal.field == ConfigField::BaudRate)
            return QStringLiteral("%1 不是有效的波特率：需要%2至%3的数").arg(value).arg(BaudBottom).arg(BaudTop);
        return QStringLiteral("%1 不是有效的端口：需要%2至%3的数").arg(value).arg(PortBottom).arg(PortTop);
    case SendRule::RandomNeedsClient:
        return QStringLiteral("本地端口0（“随机”）只用于勾选了“随机”的TCP Client模式；需要%1至%2的数")
            .arg(PortBottom)
            .arg(PortTop);
    case SendRule::NotAHost:
        // The kind is judged on refusal.value, not the substituted text, so an empty value is
        // described as not an address.
        return QStringLiteral("%1 是%2，不是主机地址").arg(value, chineseKind(refusal.value));
    case SendRule::NetworkAddress:
        return QStringLiteral("%1 是子网%2的网络地址，不是主机").arg(value, refusal.subnet);
    case SendRule::BroadcastAddress:
        return QStringLiteral("%1 是子网%2的广播地址，不是主机").arg(value, refusal.subnet);
    case SendRule::MaskNotContiguous:
        return QStringLiteral("%1 不是子网掩码：1必须连续在前，例如255.255.255.0").arg(value);
    case SendRule::MaskWithoutHosts:
        return QStringLiteral("%1 没有留给主机的地址：需要128.0.0.0（/1）至255.255.255.252（/30）的掩码").arg(value);
    case SendRule::OutsideSubnet:
        return QStringLiteral("%1 不在模块的子网%2内：需要0.0.0.0（无网关）或该子网的主机").arg(value, refusal.subnet);
    case SendRule::ModuleItself:
        return QStringLiteral("%1 是模块自己的地址").arg(value);
    case SendRule::RemoteUnset:
        return QStringLiteral("%1 不是远端地址：UDP和TCP Client模式的模块要发送到这个地址").arg(value);
    case SendRule::RemoteNotUnicast:
        return QStringLiteral("%1 不是单个主机：TCP客户端只连接一个主机").arg(value);
    case SendRule::RemoteUnreachable:
        return QStringLiteral("%1 是%2：那里没有可达的对端").arg(value, chineseKind(refusal.value));
    }
    return QString();
}

} // namespace

// The field label is quoted, and the message ends by saying that nothing was sent.
QString sendRefusalMessage(const QString &fieldLabel, const SendRefusal &refusal, bool chinese)
{
    if (chinese)
        return QStringLiteral("“%1”：%2。未发送设置。").arg(fieldLabel, chineseRule(refusal));
    return QStringLiteral("\"%1\": %2. Nothing was sent.").arg(fieldLabel, sendRefusalText(refusal));
}

// addressField picks between the dotted-address rule and the digits-in-range rule; kept is the
// text the field still holds after the refused keystroke.
QString refusedKeystrokeMessage(const QString &fieldLabel, bool addressField, const QString &kept, bool chinese)
{
    if (chinese)
        return addressField
            ? QStringLiteral("“%1”未接受该按键：地址是用点隔开的四个0至255的数。输入框仍为“%2”。").arg(fieldLabel, kept)
            : QStringLiteral("“%1”未接受该按键：只能输入范围内的数字。输入框仍为“%2”。").arg(fieldLabel, kept);
    return addressField ? QStringLiteral("\"%1\" refused that keystroke: an address is four numbers from 0 to 255 "
                                         "joined by dots. The field still holds \"%2\".")
                              .arg(fieldLabel, kept)
                        : QStringLiteral("\"%1\" refused that keystroke: only digits within the field's range. The "
                                         "field still holds \"%2\".")
                              .arg(fieldLabel, kept);
}

QString addressClashQuestion(const QString &address, const AddressHolder &holder, const QString &target,
                             bool chinese)
{
    if (chinese) {
        // An empty MAC marks the holder as a network adapter of this computer, named alone;
        // otherwise it is a module given by MAC and name.
        const QString who = holder.macAddress.isEmpty()
            ? QStringLiteral("本机网卡%1").arg(holder.name)
            : QStringLiteral("设备%1（“%2”）").arg(holder.macAddress, holder.name);
        return QStringLiteral("地址%1已被%2使用。两个设备使用同一地址时都无法正常访问。仍然发送到%3吗？")
            .arg(address, who, target);
    }
    const QString who = holder.macAddress.isEmpty()
        ? QStringLiteral("the adapter %1 of this computer").arg(holder.name)
        : QStringLiteral("module %1 (\"%2\")").arg(holder.macAddress, holder.name);
    return QStringLiteral("The address %1 is already that of %2; two holders of one address cannot both be "
                          "reached. Send it to %3 anyway?")
        .arg(address, who, target);
}
