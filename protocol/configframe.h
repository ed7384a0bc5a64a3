#pragma once

#include "devicerecord.h"
#include "moduleenums.h"
#include "sendrules.h"

#include <QByteArray>

// 7 data bits without parity: modules do not support it, the user is told, the frame is still sent.
bool needsLineFormatNotice(const DeviceRecord &record);

// 12 filler bytes, each 0 to 254, from the generator Qt 5.15's qsrand/qrand is: the standard minimal-standard
// linear congruential engine (std::minstd_rand), so that Qt 5 and Qt 6 builds send the same frames. Its first
// value after seeding is discarded.
QByteArray seededFiller(uint seed);

// seededFiller seeded with the time of day: milliseconds plus 1000 times the seconds of the minute.
QByteArray timeSeededFiller();

struct ConfigFrame {
    ConfigField invalidField = ConfigField::None;
    SendRefusal refusal; // why, when invalidField is not None
    QByteArray bytes; // 64 bytes ready for the wire when invalidField is None, empty otherwise
};

// The plain 64-byte configuration frame: body, checksum and the given 12 filler bytes
// (filler bytes missing from a shorter array are zero).
// Only for a record that findSendRefusal accepts.
QByteArray layoutConfigFrame(const DeviceRecord &record, const QByteArray &filler);

// Checks the record, lays out the frame and encrypts it with the installed frame key.
ConfigFrame buildConfigFrame(const DeviceRecord &record, const QByteArray &filler = timeSeededFiller(),
                             EditedFields edited = AllFieldsEdited);
