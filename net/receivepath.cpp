#include "receivepath.h"

#include "arriveddatagram.h"
#include "framelayout.h"
#include "replyframe.h"
#include "senderaddress.h"

#include <QHostAddress>
#include <QNetworkDatagram>

Q_LOGGING_CATEGORY(datagramLog, "kestrel.datagram", QtInfoMsg)

namespace {

// The frame lines of a datagram that got as far as decryption.
void logPlainFrame(const ReceivedDatagram &received)
{
    if (!received.plainFrame.isEmpty()) {
        const QString plainText = QString::fromLatin1(received.plainFrame.toHex().toUpper());
        qCDebug(datagramLog).noquote() << plainText;
        // Once more for a frame that passed every check: the second line marks a reply as accepted.
        if (received.kind == DatagramKind::Reply)
            qCDebug(datagramLog).noquote() << plainText;
    }
}

// One datagram judged, with its diagnostic lines: its bytes and sender port as they arrived; the sender's address
// text is asked for only when the lines are written.
template<typename SenderText>
ReceivedDatagram hear(const QByteArray &bytes, quint16 senderPort, const SenderText &senderText)
{
    const bool logged = datagramLog().isDebugEnabled();
    if (logged)
        qCDebug(datagramLog).noquote() << QStringLiteral("%1:%2[%3]:%4")
                                              .arg(senderText())
                                              .arg(senderPort)
                                              .arg(bytes.size())
                                              .arg(QString::fromLatin1(bytes.toHex().toUpper()));
    const ReceivedDatagram received = classifyDatagram(bytes, senderPort);
    if (logged)
        logPlainFrame(received);
    return received;
}

} // namespace

ReceivedDatagram hearDatagram(const QNetworkDatagram &datagram)
{
    return hear(datagram.data(), quint16(qMax(datagram.senderPort(), 0)),
                [&datagram] { return datagram.senderAddress().toString(); });
}

ReceivedDatagram hearDatagram(const ArrivedDatagram &datagram)
{
    return hear(QByteArray::fromRawData(datagram.data, datagram.length), datagram.senderPort,
                [&datagram] { return datagram.senderAddress().toString(); });
}

DeviceRecord decodeModuleReply(const QByteArray &plainFrame, const QString &sourceIp, int interfaceIndex)
{
    DeviceRecord record = decodeDeviceReply(plainFrame, sourceIp);
    record.interfaceIndex = interfaceIndex;
    return record;
}

std::optional<DeviceRecord> hearModuleReply(const QNetworkDatagram &datagram)
{
    const ReceivedDatagram received = hearDatagram(datagram);
    if (received.kind != DatagramKind::Reply)
        return std::nullopt;
    return decodeModuleReply(received.plainFrame, sourceIpText(datagram.senderAddress()),
                             int(datagram.interfaceIndex()));
}
