/*
 * Collects received datagrams in parallel arrays: entries for each datagram's descriptor, offsets
 * for where its bytes start, one contiguous bytes vector, and verdicts filled by judgeAll. Data
 * pointers are set only while reading, in takeNext and judgeAll, because appending may move the
 * bytes. prepared() and trim() keep a preallocated capacity; clear() empties the arrays but keeps
 * their storage.
 */
#include "arrivalbuffer.h"

#include "frameconstants.h"
#include "socketbatchreader.h"

#include <utility>

namespace {

// Above this many datagrams' worth of room, a drained buffer returns its memory.
constexpr std::size_t KeptEntries = 4096;
constexpr std::size_t KeptBytes = 1 << 20;

} // namespace

const Verdict ArrivalBuffer::unjudged;

ArrivalBuffer ArrivalBuffer::prepared()
{
    ArrivalBuffer buffer;
    // Resizing allocates room for PreparedReplies datagrams, and the clear() below empties the
    // arrays while keeping that capacity.
    constexpr std::size_t replies = PreparedReplies;
    buffer.entries.resize(replies);
    buffer.offsets.resize(replies);
    buffer.bytes.resize(replies * FrameSize);
    buffer.verdicts.reserve(replies);
    buffer.clear();
    return buffer;
}

qint64 ArrivalBuffer::append(const SocketBatchReader &reader, int count)
{
    const std::size_t before = bytes.size();
    for (int i = 0; i < count; ++i) {
        const ArrivedDatagram &datagram = reader.datagram(i);
        entries.push_back(datagram);
        offsets.push_back(bytes.size());
        const char *head = reader.head(i);
        const int headBytes = reader.headBytes(i);
        // The head and the tail are copied back to back, so a datagram that the reader holds in
        // two pieces becomes one run at its offset.
        bytes.insert(bytes.end(), head, head + headBytes);
        if (datagram.length > headBytes) {
            const char *tail = reader.tail(i);
            bytes.insert(bytes.end(), tail, tail + (datagram.length - headBytes));
        }
    }
    return qint64(bytes.size() - before);
}

void ArrivalBuffer::truncate(int count)
{
    const std::size_t kept = std::size_t(qBound(0, count, size()));
    if (kept == entries.size())
        return;
    // offsets[kept] is where the first dropped datagram's bytes begin, so cutting bytes there
    // keeps exactly the kept datagrams' bytes.
    bytes.resize(offsets[kept]);
    entries.resize(kept);
    offsets.resize(kept);
}

const ArrivedDatagram &ArrivalBuffer::takeNext()
{
    // The returned reference is to the member current, which the next call overwrites.
    current = entries[next];
    current.data = bytes.data() + offsets[next];
    ++next;
    return current;
}

void ArrivalBuffer::judgeAll(ReplyJudge &judge)
{
    verdicts.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ArrivedDatagram datagram = entries[i];
        datagram.data = bytes.data() + offsets[i];
        verdicts[i] = judge.judge(datagram);
    }
}

void ArrivalBuffer::clear()
{
    entries.clear();
    offsets.clear();
    bytes.clear();
    verdicts.clear();
    next = 0;
}

void ArrivalBuffer::trim()
{
    // Only a buffer grown past these limits is replaced with a freshly prepared one. Smaller
    // buffers keep their memory for the next batch.
    if (entries.capacity() > KeptEntries || bytes.capacity() > KeptBytes) {
        ArrivalBuffer fresh = prepared();
        std::swap(*this, fresh);
    }
}
