#include "framecipher.h"

// AES-128 (FIPS-197) in CBC mode with a zero IV per frame. No cipher table is
// stored in the program: the S-box is derived from GF(2^8) logarithms, the
// inverse S-box by searching the S-box, and the key is expanded, all when a key
// is installed (and once at load for the all-zero key); so are the table and
// the round keys of the equivalent inverse cipher, which decrypts the replies. Deriving them costs far
// more than a 64-byte frame, and a search may decrypt a hundred thousand
// replies under one key, so the frames only read what the key left behind.
namespace {

constexpr int KeySize = 16;
constexpr int BlockSize = 16;
constexpr int Rounds = 10;
constexpr int TableSize = 256;
constexpr int ScheduleWords = 4 * (Rounds + 1); // 44 words, 176 bytes
constexpr quint8 ReductionPolynomial = 0x1B; // x^8 + x^4 + x^3 + x + 1 without x^8
constexpr quint8 SboxConstant = 0x63;


quint8 xtime(quint8 b)
{
    return static_cast<quint8>((b << 1) ^ ((b & 0x80) ? ReductionPolynomial : 0));
}

// The products MixColumns needs, by 02 and 03: the bit-by-bit product with such a multiplier is one xtime step
// (plus the multiplicand for 03), written out so that a frame costs no multiplication loop.
quint8 times2(quint8 b)
{
    return xtime(b);
}

quint8 times3(quint8 b)
{
    return static_cast<quint8>(xtime(b) ^ b);
}

quint8 rotateLeft(quint8 b, int bits)
{
    return static_cast<quint8>((b << bits) | (b >> (8 - bits)));
}

// Powers of the generator 3 and their logarithms. The powers return to 1 after
// 255 steps; antilog[255] = 1 lets the inverse of 1 (antilog[255 - log[1]]) come out right.
void buildLogTables(quint8 *logTable, quint8 *antilogTable)
{
    antilogTable[0] = 1;
    logTable[1] = 0;
    quint8 value = 1;
    for (int i = 1; i < TableSize - 1; ++i) {
        value ^= xtime(value);
        antilogTable[i] = value;
        logTable[value] = static_cast<quint8>(i);
    }
    antilogTable[TableSize - 1] = antilogTable[0];
}

// S[x] is the affine transform of the multiplicative inverse of x (0 for 0).
void buildSbox(quint8 *sbox, const quint8 *logTable, const quint8 *antilogTable)
{
    for (int x = 0; x < TableSize; ++x) {
        const quint8 inverse = x == 0 ? 0 : antilogTable[TableSize - 1 - logTable[x]];
        sbox[x] = static_cast<quint8>(inverse ^ rotateLeft(inverse, 1) ^ rotateLeft(inverse, 2) ^ rotateLeft(inverse, 3)
                                      ^ rotateLeft(inverse, 4) ^ SboxConstant);
    }
}

// The eleven round keys, round key r at bytes 16r to 16r + 15.
void expandKey(quint8 *schedule, const quint8 *key, const quint8 *sbox)
{
    for (int i = 0; i < KeySize; ++i)
        schedule[i] = key[i];
    quint8 rcon = 1;
    for (int word = 4; word < ScheduleWords; ++word) {
        const quint8 *previous = schedule + 4 * (word - 1);
        quint8 temp[4] = {previous[0], previous[1], previous[2], previous[3]};
        if (word % 4 == 0) {
            const quint8 first = temp[0];
            temp[0] = static_cast<quint8>(sbox[temp[1]] ^ rcon);
            temp[1] = sbox[temp[2]];
            temp[2] = sbox[temp[3]];
            temp[3] = sbox[first];
            rcon = xtime(rcon);
        }
        for (int i = 0; i < 4; ++i)
            schedule[4 * word + i] = static_cast<quint8>(schedule[4 * (word - 4) + i] ^ temp[i]);
    }
}

// The first x with S[x] = v, found by plain search: no second table is derived.
void buildInverseSbox(quint8 *inverseSbox, const quint8 *sbox)
{
    for (int value = 0; value < TableSize; ++value) {
        for (int x = 0; x < TableSize; ++x) {
            if (sbox[x] == value) {
                inverseSbox[value] = static_cast<quint8>(x);
                break;
            }
        }
    }
}

void addRoundKey(quint8 *state, const quint8 *schedule, int round)
{
    for (int i = 0; i < BlockSize; ++i)
        state[i] ^= schedule[BlockSize * round + i];
}

// Byte i of a block is row i % 4, column i / 4; ShiftRows turns row r left by r columns, so byte i takes the byte
// of row i % 4 from column (i / 4 + i % 4) % 4. These are positions within the block, not cipher values.
// clang-format off
constexpr int ShiftedFrom[BlockSize] = {0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11};
// InvShiftRows turns them back: column (i / 4 - i % 4) % 4.
constexpr int UnshiftedFrom[BlockSize] = {0, 13, 10, 7, 4, 1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3};
// clang-format on

// SubBytes and ShiftRows in one pass: substituting a byte and moving it commute.
void substituteAndShiftRows(quint8 *state, const quint8 *sbox)
{
    quint8 moved[BlockSize];
    for (int i = 0; i < BlockSize; ++i)
        moved[i] = sbox[state[ShiftedFrom[i]]];
    for (int i = 0; i < BlockSize; ++i)
        state[i] = moved[i];
}

// InvShiftRows, then InvSubBytes and AddRoundKey, in one pass.
void inverseShiftSubstituteAndAddRoundKey(quint8 *state, const quint8 *inverseSbox, const quint8 *schedule, int round)
{
    const quint8 *roundKey = schedule + BlockSize * round;
    quint8 moved[BlockSize];
    for (int i = 0; i < BlockSize; ++i)
        moved[i] = static_cast<quint8>(inverseSbox[state[UnshiftedFrom[i]]] ^ roundKey[i]);
    for (int i = 0; i < BlockSize; ++i)
        state[i] = moved[i];
}

void mixColumn(const quint8 *column, quint8 *out)
{
    const quint8 a = column[0], b = column[1], c = column[2], d = column[3];
    out[0] = static_cast<quint8>(times2(a) ^ times3(b) ^ c ^ d);
    out[1] = static_cast<quint8>(a ^ times2(b) ^ times3(c) ^ d);
    out[2] = static_cast<quint8>(a ^ b ^ times2(c) ^ times3(d));
    out[3] = static_cast<quint8>(times3(a) ^ b ^ c ^ times2(d));
}

void mixColumns(quint8 *state)
{
    for (int column = 0; column < 4; ++column) {
        quint8 mixed[4];
        mixColumn(state + 4 * column, mixed);
        for (int row = 0; row < 4; ++row)
            state[4 * column + row] = mixed[row];
    }
}

void encryptBlock(quint8 *state, const quint8 *sbox, const quint8 *schedule)
{
    addRoundKey(state, schedule, 0);
    for (int round = 1; round < Rounds; ++round) {
        substituteAndShiftRows(state, sbox);
        mixColumns(state);
        addRoundKey(state, schedule, round);
    }
    substituteAndShiftRows(state, sbox);
    addRoundKey(state, schedule, Rounds);
}

quint32 rotateWord(quint32 word, int bits)
{
    return bits == 0 ? word : (word << bits) | (word >> (32 - bits));
}

// The equivalent inverse cipher (FIPS-197, 5.3.5): InvMixColumns is linear, so a round's InvSubBytes, AddRoundKey and
// InvMixColumns become one table lookup per byte and the round key as InvMixColumns left it (decryptionKeys). Byte r
// of a table word is row r of the column that one input byte adds to, for the byte in row 0; a byte in row k adds
// the same word turned by k rows.
void decryptBlock(quint8 *state, const quint8 *inverseSbox, const quint32 *inverseTable, const quint8 *schedule,
                  const quint32 *decryptionKeys)
{
    addRoundKey(state, schedule, Rounds);
    for (int round = Rounds - 1; round >= 1; --round) {
        quint8 moved[BlockSize];
        for (int column = 0; column < 4; ++column) {
            quint32 word = decryptionKeys[4 * round + column];
            for (int row = 0; row < 4; ++row)
                word ^= rotateWord(inverseTable[state[UnshiftedFrom[4 * column + row]]], 8 * row);
            for (int row = 0; row < 4; ++row)
                moved[4 * column + row] = static_cast<quint8>(word >> (8 * row));
        }
        for (int i = 0; i < BlockSize; ++i)
            state[i] = moved[i];
    }
    inverseShiftSubstituteAndAddRoundKey(state, inverseSbox, schedule, 0);
}

// The product of two field elements through their logarithms.
quint8 multiply(quint8 a, quint8 b, const quint8 *logTable, const quint8 *antilogTable)
{
    if (a == 0 || b == 0)
        return 0;
    return antilogTable[(logTable[a] + logTable[b]) % (TableSize - 1)];
}

// What InvMixColumns makes of a column whose only non-zero byte is x, in row 0: the first column of its matrix
// (0E, 09, 0D, 0B) times x, row r in byte r. A byte in row k adds the same word turned by k rows.
quint32 inverseMixWord(quint8 x, const quint8 *logTable, const quint8 *antilogTable)
{
    constexpr quint8 FirstColumn[4] = {0x0E, 0x09, 0x0D, 0x0B};
    quint32 word = 0;
    for (int row = 0; row < 4; ++row)
        word |= quint32(multiply(FirstColumn[row], x, logTable, antilogTable)) << (8 * row);
    return word;
}

// For each inverse S-box input, what InvSubBytes and then InvMixColumns make of it in row 0.
void buildInverseTable(quint32 *inverseTable, const quint8 *inverseSbox, const quint8 *logTable,
                       const quint8 *antilogTable)
{
    for (int x = 0; x < TableSize; ++x)
        inverseTable[x] = inverseMixWord(inverseSbox[x], logTable, antilogTable);
}

// The round keys as InvMixColumns leaves them, a word per column (row r in byte r), for decryptBlock's rounds 1 to 9.
void buildDecryptionKeys(quint32 *decryptionKeys, const quint8 *schedule, const quint8 *logTable,
                         const quint8 *antilogTable)
{
    for (int word = 0; word < ScheduleWords; ++word) {
        quint32 mixed = 0;
        for (int row = 0; row < 4; ++row)
            mixed ^= rotateWord(inverseMixWord(schedule[4 * word + row], logTable, antilogTable), 8 * row);
        decryptionKeys[word] = mixed;
    }
}

// What one installed key needs: its round keys, the two substitution tables, and for decryption the inverse
// table and the round keys it takes. The logarithm tables serve only to derive them and are not kept.
struct KeyTables {
    quint8 sbox[TableSize];
    quint8 inverseSbox[TableSize];
    quint8 schedule[4 * ScheduleWords];
    quint32 inverseTable[TableSize];
    quint32 decryptionKeys[ScheduleWords];

