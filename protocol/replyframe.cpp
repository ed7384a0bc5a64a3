/*
 * Converts between a DeviceRecord and the plain 64-byte frame a module replies with. The MAC and
 * version bytes are read and written here, the parameters by readParameters and writeParameters,
 * and the name text by displayDeviceName. Reading pads a short frame with zeros so every offset
 * exists. Writing starts from a zeroed frame and stores the checksum last, over the bytes already
 * laid out.
 */
#include "replyframe.h"

#include "devicename.h"
#include "framechecksum.h"
#include "frameconstants.h"
#include "framelayout.h"
#include "receivefilter.h"

#include <QStringList>

namespace {

constexpr int VersionNumbers = 4;

QString macAddressText(const QByteArray &frame)
{
    QString text = QStringLiteral("%1%2%3%4%5%6");
    // Each arg fills the lowest remaining placeholder, so bytes 0x02 and 0x4b become "02" and "4b"
    // in order; upper case is applied to the whole text at the end.
    for (int i = 0; i < MacSize; ++i)
        text = text.arg(byteAt(frame, MacOffset + i), 2, 16, QLatin1Char('0'));
    return text.toUpper();
}

QString versionText(const QByteArray &frame)
{
    const quint8 major = byteAt(frame, VersionOffset);
    const quint8 minor = byteAt(frame, VersionOffset + 1);
    return QStringLiteral("%1.%2.%3.%4").arg(major >> 4).arg(major & 0x0F).arg(minor >> 4).arg(minor & 0x0F);
}

// "a.b.c.d" into one nibble per number; missing or unreadable numbers count as 0.
void writeVersion(const QString &version, char *data)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    quint8 nibbles[VersionNumbers] = {};
    // A number above 15 keeps only its low four bits, so 17 is stored as 1; a text with fewer than
    // four parts leaves the rest 0.
    for (int i = 0; i < VersionNumbers && i < parts.size(); ++i)
        nibbles[i] = static_cast<quint8>(parseDecimal(parts.at(i)).value_or(0) & 0x0F);
    data[VersionOffset] = static_cast<char>((nibbles[0] << 4) | nibbles[1]);
    data[VersionOffset + 1] = static_cast<char>((nibbles[2] << 4) | nibbles[3]);
}

} // namespace

DeviceRecord decodeDeviceReply(const QByteArray &frame, const QString &sourceIp)
{
    // A short frame never passes the receive checks; reading it zero-padded keeps this total.
    const QByteArray bytes = frame.leftJustified(FrameSize, '\0', true);
    DeviceRecord record;
    record.macAddress = macAddressText(bytes);
    record.version = versionText(bytes);
    readParameters(bytes, record);
    record.sourceIp = sourceIp;
    return record;
}

QString decodeReplyIdentity(const QByteArray &frame, ReplyIdentity field)
{
    const QByteArray bytes = frame.leftJustified(FrameSize, '\0', true);
    switch (field) {
    case ReplyIdentity::MacAddress:
        return macAddressText(bytes);
    case ReplyIdentity::Version:
        return versionText(bytes);
    case ReplyIdentity::DeviceName:
        break;
    }
    return displayDeviceName(bytes.mid(NameOffset, NameSize));
}

QByteArray layoutDeviceReply(const DeviceRecord &record)
{
    QByteArray frame(FrameSize, '\0');
    const QByteArray mac = macAddressBytes(record.macAddress);
    for (int i = 0; i < MacSize; ++i)
        frame[MacOffset + i] = mac.at(i);
    writeVersion(record.version, frame.data());
    writeParameters(record, frame);
    // Last, so the checksum covers every byte written before it.
    storeFrameChecksum(frame);
    return frame;
}

bool isDeviceReply(const QByteArray &frame)
{
    return classifyPlainFrame(frame) == DatagramKind::Reply;
}
