#pragma once

#include "devicerecord.h"
#include "receivefilter.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <optional>

class QNetworkDatagram;
struct ArrivedDatagram;

// The receive path every program that listens on the device port shares: each datagram is judged
// (hearDatagram), and a module's reply is decoded with where it came from (decodeModuleReply); the replies of a
// search are merged by MAC in a ModuleList.

// One line per datagram heard ("%1:%2[%3]:%4": sender address, sender port, length, the bytes in upper-case
// hexadecimal), the decrypted frame of every datagram that got as far as decryption, and that frame once more
// when it passed every check and is a module's reply. Off by default; on with
// QT_LOGGING_RULES="kestrel.datagram.debug=true".
Q_DECLARE_LOGGING_CATEGORY(datagramLog)

// What a datagram heard on the device port is (classifyDatagram), with its diagnostic lines written.
ReceivedDatagram hearDatagram(const QNetworkDatagram &datagram);
// The same for a datagram as the device port's reader took it: nothing is copied but the frame to decrypt, and
// the sender's address is made only for the diagnostic lines, when they are asked for.
ReceivedDatagram hearDatagram(const ArrivedDatagram &datagram);

// A module's reply as a record: the decrypted frame decoded, with the text of the address it came from and the
// adapter it came in on (0: unknown).
DeviceRecord decodeModuleReply(const QByteArray &plainFrame, const QString &sourceIp, int interfaceIndex);

// Both in one: the module's reply a datagram carries, or nothing when it carries none.
std::optional<DeviceRecord> hearModuleReply(const QNetworkDatagram &datagram);