    explicit KeyTables(const quint8 *key) { derive(key); }

    void derive(const quint8 *key)
    {
        quint8 logTable[TableSize];
        quint8 antilogTable[TableSize];
        buildLogTables(logTable, antilogTable);
        buildSbox(sbox, logTable, antilogTable);
        expandKey(schedule, key, sbox);
        buildInverseSbox(inverseSbox, sbox);
        buildInverseTable(inverseTable, inverseSbox, logTable, antilogTable);
        buildDecryptionKeys(decryptionKeys, schedule, logTable, antilogTable);
    }
};

constexpr quint8 ZeroKey[KeySize] = {};
KeyTables tables(ZeroKey); // the all-zero key until setFrameKey

} // namespace

void setFrameKey(const quint8 *key)
{
    tables.derive(key);
}

void encryptFrame(quint8 *frame, quint16 length)
{
    // Whole blocks only, counted in an int: no length up to 65535 can wrap the walk past the buffer.
    quint8 chain[BlockSize] = {};
    const int blocks = length / BlockSize;
    for (int n = 0; n < blocks; ++n) {
        quint8 *block = frame + BlockSize * n;
        for (int i = 0; i < BlockSize; ++i)
            block[i] ^= chain[i];
        encryptBlock(block, tables.sbox, tables.schedule);
        for (int i = 0; i < BlockSize; ++i)
            chain[i] = block[i];
    }
}

void decryptFrame(quint8 *frame, quint16 length)
{
    // Whole blocks only, as in encryptFrame.
    quint8 chain[BlockSize] = {};
    const int blocks = length / BlockSize;
    for (int n = 0; n < blocks; ++n) {
        quint8 *block = frame + BlockSize * n;
        quint8 saved[BlockSize];
        for (int i = 0; i < BlockSize; ++i)
            saved[i] = block[i];
        decryptBlock(block, tables.inverseSbox, tables.inverseTable, tables.schedule, tables.decryptionKeys);
        for (int i = 0; i < BlockSize; ++i) {
            block[i] ^= chain[i];
            chain[i] = saved[i];
        }
    }
}
