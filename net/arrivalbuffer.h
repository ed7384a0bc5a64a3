#pragma once

#include "arriveddatagram.h"
#include "replyjudge.h"

#include <QtGlobal>

#include <cstddef>
#include <vector>

class SocketBatchReader;

// Datagrams waiting to be taken, kept compactly: their bytes one after another, their particulars beside them.
// Clearing keeps the memory, so once a burst of some size has been held, holding another costs no allocation.
class ArrivalBuffer
{
public:
    // Replies a prepared buffer holds without growing.
    static constexpr int PreparedReplies = 2048;

    // An empty buffer, or one whose memory for PreparedReplies replies is already taken from the system and
    // written once: the system maps a page only when it is first written, and on a virtual machine each such
    // fault may cost microseconds, which the reader, in the middle of a burst, cannot spare. (The verdicts are
    // written by the judging thread, which can.)
    ArrivalBuffer() = default;
    static ArrivalBuffer prepared();

    // Copies datagrams 0 to count-1 of the reader's last batch; their bytes in all.
    qint64 append(const SocketBatchReader &reader, int count);
    // Keeps the first `count` datagrams (not judged, none taken).
    void truncate(int count);

    int size() const { return int(entries.size()); }
    int lengthOf(int index) const { return entries[std::size_t(index)].length; }
    // Not handed over yet.
    int remaining() const { return int(entries.size() - next); }
    bool isEmpty() const { return entries.empty(); }
    bool allTaken() const { return next == entries.size(); }
    // The oldest datagram not handed over yet; its bytes stay valid until the buffer is cleared.
    const ArrivedDatagram &takeNext();

    // Judges every datagram held, in order; each one's verdict is then handed over with it.
    void judgeAll(ReplyJudge &judge);
    // The verdict of the datagram takeNext handed over last (a plain one before judgeAll).
    const Verdict &lastVerdict() const { return next > 0 && next <= verdicts.size() ? verdicts[next - 1] : unjudged; }

    void clear();
    // Gives back the memory of a buffer that once held a very large burst, keeping a prepared buffer's.
    void trim();

private:
    std::vector<ArrivedDatagram> entries; // data unset: the bytes may still move while the buffer grows
    std::vector<std::size_t> offsets;
    std::vector<char> bytes;
    std::vector<Verdict> verdicts; // empty until judged
    std::size_t next = 0;
    static const Verdict unjudged;
    ArrivedDatagram current;
};
