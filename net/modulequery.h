#pragma once

#include "devicerecord.h"
#include "modulesearch.h"
#include "readback.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QVector>

// One module asked through the search that lists everything else that answers too: for its values as they are now
// (before a configuration goes out, so that nothing changed elsewhere is sent back unseen), or after a configuration
// until it reports what it was sent (the read-back). The owner of the search hands every reply to take() and every
// end of a search to searchEnded(); a query asked for while another search runs starts once that one ended.
class ModuleQuery : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ModuleQuery)

public:
    enum class Purpose { CurrentValues, ReadBack };

    struct Result {
        Purpose purpose = Purpose::CurrentValues;
        DeviceRecord asked; // the module as asked for: what it was sent, for a read-back
        bool answered = false;
        DeviceRecord reported; // its last reply, when it answered
        QVector<FieldDifference> differences; // for a read-back: sent -> reported; none when it confirmed
        int timeoutMs = 0; // the time it had
        QStringList sendErrors; // why copies of the search request could not be sent
    };

    explicit ModuleQuery(ModuleSearch &search, QObject *parent = nullptr);

    // How long a query waits for its module (ReadBackMs unless set).
    void setTimeoutMs(int ms) { timeoutMs = ms; }
    int timeout() const { return timeoutMs; }

    // Asks now, or once the search running now has ended. A query still under way is given up for this one, which
    // has its whole time.
    void start(Purpose purpose, const DeviceRecord &module, const SearchPlan &base);
    // Gives up the query; its search, when it runs, is abandoned without finished().
    void cancel();
    bool isActive() const { return state != State::Idle; }
    // Its search runs now (not waiting for another to end).
    bool isAsking() const { return state == State::Asking; }
    Purpose purpose() const { return current.purpose; }
    const QString &macAddress() const { return current.asked.macAddress; }

    // A reply the search handed over; true once the query has what it needs (the search may end).
    bool take(const DeviceRecord &reply);
    // The search ended: true when it was this query's, and finished() has been emitted; false for another search,
    // after which a waiting query starts.
    bool searchEnded();

signals:
    void finished(const ModuleQuery::Result &result);

private:
    enum class State { Idle, Waiting, Asking };
    void ask();

    ModuleSearch &search;
    int timeoutMs = ReadBackMs;
    State state = State::Idle;
    SearchPlan plan;
    Result current;
};
