#pragma once

#include "replyjudge.h"

#include <QString>
#include <QVector>

class MainWindow;
class QAbstractItemModel;
class QNetworkDatagram;
class QTableWidget;

// The window's receive path and its list, reached as a measurement needs them.
class ReceiveBench
{
public:
    explicit ReceiveBench(MainWindow &window)
        : window(window)
    {
    }

    // How many datagrams the window's receive slot takes at a time.
    static int receiveBatch();

    // What one datagram costs, in µs: judged, as the device port's judging thread does before the window sees it,
    // and then taken by the window's thread.
    struct Times {
        double judged = 0;
        double window = 0;
    };
    Times receiveDatagram(const QNetworkDatagram &datagram);
    void pressSearch();
    int listed() const;
    QTableWidget *deviceTable() const;
    // What the kernel dropped on the window's device port so far.
    quint64 droppedDatagrams() const;
    // What the window's device port reader took off the socket so far.
    quint64 readDatagrams() const;

private:
    MainWindow &window;
    ReplyJudge judge;
};

// Microseconds per datagram carrying a valid reply of a module not listed yet, medians.
struct ReceiveCosts {
    int rowsListed = 0; // modules listed when sampling began
    double receive = 0; // the window's thread: one datagram taken with its verdict
    double judged = 0; // the judging thread: one datagram judged
    double decryptFrame = 0; // one decryptFrame of the same frame, timed right after each receiveDatagram
    double repeated = 0; // the window's thread, a reply heard before, byte for byte
    double repeatedJudged = 0; // the judging thread, the same
};

// One window on the current platform; modules are listed through the receive path itself up to each of
// `rowCounts` (ascending), and measured there. False, with the reason, when a fresh reply is not listed.
bool measureReceivePath(const QVector<int> &rowCounts, QVector<ReceiveCosts> *results, QString *error);
