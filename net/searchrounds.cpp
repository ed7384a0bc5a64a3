#include "searchrounds.h"

void SearchRounds::begin(quint64 dropTotal, int listed)
{
    current = 1;
    roundStartDrops = dropTotal;
    roundStartListed = listed;
    firstRoundDrops = 0;
    lost = 0;
    repeats = 0;
    end = Ending::NoDrops;
}

quint64 SearchRounds::droppedThisRound(quint64 dropTotal) const
{
    // The total only grows; a smaller one would be another endpoint's, and is read as no drop.
    return dropTotal > roundStartDrops ? dropTotal - roundStartDrops : 0;
}

bool SearchRounds::wouldAskAgain(quint64 dropTotal, int listed) const
{
    if (current >= MostRounds)
        return false;
    // The first round asks again after any drop: whatever filled the queue, modules may have answered into it. A
    // repeat asks again only when it added modules, drops or not: it shows replies still going missing, some perhaps
    // where nobody counts them (on the wire).
    if (current == 1)
        return droppedThisRound(dropTotal) > 0;
    return listed > roundStartListed;
}

SearchRounds::Next SearchRounds::endRound(quint64 dropTotal, int listed)
{
    const quint64 dropped = droppedThisRound(dropTotal);
    if (current == 1)
        firstRoundDrops = dropped;
    if (wouldAskAgain(dropTotal, listed)) {
        ++current;
        roundStartDrops = dropTotal;
        roundStartListed = listed;
        return Next::AskAgain;
    }
    lost = 0;
    repeats = 0;
    if (current == 1) {
        end = Ending::NoDrops;
    } else if (listed > roundStartListed) {
        end = Ending::RoundsRanOut;
        lost = dropped;
    } else {
        end = Ending::NothingNew;
        // With modules listed, a repeat that found no new one dropped what was heard before; with none listed,
        // nothing says what it dropped.
        if (listed > 0)
            repeats = dropped;
        else
            lost = dropped;
    }
    return Next::Done;
}
