/*
 * Decodes the serial line-format byte into the three parts the form shows and rebuilds a byte from
 * the form's choices. describeLineFormat maps every byte to an item per part and records any value
 * no item means as the part's own value. applyLineFormatChoice starts from the reported byte, so
 * parts the user left alone keep their bits. The text methods word a decoded LineFormat.
 */
#include "lineformat.h"

#include "frameconstants.h"

namespace {

// Word lengths below seven bits, which no data-bits item means.
constexpr quint8 FiveBitWords = 0x00;
constexpr quint8 SixBitWords = 0x01;

// Compares against an inclusive range of the enum's integer values, so the items from first to
// last must be numbered contiguously.
template<typename Item> bool isItem(int index, Item first, Item last)
{
    return index >= int(first) && index <= int(last);
}

} // namespace

LineFormat describeLineFormat(quint8 format)
{
    LineFormat line;
    const quint8 wordLength = format & WordLengthMask;
    // Only the seven-bit code reads as seven. Five, six and eight bits all read as the eight item,
    // and the first two also carry their own value.
    line.dataBits.item = wordLength == WordLengthSeven ? Module::SevenDataBits : Module::EightDataBits;
    if (wordLength == FiveBitWords)
        line.dataBits.ownValue = QStringLiteral("5");
    else if (wordLength == SixBitWords)
        line.dataBits.ownValue = QStringLiteral("6");

    switch (format & ParityMask) { // without the enable bit: none, whatever the other two say
    case OddParityBits:
        line.parity.item = Module::OddParity;
        break;
    case EvenParityBits:
        line.parity.item = Module::EvenParity;
        break;
    case MarkParityBits:
        line.parity = {Module::NoParity, QStringLiteral("MARK")};
        break;
    case SpaceParityBits:
        line.parity = {Module::NoParity, QStringLiteral("SPACE")};
        break;
    default:
        line.parity.item = Module::NoParity;
    }

    // The stop-bit flag means 1.5 stop bits with 5 data bits, 2 with any other.
    const bool stopFlag = format & TwoStopBitsFlag;
    line.stopBits.item = stopFlag ? Module::TwoStopBits : Module::OneStopBit;
    // With six-bit words the flag gives stop bits "2" and no own value.
    if (stopFlag && wordLength == FiveBitWords)
        line.stopBits.ownValue = QStringLiteral("1.5");
    return line;
}

quint8 applyLineFormatChoice(quint8 reported, int dataBitsIndex, int parityIndex, int stopBitsIndex)
{
    // For example, reported mark parity with parityIndex at the own item's index keeps the mark
    // bits. A parityIndex of NoParity clears them because mark enables parity, and a dataBitsIndex
    // of -1 keeps the word length.
    quint8 format = reported & LineFormatMask;
    if (isItem(dataBitsIndex, Module::SevenDataBits, Module::EightDataBits))
        format = quint8((format & ~WordLengthMask)
                        | (dataBitsIndex == Module::SevenDataBits ? WordLengthSeven : WordLengthEight));
    if (isItem(stopBitsIndex, Module::OneStopBit, Module::TwoStopBits))
        format = stopBitsIndex == Module::TwoStopBits ? quint8(format | TwoStopBitsFlag)
                                                      : quint8(format & ~TwoStopBitsFlag);
    if (parityIndex == Module::NoParity) {
        if (format & ParityEnable)
            format = quint8(format & ~ParityMask);
    } else if (isItem(parityIndex, Module::OddParity, Module::EvenParity)) {
        format = quint8((format & ~ParityMask) | (parityIndex == Module::OddParity ? OddParityBits : EvenParityBits));
    }
    return format;
}

QString LineFormat::dataBitsText() const
{
    if (dataBits.isOwnValue())
        return dataBits.ownValue;
    return dataBits.item == Module::SevenDataBits ? QStringLiteral("7") : QStringLiteral("8");
}

QString LineFormat::parityText() const
{
    if (parity.isOwnValue())
        return parity.ownValue;
    switch (parity.item) {
    case Module::OddParity:
        return QStringLiteral("ODD");
    case Module::EvenParity:
        return QStringLiteral("EVEN");
    case Module::NoParity:
        break;
    }
    return QStringLiteral("NONE");
}

QString LineFormat::stopBitsText() const
{
    if (stopBits.isOwnValue())
        return stopBits.ownValue;
    return stopBits.item == Module::TwoStopBits ? QStringLiteral("2") : QStringLiteral("1");
}

QString LineFormat::notation() const
{
    // Takes the first letter of the parity text, so six data bits, space parity and the stop flag
    // give "6S2".
    return dataBitsText() + parityText().left(1) + stopBitsText();
}
