/*
 * Holds one module's record compactly: either the fixed-size reply frame, the sender's IPv4
 * address as a number, the adapter index and the line-format byte, decoded again on each read, or
 * a shared copy of the whole record. Every accessor checks kept first, so once kept is set the
 * frame bytes are ignored. identity and hasMacAddress read single fields from the frame without
 * decoding the rest.
 */
#include "packedrecord.h"

#include "framelayout.h"
#include "replyframe.h"

#include <QHostAddress>

#include <algorithm>

PackedRecord::PackedRecord(const DeviceRecord &record)
{
    bool isIpv4 = false;
    sourceIpv4 = QHostAddress(record.sourceIp).toIPv4Address(&isIpv4);
    interfaceIndex = record.interfaceIndex;
    reportedLineFormat = record.reportedLineFormat;
    const QByteArray bytes = layoutDeviceReply(record);
    // Bytes are used only for an IPv4 sender, a layout of exactly FrameSize bytes and a MAC text
    // that macAddressKey accepts, since hasMacAddress later compares frame bytes against that key.
    if (isIpv4 && bytes.size() == FrameSize && macAddressKey(record.macAddress)) {
        std::copy(bytes.cbegin(), bytes.cend(), frame.begin());
        // Only what comes back exactly is kept as bytes.
        if (this->record() == record)
            return;
    }
    // Reached when any condition failed or decoding the bytes gave a different record.
    kept = std::make_shared<const DeviceRecord>(record);
}

PackedRecord::PackedRecord(const QByteArray &plainFrame, const QString &sourceIp, int interfaceIndex)
    : interfaceIndex(interfaceIndex)
{
    bool isIpv4 = false;
    sourceIpv4 = QHostAddress(sourceIp).toIPv4Address(&isIpv4);
    // Only an address its number gives back as the same text is kept as a number.
    if (plainFrame.size() == FrameSize && isIpv4 && QHostAddress(sourceIpv4).toString() == sourceIp) {
        std::copy(plainFrame.cbegin(), plainFrame.cend(), frame.begin());
        // Taken straight from the frame byte; record() puts this value over whatever decoding
        // yields.
        reportedLineFormat = byteAt(plainFrame, LineFormatOffset);
        return;
    }
    // Otherwise the frame is decoded once now and the whole record kept, with the caller's adapter
    // index set on it.
    DeviceRecord record = decodeDeviceReply(plainFrame, sourceIp);
    record.interfaceIndex = interfaceIndex;
    reportedLineFormat = record.reportedLineFormat;
    kept = std::make_shared<const DeviceRecord>(record);
}

QString PackedRecord::sourceIp() const
{
    return kept ? kept->sourceIp : QHostAddress(sourceIpv4).toString();
}

QString PackedRecord::identity(ReplyIdentity field) const
{
    if (kept) {
        switch (field) {
        case ReplyIdentity::MacAddress:
            return kept->macAddress;
        case ReplyIdentity::Version:
            return kept->version;
        case ReplyIdentity::DeviceName:
            break;
        }
        return kept->deviceName;
    }
    // fromRawData wraps the frame without copying it.
    return decodeReplyIdentity(QByteArray::fromRawData(frame.data(), FrameSize), field);
}

DeviceRecord PackedRecord::record() const
{
    if (kept)
        return *kept;
    DeviceRecord record = decodeDeviceReply(QByteArray(frame.data(), FrameSize), sourceIp());
    record.interfaceIndex = interfaceIndex;
    record.reportedLineFormat = reportedLineFormat;
    return record;
}

bool PackedRecord::hasMacAddress(const QString &macAddress) const
{
    if (kept)
        return kept->macAddress == macAddress;
    const std::optional<quint64> key = macAddressKey(macAddress);
    if (!key)
        return false;
    quint64 mine = 0;
    // The MacSize bytes at MacOffset are packed big-endian into one number; for six bytes 00 11 22
    // 33 44 55 this gives 0x001122334455, compared with the key made from the text.
    for (int i = MacOffset; i < MacOffset + MacSize; ++i)
        mine = (mine << 8) | quint8(frame[size_t(i)]);
    return mine == *key;
}
