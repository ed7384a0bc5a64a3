#include "deviceendpoint.h"

#include "broadcastinterfaces.h"
#include "frameconstants.h"
#include "socketbatchreader.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QUdpSocket>
#include <QVariant>

#include <cerrno>
#include <utility>

namespace {

// Room for a burst while the reader thread is not scheduled; the kernel may cap it lower.
constexpr int ReceiveBufferSize = 4 * 1024 * 1024;
constexpr int KeptFailures = 64;
// Batches read per wake-up before sends queued behind them get their turn; the notifier wakes the reader again.
constexpr int BatchesPerWake = 16;
// While a burst arrives, the reader lets replies gather this long before it reads again, rather than waking for
// each one: a stock receive queue holds about 550 replies, which even 1,000,000 a second take 0.5 ms to fill.
constexpr unsigned long GatherMicroseconds = 200;
// How soon the reader tries again to hand over what it holds, while another thread holds the queue.
constexpr unsigned long RetryMicroseconds = 50;

} // namespace

// Lives in the endpoint's thread and owns the socket there.
class DatagramReader : public QObject
{
public:
    explicit DatagramReader(DeviceEndpoint *endpoint)
        : endpoint(endpoint)
    {
    }

    // The receive buffer the system granted, in bytes; 0 when the port could not be bound.
    int bind(QString *error)
    {
        SocketBatchReader::raiseThreadPriority();
        socket = new QUdpSocket(this);
        // Other programs on this host may hold the port too (the window beside kestrelctl, kestrel-sim): ShareAddress
        // lets them on Unix, ReuseAddressHint on Windows (both are SO_REUSEADDR).
        if (!socket->bind(QHostAddress::Any, DevicePort,
                          QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
            if (error)
                *error = socket->errorString();
            return 0;
        }
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveBufferSize);
        if (!batch.attach(socket, [this] { drain(); }, error))
            return 0;
        return qMax(1, socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt());
    }

    void hold(bool held) { batch.hold(held); }

    bool currentDropCount(quint32 *count) const { return batch.currentDropCount(count); }

    void send(const QByteArray &bytes, int interfaceIndex, const QHostAddress &sender)
    {
        if (!socket)
            return;
        QNetworkDatagram datagram(bytes, QHostAddress(QLatin1String(BroadcastAddress)), DevicePort);
        if (interfaceIndex > 0) {
            datagram.setInterfaceIndex(uint(interfaceIndex));
            datagram.setSender(sender);
        }
        errno = 0;
        if (socket->writeDatagram(datagram) != bytes.size()) {
            // Qt words most failures as "Unable to send a message"; the system's reason is what helps a user.
            const int reason = errno;
            const QString text = reason ? qt_error_string(reason) : socket->errorString();
            if (failures.size() < KeptFailures)
                failures << text;
            emit endpoint->sendFailed(text);
        }
    }

    // Failures of the sends since the last call (see flushSends).
    QStringList takeFailures() { return std::exchange(failures, {}); }

private:
    void drain()
    {
        for (int round = 0; round < BatchesPerWake; ++round) {
            const int count = batch.read();
            if (count <= 0)
                break; // nothing waits, or an error the next datagram will not repeat
            endpoint->store(batch, count);
            if (count < SocketBatchReader::Slots)
                QThread::usleep(GatherMicroseconds);
        }
        // Nothing stays with the reader while it waits for more. A thread that holds the queue may have lost its core
        // meanwhile, for milliseconds: the reader does not wait for it, but goes on taking what arrives.
        while (!endpoint->handOver(false)) {
            QThread::usleep(RetryMicroseconds);
            const int count = batch.read();
            if (count > 0)
                endpoint->store(batch, count);
        }
    }

    DeviceEndpoint *endpoint;
    QUdpSocket *socket = nullptr;
    SocketBatchReader batch;
    QStringList failures; // the first few since the last flush; nobody may ever flush
};

DeviceEndpoint::DeviceEndpoint(QObject *parent)
    : QObject(parent)
    , reader(new DatagramReader(this))
{
    // Every buffer a burst passes through is ready before the first one comes.
    readerOwn = ArrivalBuffer::prepared();
    taking = ArrivalBuffer::prepared();
    for (int spare = 0; spare < 8; ++spare)
        spares.push_back(ArrivalBuffer::prepared());
    reader->moveToThread(&thread);
    connect(&thread, &QThread::finished, reader, &QObject::deleteLater);
    thread.setObjectName(QStringLiteral("device port reader"));
    thread.start();
    judging.reset(QThread::create([this] { judgeArrivals(); }));
    judging->setObjectName(QStringLiteral("device port judge"));
    judging->start();
}

DeviceEndpoint::~DeviceEndpoint()
{
    {
        QMutexLocker locker(&queueLock);
        stopping = true;
        judgeWanted.wakeAll();
    }
    judging->wait();
    thread.quit();
    thread.wait();
}

