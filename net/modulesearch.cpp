#include "modulesearch.h"

#include "arriveddatagram.h"
#include "deviceendpoint.h"
#include "frameconstants.h"
#include "modulelist.h"
#include "replyjudge.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <limits>
#include <utility>

namespace {

// The rest of a burst waits for the next turn of the event loop behind a timer, not a posted call, so that the
// user's clicks and other timers come first.
constexpr int ResumeMs = 1;
// kestrelctl's search takes datagrams for this long at a time, so that a flood cannot hold up the round's end.
constexpr int BlockingSliceMs = 20;

} // namespace

ModuleSearch::ModuleSearch(DeviceEndpoint &deviceEndpoint, QObject *parent)
    : QObject(parent)
    , endpoint(deviceEndpoint)
{
    repeat.setParent(this);
    roundEnd.setParent(this);
    quiet.setParent(this);
    resume.setParent(this);
    roundEnd.setSingleShot(true);
    quiet.setSingleShot(true);
    resume.setSingleShot(true);
    connect(&repeat, &QTimer::timeout, this, &ModuleSearch::sendRequest);
    connect(&roundEnd, &QTimer::timeout, this, &ModuleSearch::endRound);
    connect(&quiet, &QTimer::timeout, this, [this] {
        // Datagrams not taken yet belong to this round.
        if (endpoint.hasDatagrams() || resume.isActive()) {
            restartQuiet();
            return;
        }
        // A round that another will follow need not wait for late replies: the next request brings them again. The
        // last round keeps its whole time, unless the plan ends every round by quiet; should late replies make it
        // one that another follows, they restart the wait.
        if (plan.quietMs > 0 || rounds.wouldAskAgain(endpoint.droppedDatagrams(), macs.size()))
            endRound();
    });
    connect(&resume, &QTimer::timeout, this, &ModuleSearch::takeArrived);
    connect(&endpoint, &DeviceEndpoint::sendFailed, this, [this](const QString &reason) {
        if (!running)
            return;
        result.sendErrors << reason;
        // Nothing can answer once every copy of every request has failed: no reason to wait out the time.
        if (requestsSent == plan.requests && result.allSendsFailed())
            finish(false);
    });
}

void ModuleSearch::setReplyHandler(ReplyHandler handler)
{
    onReply = nullptr;
    if (handler)
        onReply
            = [handler = std::move(handler)](const DeviceRecord &reply, const QByteArray &) { return handler(reply); };
}

void ModuleSearch::start(const SearchPlan &searchPlan)
{
    abandon();
    plan = searchPlan;
    plan.requests = qMax(1, plan.requests);
    result = SearchOutcome();
    macs.clear();
    if (!listening)
        // What came before the search is not its answer.
        endpoint.takeDatagrams(std::numeric_limits<int>::max(), [](const ArrivedDatagram &, const Verdict &) {});
    endpoint.forgetHeardReplies();
    running = true;
    rounds.begin(endpoint.droppedDatagrams(), 0);
    startRound();
}

void ModuleSearch::abandon()
{
    running = false;
    repeat.stop();
    roundEnd.stop();
    quiet.stop();
}

void ModuleSearch::startRound()
{
    requestsSent = 0;
    sendRequest();
    if (requestsSent < plan.requests)
        repeat.start(qMax(1, (plan.durationMs > 0 ? plan.durationMs : plan.quietMs) / plan.requests));
    if (plan.durationMs > 0)
        roundEnd.start(plan.durationMs);
    restartQuiet();
    emit roundStarted(rounds.round());
}

void ModuleSearch::sendRequest()
{
    const QByteArray request(DiscoveryRequest, DiscoveryRequestSize);
    if (plan.interfaceIndex > 0) {
        endpoint.sendBroadcast(request, plan.interfaceIndex);
        ++result.copiesSent;
    } else {
        result.copiesSent += endpoint.sendBroadcastEverywhere(request);
    }
    if (++requestsSent >= plan.requests)
        repeat.stop();
}

int ModuleSearch::quietInterval() const
{
    return plan.quietMs > 0 ? plan.quietMs : plan.settleMs;
}

void ModuleSearch::restartQuiet()
{
    if (running && quietInterval() > 0)
        quiet.start(quietInterval());
}

