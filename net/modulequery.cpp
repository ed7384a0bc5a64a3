/*
 * Runs one module query on the shared ModuleSearch. start() builds the read-back plan and either
 * asks at once or waits, take() matches replies to the asked MAC, and searchEnded() either starts
 * a waiting query or emits the result. The state moves from Idle through Waiting to Asking and
 * back to Idle.
 */
#include "modulequery.h"

ModuleQuery::ModuleQuery(ModuleSearch &moduleSearch, QObject *parent)
    : QObject(parent)
    , search(moduleSearch)
{
}

void ModuleQuery::start(Purpose purpose, const DeviceRecord &module, const SearchPlan &base)
{
    // Read before the state is reset: a running search that is this query's own is restarted with
    // the new plan, while another's is left to finish.
    const bool ownSearchRuns = state == State::Asking && search.isRunning();
    current = Result();
    current.purpose = purpose;
    current.asked = module;
    current.timeoutMs = timeoutMs;
    plan = readBackPlan(base, timeoutMs);
    // Only through the adapter the module answered on.
    plan.interfaceIndex = module.interfaceIndex;
    // The search of another (the user's) keeps its rounds; this query's own is started again with the whole time.
    if (search.isRunning() && !ownSearchRuns) {
        state = State::Waiting;
        return;
    }
    ask();
}

void ModuleQuery::ask()
{
    state = State::Asking;
    search.start(plan);
}

void ModuleQuery::cancel()
{
    if (state == State::Asking)
        search.abandon();
    state = State::Idle;
}

bool ModuleQuery::take(const DeviceRecord &reply)
{
    // Replies while Waiting or Idle, and replies from other MACs, are not this query's.
    if (state != State::Asking || reply.macAddress != current.asked.macAddress)
        return false;
    current.answered = true;
    current.reported = reply;
    // Any reply satisfies a current-values query; a read-back is satisfied only when nothing
    // differs from what was sent.
    if (current.purpose == Purpose::CurrentValues)
        return true;
    current.differences = readBackDifferences(current.asked, reply);
    return current.differences.isEmpty();
}

bool ModuleQuery::searchEnded()
{
    // The other search's end is this query's cue. No result exists yet, so it returns false.
    if (state == State::Waiting) {
        ask();
        return false;
    }
    if (state != State::Asking)
        return false;
    state = State::Idle;
    current.sendErrors = search.outcome().sendErrors;
    emit finished(current);
    return true;
}
