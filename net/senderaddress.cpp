/*
 * Turns a datagram's sender into display text, showing IPv4-mapped IPv6 addresses as dotted IPv4.
 */
#include "senderaddress.h"

#include "arriveddatagram.h"

#include <QHostAddress>

QString sourceIpText(const QHostAddress &sender)
{
    bool isIpv4 = false;
    const quint32 ipv4 = sender.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : sender.toString();
}

QString sourceIpText(const ArrivedDatagram &datagram)
{
    // ::ffff:a.b.c.d: ten zero bytes, two 0xFF, then the IPv4 address.
    const quint8 *bytes = datagram.sender;
    for (int i = 0; i < 10; ++i) {
        if (bytes[i] != 0)
            return sourceIpText(datagram.senderAddress());
    }
    if (bytes[10] != 0xFF || bytes[11] != 0xFF)
        return sourceIpText(datagram.senderAddress());
    // Bytes 12 to 15 in order, so ::ffff:c0a8:0107 gives 192.168.1.7.
    return QStringLiteral("%1.%2.%3.%4").arg(bytes[12]).arg(bytes[13]).arg(bytes[14]).arg(bytes[15]);
}
