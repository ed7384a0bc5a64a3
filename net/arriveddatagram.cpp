#include "arriveddatagram.h"

#include "frameconstants.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>

#include <cstring>

namespace {

// How a dual-stack socket writes an IPv4 address: ::ffff:a.b.c.d, as the Linux reader reports it.
void writeAddress(quint8 *out, const QHostAddress &address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4) {
        static constexpr quint8 MappedIpv4Prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        std::memcpy(out, MappedIpv4Prefix, sizeof MappedIpv4Prefix);
        const quint8 bytes[4] = {quint8(ipv4 >> 24), quint8(ipv4 >> 16), quint8(ipv4 >> 8), quint8(ipv4)};
        std::memcpy(out + sizeof MappedIpv4Prefix, bytes, sizeof bytes);
        return;
    }
    const Q_IPV6ADDR ipv6 = address.toIPv6Address();
    std::memcpy(out, ipv6.c, 16);
}

} // namespace

ArrivedDatagram ArrivedDatagram::viewOf(const QNetworkDatagram &received)
{
    ArrivedDatagram datagram;
    // data() shares the datagram's own bytes.
    datagram.data = received.data().constData();
    datagram.length = int(received.data().size());
    writeAddress(datagram.sender, received.senderAddress());
    datagram.senderPort = quint16(qMax(received.senderPort(), 0));
    // Qt names the scope of a link-local sender by its adapter's name where it can.
    const QString scope = received.senderAddress().scopeId();
    bool numeric = false;
    const uint scopeId = scope.toUInt(&numeric);
    datagram.senderScopeId = numeric ? scopeId : quint32(qMax(QNetworkInterface::interfaceIndexFromName(scope), 0));
    datagram.interfaceIndex = int(received.interfaceIndex());
    datagram.hasDestination = !received.destinationAddress().isNull();
    if (datagram.hasDestination)
        writeAddress(datagram.destination, received.destinationAddress());
    return datagram;
}

QHostAddress ArrivedDatagram::senderAddress() const
{
    QHostAddress address(sender);
    // A link-local sender carries the adapter in its scope, by name where the adapter still exists.
    if (senderScopeId != 0) {
        QString scope = QNetworkInterface::interfaceNameFromIndex(int(senderScopeId));
        if (scope.isEmpty())
            scope = QString::number(senderScopeId);
        address.setScopeId(scope);
    }
    return address;
}

QHostAddress ArrivedDatagram::destinationAddress() const
{
    if (!hasDestination)
        return QHostAddress();
    QHostAddress address(destination);
    if (interfaceIndex > 0)
        address.setScopeId(QString::number(interfaceIndex));
    return address;
}

QNetworkDatagram ArrivedDatagram::toNetworkDatagram() const
{
    QNetworkDatagram datagram(QByteArray(data, length), destinationAddress(), DevicePort);
    datagram.setSender(senderAddress(), senderPort);
    datagram.setInterfaceIndex(uint(qMax(interfaceIndex, 0)));
    return datagram;
}
