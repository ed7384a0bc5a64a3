#pragma once

#include "foundmodules.h"
#include "readback.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

// What watch knows between its searches: which modules it has heard, as they last answered, and how many searches
// in a row each has missed since. Each search's modules go in, the events they make come out; no I/O, so that the
// rules are tested on their own. A module is gone once it missed MissedToBeGone searches in a row (one lost reply
// is no departure); answering again before that clears its misses. A gone module that answers again appears again.
class WatchBook
{
public:
    static constexpr int MissedToBeGone = 2;

    struct Event {
        enum class Kind { Appeared, Changed, Gone };
        Kind kind = Kind::Appeared;
        // As it answered this search; a gone module as it last answered.
        FoundModule module;
        // What changed since it last answered: its parameters (fieldDifferences), its firmware version, and where
        // it answered from.
        QVector<FieldDifference> changes;
    };

    // One search's modules: the events, those of the modules heard in the order given, then the modules gone in
    // MAC order.
    QVector<Event> searched(const QList<FoundModule> &heard);

    // Searches in a row the module has missed; -1 when it is not known (never heard, or gone).
    int missedSearches(const QString &mac) const;

    // How two sightings of one module differ, as a changed event tells it.
    static QVector<FieldDifference> changesBetween(const FoundModule &before, const FoundModule &after);

private:
    struct Known {
        FoundModule module;
        int missed = 0;
    };
    QMap<QString, Known> known;
};