bool DeviceEndpoint::bind(QString *error)
{
    QMetaObject::invokeMethod(
        reader, [this, error] { receiveBuffer = reader->bind(error); }, Qt::BlockingQueuedConnection);
    bound = receiveBuffer > 0;
    return bound;
}

void DeviceEndpoint::holdReading(bool hold)
{
    QMetaObject::invokeMethod(
        reader, [this, hold] { reader->hold(hold); }, Qt::BlockingQueuedConnection);
}

QStringList DeviceEndpoint::flushSends()
{
    // Sends run in the reader's thread in the order they were asked for, so a call queued behind them returns
    // after the last one.
    QStringList failed;
    QMetaObject::invokeMethod(
        reader, [this, &failed] { failed = reader->takeFailures(); }, Qt::BlockingQueuedConnection);
    return failed;
}

void DeviceEndpoint::sendBroadcast(const QByteArray &datagram, int interfaceIndex)
{
    QHostAddress sender;
    if (interfaceIndex > 0) {
        const auto adapters = broadcastInterfaces();
        for (const BroadcastInterface &adapter : adapters) {
            if (adapter.index == interfaceIndex)
                sender = adapter.address();
        }
        if (sender.isNull())
            interfaceIndex = 0; // the adapter is gone: let the routing table choose
    }
    QMetaObject::invokeMethod(
        reader, [this, datagram, interfaceIndex, sender] { reader->send(datagram, interfaceIndex, sender); },
        Qt::QueuedConnection);
}

int DeviceEndpoint::sendBroadcastEverywhere(const QByteArray &datagram)
{
    const auto adapters = broadcastInterfaces();
    if (adapters.isEmpty())
        sendBroadcast(datagram);
    for (const BroadcastInterface &adapter : adapters) {
        const QHostAddress sender = adapter.address();
        const int index = adapter.index;
        QMetaObject::invokeMethod(
            reader, [this, datagram, index, sender] { reader->send(datagram, index, sender); }, Qt::QueuedConnection);
    }
    return qMax(1, adapters.size());
}

void DeviceEndpoint::store(const SocketBatchReader &batch, int count)
{
    quint32 systemDrops = 0;
    if (batch.dropCount(&systemDrops))
        countDrops(systemDrops);
    readerOwn.append(batch, count);
    // Handed over in large pieces while a burst lasts (and whatever is left once it pauses, see drain): each piece
    // takes a buffer of its own until the window has emptied it, and a reader that ran out of buffers would take
    // new memory from the system mid-burst. However a flood comes, the reader's own buffer stays within its
    // prepared memory, waiting for the queue if it must.
    if (readerOwn.size() >= ArrivalBuffer::PreparedReplies / 2)
        handOver(readerOwn.size() >= ArrivalBuffer::PreparedReplies - SocketBatchReader::Slots);
}

bool DeviceEndpoint::handOver(bool wait)
{
    if (readerOwn.isEmpty())
        return true;
    if (wait)
        queueLock.lock();
    else if (!queueLock.tryLock())
        return false;
    const int count = readerOwn.size();
    readTotal += quint64(count);
    // Whole datagrams, oldest first, while both the count and the bytes stay within their limits.
    int kept = 0;
    qint64 bytes = 0;
    while (kept < count && untaken + kept < queueLimit
           && untakenBytes + bytes + readerOwn.lengthOf(kept) <= QueueByteLimit) {
        bytes += readerOwn.lengthOf(kept);
        ++kept;
    }
    readerOwn.truncate(kept);
    // Counted with the batch, so that a round's end (dropQueuedDatagrams) sees the batch whole or not at all.
    countOwnDrops(count - kept);
    if (kept > 0) {
        untaken += kept;
        untakenBytes += bytes;
        // The whole buffer changes hands; the reader goes on in a spare one, its memory prepared.
        filled.push_back(std::exchange(readerOwn, spareBuffer()));
        if (filled.size() == 1)
            judgeWanted.wakeOne();
    }
    queueLock.unlock();
    return true;
}

// The judging thread: takes the reader's buffers one by one, as they come, and queues them judged.
void DeviceEndpoint::judgeArrivals()
{
    QMutexLocker locker(&queueLock);
    for (;;) {
        while (filled.empty() && !stopping)
            judgeWanted.wait(&queueLock);
        if (stopping)
            return;
        ArrivalBuffer batch = std::move(filled.front());
        filled.pop_front();
        const quint64 round = dropRound;
        locker.unlock();
        batch.judgeAll(judge);
        locker.relock();
        if (round != dropRound) {
            keepSpare(std::move(batch)); // dropped and counted while it was judged
            continue;
        }
        const bool wasEmpty = judgedUntaken == 0;
        judgedUntaken += batch.size();
        judged.push_back(std::move(batch));
        if (wasEmpty) {
            locker.unlock();
            emit datagramsArrived();
            locker.relock();
        }
    }
}

