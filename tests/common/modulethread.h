#pragma once

#include "framecipher.h"
#include "frameconstants.h"
#include "framelayout.h"
#include "receivefilter.h"
#include "replyframe.h"

#include <QHostAddress>
#include <QMutex>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <optional>

// Modules on the segment, played on a thread of their own while a kestrelctl command runs in-process on the test's
// thread: they answer searches from 10.231.0.2 and keep the datagrams of 64 bytes they hear. The frame cipher is
// used on the test's thread only (replies are encrypted before the thread starts, what was heard is decrypted when
// asked for), so that the thread never runs it beside the command.
class ModuleThread : public QThread
{
public:
    // dropEvery > 0: module i loses its reply to every dropEvery-th request, counted from i, so that each search
    // misses some of them and another finds them.
    explicit ModuleThread(const QList<DeviceRecord> &records, int dropEvery = 0)
        : dropEvery(dropEvery)
    {
        for (const DeviceRecord &record : records) {
            QByteArray reply = layoutDeviceReply(record);
            encryptFrame(reinterpret_cast<quint8 *>(reply.data()), FrameSize);
            replies << reply;
            macs << macAddressBytes(record.macAddress);
        }
    }

    // A check that failed returns before the test stopped the thread: stopping it here ends the test with that
    // failure instead of a fatal "destroyed while running".
    ~ModuleThread() override
    {
        quit();
        wait();
    }

    // The configuration frames addressed to the modules so far, decrypted, in the order they came.
    QList<QByteArray> frames()
    {
        QList<QByteArray> heard;
        {
            QMutexLocker locker(&mutex);
            heard = datagrams;
        }
        QList<QByteArray> found;
        for (QByteArray frame : qAsConst(heard)) {
            decryptFrame(reinterpret_cast<quint8 *>(frame.data()), FrameSize);
            if (classifyPlainFrame(frame) == DatagramKind::ConfigFrame && macs.contains(frame.left(MacSize)))
                found << frame;
        }
        return found;
    }

    bool waitUntilOpen()
    {
        return QTest::qWaitFor([this] {
            QMutexLocker locker(&mutex);
            return opened.has_value();
        }) && *opened;
    }

protected:
    void run() override
    {
        QUdpSocket sender;
        QUdpSocket listener;
        const bool open = sender.bind(QHostAddress(QStringLiteral("10.231.0.2")), DevicePort,
                                      QAbstractSocket::ShareAddress)
            && listener.bind(QHostAddress::AnyIPv4, DevicePort, QAbstractSocket::ShareAddress);
        {
            QMutexLocker locker(&mutex);
            opened = open;
        }
        int requests = 0;
        QObject::connect(&listener, &QUdpSocket::readyRead, &listener, [&] {
            while (listener.hasPendingDatagrams()) {
                const QByteArray bytes = listener.receiveDatagram().data();
                if (bytes == QByteArray(DiscoveryRequest, DiscoveryRequestSize)) {
                    ++requests;
                    for (int i = 0; i < replies.size(); ++i) {
                        if (dropEvery == 0 || (requests + i) % dropEvery != 0)
                            sender.writeDatagram(replies.at(i), QHostAddress(QLatin1String(BroadcastAddress)),
                                                 DevicePort);
                    }
                } else if (bytes.size() == FrameSize && !replies.contains(bytes)) {
                    QMutexLocker locker(&mutex);
                    datagrams << bytes;
                }
            }
        });
        exec();
    }

private:
    QList<QByteArray> replies; // encrypted, one per module
    QList<QByteArray> macs;
    int dropEvery = 0;
    QMutex mutex;
    std::optional<bool> opened;
    QList<QByteArray> datagrams; // as heard
};
