#pragma once

#include "devicerecord.h"
#include "frameconstants.h"
#include "replyframe.h"

#include <QString>

#include <array>
#include <memory>

// One module's record kept as the 64 bytes of its reply (as the module would send it again), the address it
// answered from, the adapter and the line-format byte it reported, and decoded again when it is read: a hundred
// thousand modules cost about a hundred bytes each, not the kilobyte of a record's texts. A record whose bytes would
// not give it back exactly (none that came from a reply) is kept whole instead.
class PackedRecord
{
public:
    // A record from anywhere: laid out as a reply and kept as bytes when they decode to it exactly.
    explicit PackedRecord(const DeviceRecord &record);
    // A module's reply as the receive path holds it: the plain 64-byte frame (checksum checked), the address it came
    // from and the adapter it came in on. The frame is kept as it came, undecoded.
    PackedRecord(const QByteArray &plainFrame, const QString &sourceIp, int interfaceIndex);

    DeviceRecord record() const;
    QString sourceIp() const;
    // One of the fields that name the module, without decoding the rest.
    QString identity(ReplyIdentity field) const;
    // Without decoding the rest.
    bool hasMacAddress(const QString &macAddress) const;

private:
    std::array<char, FrameSize> frame {};
    quint32 sourceIpv4 = 0;
    int interfaceIndex = 0;
    int reportedLineFormat = -1;
    std::shared_ptr<const DeviceRecord> kept;
};
