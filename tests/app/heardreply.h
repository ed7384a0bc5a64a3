#pragma once

#include "arriveddatagram.h"
#include "devicerecord.h"
#include "framecipher.h"
#include "frameconstants.h"
#include "framelayout.h"
#include "mainwindow.h"
#include "replyframe.h"
#include "replyjudge.h"

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkDatagram>

// A module's reply as the window's device port hands it over, without a socket: the plain frame encrypted under the
// installed frame key, from port 1500 of sourceIp through the adapter with that index, and judged. The window takes
// it at once, as it takes each datagram of a slice. Bytes no record lays out again (a name in another encoding,
// line-format bits the form does not know) reach the window as they are.
inline void hearFrame(MainWindow &window, QByteArray plainFrame, const QString &sourceIp, int interfaceIndex = 0)
{
    encryptFrame(reinterpret_cast<quint8 *>(plainFrame.data()), FrameSize);
    QNetworkDatagram datagram(plainFrame);
    datagram.setSender(QHostAddress(sourceIp), DevicePort);
    datagram.setInterfaceIndex(uint(qMax(interfaceIndex, 0)));
    const ArrivedDatagram arrived = ArrivedDatagram::viewOf(datagram);
    ReplyJudge judge; // a fresh one: the window itself knows a module it listed already
    window.receiveDatagram(arrived, judge.judge(arrived));
}

// The record laid out as a module's reply frame, heard the same way.
inline void hearReply(MainWindow &window, const DeviceRecord &record, const QString &sourceIp, int interfaceIndex = 0)
{
    hearFrame(window, layoutDeviceReply(record), sourceIp, interfaceIndex);
}

// The same from the address the record names.
inline void hearReply(MainWindow &window, const DeviceRecord &record)
{
    hearReply(window, record, record.sourceIp, record.interfaceIndex);
}

// The record as the window lists it from its reply: with the name's bytes and the line-format byte the reply carries.
inline DeviceRecord asListed(DeviceRecord record)
{
    record.nameField = deviceNameField(record.deviceName);
    record.reportedLineFormat = lineFormatByte(record);
    return record;
}
