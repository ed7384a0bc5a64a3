#pragma once

#include "arrivalbuffer.h"

#include <QAtomicPointer>
#include <QByteArray>
#include <QMutex>
#include <QNetworkDatagram>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <memory>

class DatagramReader;
class SocketBatchReader;

// UDP port 1500, shared with other programs. A reader thread owns the socket and does nothing but move
// datagrams from the kernel's queue into memory, a batch per system call and without an allocation per datagram,
// so a burst of replies is not lost while the caller is busy listing. A second thread judges what the reader took
// (ReplyJudge: decrypted, checked, a new reply decoded, a repeat known by its bytes), so that the caller, the
// window's thread above all, only takes verdicts, in batches on its own thread. What the system still drops for
// want of room is counted where the system keeps a count. Sends are handed to the same socket, so they leave from
// port 1500 too.
class DeviceEndpoint : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(DeviceEndpoint)

public:
    explicit DeviceEndpoint(QObject *parent = nullptr);
    ~DeviceEndpoint() override;

    // Binds the dual-stack any-address, port 1500; false with the system's reason when the port is unusable.
    bool bind(QString *error = nullptr);
    bool isBound() const { return bound; }

    // Sends one datagram to 255.255.255.255:1500 through the adapter with that index, with the adapter's IPv4
    // address as sender, so it leaves there even without a default route; index 0 sends it the plain way.
    void sendBroadcast(const QByteArray &datagram, int interfaceIndex = 0);
    // Once through every adapter that can broadcast, or the plain way when there is none. Returns the copies.
    int sendBroadcastEverywhere(const QByteArray &datagram);

    // Returns once every send asked for so far has been handed to the system, with the system's texts of those
    // that failed since the last flush (each is signalled by sendFailed as well).
    QStringList flushSends();

    // Up to maxCount of the datagrams received so far, oldest first.
    QVector<QNetworkDatagram> takeDatagrams(int maxCount);
    // The same without a copy, judged: each datagram is handed to `visit` with its verdict, both valid during that
    // call only. Returns how many were handed over; a call from within `visit` (an event loop it runs) takes none.
    using JudgedVisitor = std::function<void(const ArrivedDatagram &, const Verdict &)>;
    int takeDatagrams(int maxCount, const JudgedVisitor &visit);
    // Received and not taken yet, judged or still being judged.
    bool hasDatagrams() const;
    // A new search: a reply judged from now on is a repeat only of replies judged after this call.
    void forgetHeardReplies() { judge.forgetReplies(); }

    // Datagrams dropped since the socket was bound, because they arrived while the system's receive queue or the
    // queue here was full, or were discarded unread: a running total, to be compared before and after a search.
    // Any thread. Where the system keeps no count of its own drops (countsDrops), only those here are in it.
    quint64 droppedDatagrams() const;
    // Datagrams the reader took off the socket since it was bound, kept or not: what its work is measured per.
    quint64 readDatagrams() const;
    // Whether this platform counts the system's drops: where it does not (Windows), a search cannot tell whether
    // replies went missing on the way in, and must say so.
    static bool countsDrops();
    // The receive queue the system granted the bound socket, in bytes (asked for: several megabytes).
    int receiveBufferBytes() const { return receiveBuffer; }

    // The queue between the reader and the caller holds at most this many datagrams, and at most QueueByteLimit
    // bytes of them, however fast a flood comes: what arrives beyond either is dropped and counted with the
    // system's drops, so that a search knows replies went missing and asks again. The default holds a burst of
    // replies from a very large segment; tests set less.
    static constexpr int DefaultQueueLimit = 65536;
    static constexpr qint64 QueueByteLimit = 8 * 1024 * 1024;
    void setQueueLimit(int datagrams);
    // Drops every datagram waiting to be taken, counted as dropped: for a search whose time is up while a flood
    // is still queued. Returns how many (none when called from within a visit).
    int discardDatagrams();
    // The same, and the running drop total with them in it, read in the same step: what a search round that ends
    // now has missed. A datagram stored after that step is in neither, and still waits.
    quint64 dropQueuedDatagrams();

    // While held, the reader takes nothing off the socket, as if it never got a core: the system's queue fills
    // and then drops. For tests and measurements of what follows; returns once the reader has stopped or resumed.
    void holdReading(bool hold);

signals:
    // Something was judged while nothing judged was waiting to be taken. Emitted in the judging thread.
    void datagramsArrived();
    // A send failed; the text is the system's.
    void sendFailed(const QString &errorText);

private:
    friend class DatagramReader;
    // The reader's: keeps a batch, and hands what it keeps to the queue when it can. Unless told to wait, it does
    // not wait for a thread that holds the queue (one preempted there would hold the reader up for a whole time
    // slice, while the system's queue overflows); what it read meanwhile stays in its own buffer until next time.
    void store(const SocketBatchReader &batch, int count);
    // False when it did not wait and another thread held the queue: what the reader holds is still its own.
    bool handOver(bool wait);
    void judgeArrivals();
    void countDrops(quint32 systemCount) const;
    void countOwnDrops(int count);
    // Whether this thread is inside a visit of takeDatagrams (an event loop run there), where the queue is taken.
    bool withinVisit() const;
    // Drops what is queued and counts it; takeLock and queueLock held.
    int dropQueued();
    // An emptied buffer, kept for the next batch with its memory; queueLock held.
    ArrivalBuffer spareBuffer();
    void keepSpare(ArrivalBuffer &&buffer);

    QThread thread;
    DatagramReader *reader = nullptr;
    bool bound = false;
    int receiveBuffer = 0; // set once by bind

    // The reader fills a buffer of its own and hands it over whole; the judging thread judges the handed buffers in
    // turn and queues them judged; the caller empties the oldest judged buffer. Emptied buffers go back to be
    // filled again, with their memory.
    ArrivalBuffer readerOwn; // the reader's alone: read, not handed over yet
    mutable QMutex queueLock;
    std::deque<ArrivalBuffer> filled;
    std::deque<ArrivalBuffer> judged;
    std::vector<ArrivalBuffer> spares;
    int untaken = 0; // handed over by the reader and not yet to a caller: waiting, being judged, judged
    int judgedUntaken = 0; // judged and not yet handed to a caller
    quint64 readTotal = 0;
    qint64 untakenBytes = 0;
    int queueLimit = DefaultQueueLimit;
    // Counts the queue's drops: a batch being judged while the queue is dropped was counted with it, and is thrown
    // away when its judging ends.
    quint64 dropRound = 0;
    QWaitCondition judgeWanted; // with queueLock: something was filled, or the endpoint is going
    bool stopping = false;
    ReplyJudge judge; // the judging thread's
    std::unique_ptr<QThread> judging;
    mutable QMutex takeLock;
    QAtomicPointer<void> visitingThread; // the thread inside a visit, with takeLock held
    ArrivalBuffer taking;

    // The system's drop count is 32 bits and may wrap; this extends it.
    mutable QMutex dropLock;
    mutable quint32 lastDropCount = 0;
    mutable quint64 dropTotal = 0;
};