ArrivalBuffer DeviceEndpoint::spareBuffer()
{
    if (spares.empty())
        return ArrivalBuffer::prepared(); // the judge and the window are far behind
    ArrivalBuffer spare = std::move(spares.back());
    spares.pop_back();
    return spare;
}

void DeviceEndpoint::keepSpare(ArrivalBuffer &&buffer)
{
    // What turns over while a burst streams through: being read, queued, judged and taken.
    constexpr std::size_t KeptSpares = 16;
    buffer.clear();
    buffer.trim();
    if (spares.size() < KeptSpares)
        spares.push_back(std::move(buffer));
}

void DeviceEndpoint::setQueueLimit(int datagrams)
{
    QMutexLocker locker(&queueLock);
    queueLimit = qMax(1, datagrams);
}

int DeviceEndpoint::dropQueued()
{
    const int discarded = untaken;
    untaken = 0;
    untakenBytes = 0;
    judgedUntaken = 0;
    ++dropRound; // and what is being judged now
    while (!filled.empty()) {
        keepSpare(std::move(filled.front()));
        filled.pop_front();
    }
    while (!judged.empty()) {
        keepSpare(std::move(judged.front()));
        judged.pop_front();
    }
    taking.clear();
    taking.trim();
    countOwnDrops(discarded);
    return discarded;
}

bool DeviceEndpoint::withinVisit() const
{
    return visitingThread.loadAcquire() == QThread::currentThreadId();
}

int DeviceEndpoint::discardDatagrams()
{
    if (withinVisit())
        return 0; // the visit's own queue is not this thread's to drop: it would wait for its own lock
    QMutexLocker takeLocker(&takeLock);
    QMutexLocker locker(&queueLock);
    return dropQueued();
}

quint64 DeviceEndpoint::dropQueuedDatagrams()
{
    if (withinVisit())
        return droppedDatagrams();
    QMutexLocker takeLocker(&takeLock);
    // The reader stores nothing while the queue is held: what it stored is dropped here or was taken.
    QMutexLocker locker(&queueLock);
    dropQueued();
    return droppedDatagrams();
}

void DeviceEndpoint::countOwnDrops(int count)
{
    if (count <= 0)
        return;
    QMutexLocker locker(&dropLock);
    dropTotal += quint64(count);
}

int DeviceEndpoint::takeDatagrams(int maxCount, const JudgedVisitor &visit)
{
    // Taking again from within a visit would wait for the lock this thread holds.
    if (withinVisit())
        return 0;
    QMutexLocker takeLocker(&takeLock);
    visitingThread.storeRelease(QThread::currentThreadId());
    int taken = 0;
    qint64 takenBytes = 0;
    while (taken < maxCount) {
        if (taking.allTaken()) {
            // The emptied buffer goes back to be filled again, with its memory; the oldest judged one comes next.
            // Its verdicts go first, outside the lock that the reader and the judge want too.
            taking.clear();
            QMutexLocker locker(&queueLock);
            if (judged.empty())
                break;
            keepSpare(std::move(taking));
            taking = std::move(judged.front());
            judged.pop_front();
        }
        const ArrivedDatagram &next = taking.takeNext();
        takenBytes += next.length;
        visit(next, taking.lastVerdict());
        ++taken;
    }
    if (taken > 0) {
        QMutexLocker locker(&queueLock);
        untaken -= taken;
        untakenBytes -= takenBytes;
        judgedUntaken -= taken;
    }
    visitingThread.storeRelease(nullptr);
    return taken;
}

QVector<QNetworkDatagram> DeviceEndpoint::takeDatagrams(int maxCount)
{
    QVector<QNetworkDatagram> taken;
    {
        QMutexLocker locker(&queueLock);
        taken.reserve(qMin(maxCount, untaken));
    }
    takeDatagrams(maxCount,
                  [&taken](const ArrivedDatagram &datagram, const Verdict &) { taken.append(datagram.toNetworkDatagram()); });
    return taken;
}

bool DeviceEndpoint::hasDatagrams() const
{
    QMutexLocker locker(&queueLock);
    return untaken > 0;
}

quint64 DeviceEndpoint::readDatagrams() const
{
    QMutexLocker locker(&queueLock);
    return readTotal;
}

bool DeviceEndpoint::countsDrops()
{
    return SocketBatchReader::countsDrops();
}

quint64 DeviceEndpoint::droppedDatagrams() const
{
    quint32 systemCount = 0;
    if (bound && reader->currentDropCount(&systemCount))
        countDrops(systemCount);
    QMutexLocker locker(&dropLock);
    return dropTotal;
}

void DeviceEndpoint::countDrops(quint32 systemCount) const
{
    QMutexLocker locker(&dropLock);
    // Readings from two threads may come in either order; an older one adds nothing.
    const qint32 newer = qint32(systemCount - lastDropCount);
    if (newer > 0) {
        dropTotal += quint64(newer);
        lastDropCount = systemCount;
    }
}
