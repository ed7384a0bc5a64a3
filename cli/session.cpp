/*
 * Holds what the commands that talk to modules share and turns their options into a search.
 * addOptions and addExpectOption register the options, and readExpect and open check them. open
 * then installs the frame key, narrows the adapters to --interface and binds the endpoint, so open
 * must succeed before search is called. search runs the rounds through runSearch with a stop test
 * built from the MACs or --expect, warns about lost, dropped and bad replies, and keeps the
 * outcome and module count that noAnswerHint and lastSearch report afterwards. judgeSends turns
 * send errors into warnings, or into a failure when nothing got out.
 */
#include "session.h"

#include "frameconstants.h"
#include "output.h"

#include <QSet>

namespace {

// By default --retries is 1, which means two requests in all; the timeout default is text because
// it is the option's default value, read back by parseSeconds in open.
constexpr int DefaultRetries = 1;
constexpr int MostRetries = 100;
const QLatin1String DefaultTimeout("1.5");

// Lists the adapters for the error about an unknown --interface; it gives "none" when no adapter
// can broadcast.
QString adapterNames(const QList<BroadcastInterface> &adapters)
{
    QStringList names;
    for (const BroadcastInterface &adapter : adapters)
        names << adapter.name;
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

} // namespace

// timeout and retries carry default values, so open always has text to parse for them.
void Session::addOptions(CommandLine &commandLine)
{
    commandLine.addOption(keyOption());
    commandLine.addOption(QCommandLineOption(
        QStringLiteral("interface"),
        QStringLiteral("Search only through this adapter (default: every adapter that can broadcast)."),
        QStringLiteral("name")));
    commandLine.addOption(QCommandLineOption(
        QStringLiteral("timeout"),
        QStringLiteral("How long the search waits for replies (default %1). Only when the system drops replies does "
                       "it ask again, at once when the replies before have stopped coming, and then it waits this "
                       "long after its last request.")
            .arg(DefaultTimeout),
        QStringLiteral("seconds"), DefaultTimeout));
    commandLine.addOption(QCommandLineOption(
        QStringLiteral("retries"),
        QStringLiteral("Send the request this many more times within the timeout (default %1, at most %2).")
            .arg(DefaultRetries)
            .arg(MostRetries),
        QStringLiteral("count"), QString::number(DefaultRetries)));
}

void Session::addExpectOption(CommandLine &commandLine, const QString &description)
{
    commandLine.addOption(QCommandLineOption(QStringLiteral("expect"), description, QStringLiteral("count")));
}

// expect is set to 0 first, so the caller sees 0 both when the option is absent and when it is
// refused.
std::optional<Failure> Session::readExpect(const CommandLine &commandLine, int *expect)
{
    *expect = 0;
    if (!commandLine.isSet(QStringLiteral("expect")))
        return std::nullopt;
    const std::optional<int> count = parseCount(commandLine.value(QStringLiteral("expect")), 1, MostExpected);
    if (!count)
        return commandLine.usageError(QStringLiteral("--expect needs a whole number from 1 to %1; got \"%2\"")
                                          .arg(MostExpected)
                                          .arg(commandLine.value(QStringLiteral("expect"))));
    *expect = *count;
    return std::nullopt;
}

std::optional<Failure> Session::open(const CommandLine &commandLine)
{
    // Both numbers are checked before the key is installed or the port bound, so a typing error
    // leaves the network untouched.
    const std::optional<int> duration = parseSeconds(commandLine.value(QStringLiteral("timeout")));
    if (!duration)
        return commandLine.usageError(
            QStringLiteral("--timeout needs seconds from 0.001 to 3600, such as 1.5; got \"%1\"")
                .arg(commandLine.value(QStringLiteral("timeout"))));
    const std::optional<int> retries = parseCount(commandLine.value(QStringLiteral("retries")), 0, MostRetries);
    if (!retries)
        return commandLine.usageError(QStringLiteral("--retries needs a whole number from 0 to %1; got \"%2\"")
                                          .arg(MostRetries)
                                          .arg(commandLine.value(QStringLiteral("retries"))));
    plan.durationMs = *duration;
    // The first request plus the retries: --retries 0 gives one request, the default gives two.
    plan.requests = *retries + 1;

    if (const std::optional<Failure> keyFailure = installFrameKey(commandLine))
        return keyFailure;

    adapters = broadcastInterfaces();
    if (commandLine.isSet(QStringLiteral("interface"))) {
        const QString name = commandLine.value(QStringLiteral("interface"));
        // Every adapter with that name is kept, but the plan's interface index is taken from the
        // first.
        QList<BroadcastInterface> chosen;
        for (const BroadcastInterface &adapter : qAsConst(adapters)) {
            if (adapter.name == name)
                chosen << adapter;
        }
        if (chosen.isEmpty())
            return Failure {ExitStatus::NetworkError,
                            QStringLiteral("no adapter \"%1\" that is up, can broadcast and has an IPv4 address "
                                           "(adapters that can: %2)")
                                .arg(name, adapterNames(adapters))};
        adapters = chosen;
        plan.interfaceIndex = chosen.first().index;
    }

    QString bindError;
    // Binding comes last, after every option and the adapter choice have passed.
    if (!endpoint.bind(&bindError))
        return Failure {ExitStatus::NetworkError, QStringLiteral("cannot use UDP port %1: %2").arg(DevicePort).arg(bindError)};
    return std::nullopt;
}

std::optional<Failure> Session::search(FoundModules *found, const QStringList &macAddresses, int expect)
{
    // The MACs still awaited; replies from other modules are added to found as well.
    QSet<QString> missing(macAddresses.cbegin(), macAddresses.cend());
    searched = runSearch(endpoint, plan, [&](const DeviceRecord &reply, const QByteArray &plainFrame) {
        found->add(reply, plainFrame);
        missing.remove(reply.macAddress);
        // Returning true ends the search: with MACs given, once all have answered; otherwise once
        // found holds expect modules, and expect 0 never ends it early.
        if (!macAddresses.isEmpty())
            return missing.isEmpty();
        return expect > 0 && found->size() >= expect;
    });
    if (found->isFull())
        printWarning(QStringLiteral("the list holds at most %1 modules: further modules that answered are not listed")
                         .arg(MostListedModules));
    // NothingNew means the search stopped asking because a round found no new module, though that
    // round still lost replies; otherwise the drops were in the last round.
    if (searched.lostReplies > 0 && searched.ending == SearchRounds::Ending::NothingNew)
        printWarning(QStringLiteral("the system dropped %1 replies in search round %2, which found no new module, so "
                                    "the search asked no more: modules may be missing; search again")
                         .arg(searched.lostReplies)
                         .arg(searched.rounds));
    else if (searched.lostReplies > 0)
        printWarning(QStringLiteral("the system still dropped %1 replies in the last of %2 search rounds: modules "
                                    "may be missing; search again")
                         .arg(searched.lostReplies)
                         .arg(searched.rounds));
    // Said at most once per Session, since a command may search more than once; the receive queue
    // size is shown in KiB.
    if (!searched.dropsCounted && !uncountedDropsSaid) {
        uncountedDropsSaid = true;
        printWarning(QStringLiteral("this system does not count the replies it drops for want of room (receive "
                                    "queue: %1 KiB): modules may be missing; search again to be sure")
                         .arg(searched.receiveBufferBytes / 1024));
    } else if (searched.dropsCounted && searched.repeatsDropped > 0) {
        // When the only drops of the final round were repeats of replies already in, the list is
        // reported as likely complete.
        printError(QStringLiteral("the list is very likely complete: search round %1 found no new module, so the "
                                  "search asked no more, and the %2 replies the system dropped in it were repeats")
                       .arg(searched.rounds)
                       .arg(searched.repeatsDropped));
    }
    // Kept for noAnswerHint, which runs after search returns and has no access to found.
    listed = found->size();
    // Replies that fail the checksum point at the frame key only when no module answered as it should: beside
    // modules that did, the key is right, and those datagrams are noise from another program on the port, or a
    // module with a key of its own.
    if (searched.badChecksums > 0 && listed == 0)
        printWarning(QStringLiteral("replies from port %1 that failed the checksum: %2 (wrong frame key?)")
                         .arg(DevicePort)
                         .arg(searched.badChecksums));
    else if (searched.badChecksums > 0)
        printWarning(QStringLiteral("datagrams from port %1 that failed the checksum beside the modules that "
                                    "answered: %2 (noise on the segment: another program on port %1, or a module "
                                    "with another frame key)")
                         .arg(DevicePort)
                         .arg(searched.badChecksums));
    // nothingLeft holds only when every send failed and no module answered, so a search that found
    // modules despite failed sends only warns.
    return judgeSends(searched.sendErrors, searched.allSendsFailed() && found->size() == 0,
                      QStringLiteral("the search request"));
}

// Reads the outcome of the last search: the checksum hint appears only when nothing answered and
// bad checksums came in, and the generic hint appears otherwise.
QString Session::noAnswerHint() const
{
    if (searched.badChecksums > 0 && listed == 0)
        return QStringLiteral(" (but replies that failed the checksum: %1; wrong frame key? see --key)")
            .arg(searched.badChecksums);
    return QStringLiteral(" (check that an adapter reaches the modules' network, --interface, and that the frame key "
                          "is theirs, --key)");
}

std::optional<Failure> Session::judgeSends(const QStringList &sendErrors, bool nothingLeft, const QString &what) const
{
    QStringList reasons = sendErrors;
    // The same reason from several adapters or rounds is named once.
    reasons.removeDuplicates();
    // With nothingLeft but no reasons there is no failure, and the caller goes on.
    if (nothingLeft && !reasons.isEmpty())
        return Failure {ExitStatus::NetworkError,
                        QStringLiteral("could not send %1: %2").arg(what, reasons.join(QStringLiteral("; ")))};
    for (const QString &reason : qAsConst(reasons))
        printWarning(QStringLiteral("could not send %1 everywhere: %2").arg(what, reason));
    return std::nullopt;
}
