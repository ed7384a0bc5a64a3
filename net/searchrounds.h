#pragma once

#include <QObject>

// When a search asks again. The system drops replies that arrive while the device port's receive queue is full,
// as a burst from many modules at a segment's wire rate can make it; without another request those modules would
// be missing and nobody would know. So a first round that saw drops is followed by another request, its replies
// merged by MAC with those before, and each further round is followed by another only while it adds modules: a
// repeat that adds none ends the search, however much it dropped, since what it dropped were then, as far as can
// be told, repeats of modules listed already (or datagrams that are no module's reply). At most MostRounds
// requests go out. A search that drops nothing is one request.
class SearchRounds
{
    Q_GADGET

public:
    static constexpr int MostRounds = 5;

    enum class Next {
        Done, // nothing more to ask for; ending() says why, lostReplies() whether replies are still missing
        AskAgain, // send the request again: the next round has begun
    };

    // Why a search asked no more.
    enum class Ending {
        NoDrops, // the first round dropped nothing: the list is complete as far as this host can tell
        NothingNew, // a repeat added no module
        RoundsRanOut, // the last round allowed still added modules
    };
    Q_ENUM(Ending)

    // A new search, before its first request: the endpoint's running drop total and the modules listed so far.
    void begin(quint64 dropTotal, int listed);
    // Whether the current round, were its replies all in now, would be followed by another: such a round need not
    // wait for late replies, the next request brings them again.
    bool wouldAskAgain(quint64 dropTotal, int listed) const;
    // The current round's replies are in: whether to ask again.
    Next endRound(quint64 dropTotal, int listed);

    int round() const { return current; } // 1 while the first request is answered
    Ending ending() const { return end; }
    quint64 droppedInFirstRound() const { return firstRoundDrops; }
    // Replies the system dropped in the last round when modules may be missing: the rounds ran out while the last
    // still added modules, or a repeat added none while none is listed at all.
    quint64 lostReplies() const { return lost; }
    // Replies the system dropped in the last round when that repeat added no module and modules are listed (then
    // lostReplies() is 0): repeats of modules listed already, as far as can be told.
    quint64 repeatsDropped() const { return repeats; }

private:
    quint64 droppedThisRound(quint64 dropTotal) const;

    int current = 0;
    quint64 roundStartDrops = 0;
    int roundStartListed = 0;
    quint64 firstRoundDrops = 0;
    quint64 lost = 0;
    quint64 repeats = 0;
    Ending end = Ending::NoDrops;
};
