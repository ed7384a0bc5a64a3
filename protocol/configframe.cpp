/*
 * Builds the 64-byte configuration frame for a device record. buildConfigFrame first asks
 * findSendRefusal whether the record may be sent, then lays out MAC, marker, parameters, checksum
 * and filler, and finally encrypts the frame in place with the installed frame key.
 */
#include "configframe.h"

#include "framechecksum.h"
#include "framecipher.h"
#include "frameconstants.h"
#include "framelayout.h"

#include <QTime>

#include <random>

namespace {

constexpr int FillerModulus = 255; // filler bytes run from 0 to 254, never FF
constexpr int MillisecondsPerSecond = 1000;

} // namespace

bool needsLineFormatNotice(const DeviceRecord &record)
{
    return record.dataBits == Module::SevenDataBits && record.parity == Module::NoParity;
}

QByteArray seededFiller(uint seed)
{
    // Seeded as qsrand seeds it: a seed that is a multiple of the modulus (0 among them) counts as 1.
    std::minstd_rand generator(seed);
    generator.discard(1);
    QByteArray filler(FillerSize, '\0');
    for (int i = 0; i < FillerSize; ++i)
        filler[i] = static_cast<char>(generator() % FillerModulus);
    return filler;
}

QByteArray timeSeededFiller()
{
    const QTime now = QTime::currentTime();
    // The seed runs from 0 to 59999; at 12.345 seconds past the minute it is 345 + 12000 = 12345.
    return seededFiller(static_cast<uint>(now.msec() + MillisecondsPerSecond * now.second()));
}

QByteArray layoutConfigFrame(const DeviceRecord &record, const QByteArray &filler)
{
    QByteArray frame(FrameSize, '\0');
    const QByteArray mac = macAddressBytes(record.macAddress);
    for (int i = 0; i < MacSize; ++i)
        frame[MacOffset + i] = mac.at(i);
    for (int i = 0; i < MarkerSize; ++i)
        frame[MarkerOffset + i] = ConfigMarker[i];
    writeParameters(record, frame);
    // The checksum is stored while the filler bytes are still zero.
    storeFrameChecksum(frame);
    for (int i = 0; i < FillerSize && i < filler.size(); ++i)
        frame[FillerOffset + i] = filler.at(i);
    return frame;
}

ConfigFrame buildConfigFrame(const DeviceRecord &record, const QByteArray &filler, EditedFields edited)
{
    ConfigFrame result;
    result.refusal = findSendRefusal(record, edited);
    result.invalidField = result.refusal.field;
    // On a refusal, bytes stays empty and nothing is encrypted.
    if (result.invalidField != ConfigField::None)
        return result;
    result.bytes = layoutConfigFrame(record, filler);
    // FrameSize bytes are four whole blocks, so none is left unencrypted.
    encryptFrame(reinterpret_cast<quint8 *>(result.bytes.data()), FrameSize);
    return result;
}