void ModuleSearch::endRound()
{
    quiet.stop();
    roundEnd.stop();
    // What is queued when the round ends belongs to it, as far as a moment allows: under a flood the rest is dropped
    // and counted in the same step as the round's drops are read, so that the round ends on time, and a round that
    // left replies behind knows that modules may be missing rather than calling its list complete.
    if (lateRepliesMs > 0) {
        const int slice = sliceMs;
        sliceMs = lateRepliesMs;
        resume.stop();
        takeArrived();
        sliceMs = slice;
        if (!running)
            return;
    }
    resume.stop();
    if (rounds.endRound(endpoint.dropQueuedDatagrams(), macs.size()) == SearchRounds::Next::AskAgain) {
        startRound();
        return;
    }
    finish(false);
}

void ModuleSearch::finish(bool satisfied)
{
    abandon();
    result.rounds = rounds.round();
    result.ending = satisfied ? SearchRounds::Ending::NoDrops : rounds.ending();
    result.droppedInFirstRound = rounds.droppedInFirstRound();
    result.lostReplies = satisfied ? 0 : rounds.lostReplies();
    result.repeatsDropped = satisfied ? 0 : rounds.repeatsDropped();
    result.modules = macs.size();
    result.dropsCounted = satisfied || DeviceEndpoint::countsDrops();
    result.receiveBufferBytes = endpoint.receiveBufferBytes();
    if (takingSlice)
        finishDeferred = true; // satisfied by a reply in the slice being taken
    else
        emit finished();
}

void ModuleSearch::takeArrived()
{
    if (!running && !listening)
        return; // dropped unread when the next search starts
    QElapsedTimer slice;
    slice.start();
    const auto visit = [this](const ArrivedDatagram &datagram, const Verdict &verdict) { take(datagram, verdict); };
    int taken = 0;
    // A slice taken within another's visit (an event loop run there) takes nothing; the outer one emits.
    const bool outerSlice = std::exchange(takingSlice, true);
    while ((running || listening) && (sliceMs <= 0 || slice.elapsed() < sliceMs)) {
        const int batch = endpoint.takeDatagrams(ModuleSearch::BatchSize, visit);
        if (batch == 0)
            break;
        taken += batch;
    }
    takingSlice = outerSlice;
    if (taken > 0) {
        if (endpoint.hasDatagrams() && (running || listening))
            resume.start(ResumeMs);
        restartQuiet();
        emit sliceTaken();
    }
    if (!outerSlice && std::exchange(finishDeferred, false))
        emit finished();
}

void ModuleSearch::take(const ArrivedDatagram &datagram, const Verdict &verdict)
{
    if (!running && !listening)
        return;
    if (plan.interfaceIndex > 0 && datagram.interfaceIndex != plan.interfaceIndex)
        return;
    if (verdict.kind == DatagramKind::BadChecksum) {
        if (running)
            ++result.badChecksums;
        return;
    }
    // A module answering a repeated request was heard already.
    if (verdict.kind != DatagramKind::Reply || verdict.repeat)
        return;
    const DeviceRecord &reply = verdict.reply;
    if (running && macs.size() < MostListedModules)
        macs.insert(reply.macAddress.toULongLong(nullptr, 16)); // 12 hex digits, as every reply's MAC
    if (onReply && onReply(reply, verdict.plainFrame) && running)
        finish(true);
}

SearchOutcome runSearch(DeviceEndpoint &endpoint, const SearchPlan &plan, const ReplyHandler &onReply)
{
    return runSearch(endpoint, plan,
                     [&onReply](const DeviceRecord &reply, const QByteArray &) { return onReply && onReply(reply); });
}

SearchOutcome runSearch(DeviceEndpoint &endpoint, const SearchPlan &plan, const ReplyFrameHandler &onReply)
{
    ModuleSearch search(endpoint);
    search.setReplyFrameHandler(onReply);
    search.setSliceMs(BlockingSliceMs);
    QEventLoop loop;
    QObject::connect(&endpoint, &DeviceEndpoint::datagramsArrived, &search, &ModuleSearch::takeArrived);
    QObject::connect(&search, &ModuleSearch::finished, &loop, &QEventLoop::quit);
    // After connecting: the endpoint signals only when its queue turns from empty to not empty.
    search.start(plan);
    if (search.isRunning())
        loop.exec();
    SearchOutcome outcome = search.outcome();
    // The failure of a copy may still be on its way when the time is up: every copy sent is judged, whatever the
    // timeout.
    const QStringList failed = endpoint.flushSends();
    if (failed.size() > outcome.sendErrors.size())
        outcome.sendErrors = failed;
    return outcome;
}
