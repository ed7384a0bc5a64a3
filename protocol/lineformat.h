#pragma once

#include "moduleenums.h"

#include <QString>

// What the serial line-format byte (bits 0-5, like a 16550 line control register) means, part by part: data bits,
// parity and stop bits. A part is one of the items its box on the form offers, or a value of the module's own that
// no item means (5 or 6 data bits, mark or space parity, 1.5 stop bits), which a box shows as an item of its own.
// Everyone who shows, words or edits the byte reads it here.

template<typename Item> struct LineFormatPart {
    // The box's item for this part; for a value of the module's own, the item the part reads as elsewhere (5 and 6
    // data bits as 8, mark and space parity as none, 1.5 stop bits as 2).
    Item item;
    QString ownValue; // the module's own value no item means: "5", "6", "MARK", "SPACE" or "1.5"; else empty
    bool isOwnValue() const { return !ownValue.isEmpty(); }
};

struct LineFormat {
    LineFormatPart<Module::DataBits> dataBits;
    LineFormatPart<Module::Parity> parity;
    LineFormatPart<Module::StopBits> stopBits;

    // Each part as the form words it: the module's own value, or the item's text ("7", "8"; "NONE", "ODD",
    // "EVEN"; "1", "2").
    QString dataBitsText() const;
    QString parityText() const;
    QString stopBitsText() const;
    // The line as people write it: "8N1", "7E2", "5M1.5".
    QString notation() const;
};

// What a line-format byte means (bits 6-7 ignored). Parity bits without the enable bit mean no parity.
LineFormat describeLineFormat(quint8 format);

// The byte the form's three boxes stand for, over the byte the module reported (bits 6-7 cleared): a box on one of
// its items sets that part; a box on the module's own item, or on none (an index outside its items), keeps the
// reported bits of its part. No parity clears the parity bits only when they enable parity: bits without the
// enable bit mean none already and go back as they came.
quint8 applyLineFormatChoice(quint8 reported, int dataBitsIndex, int parityIndex, int stopBitsIndex);
