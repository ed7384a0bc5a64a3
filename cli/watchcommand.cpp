// watch: search again and again and tell what appeared, changed and went.

#include "commands.h"

#include "commandline.h"
#include "fieldchanges.h"
#include "modulejson.h"
#include "modulereport.h"
#include "output.h"
#include "session.h"
#include "signalwatcher.h"
#include "watchbook.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

namespace {

// Kept as text so the same string serves as the help's default and as the option's default value,
// which parseSeconds reads like a typed one.
const QLatin1String DefaultInterval("5");

// Formats each WatchBook event either as a text line or, with --json, as one compact JSON object.
// Every line carries the UTC time, the event and the MAC.
class EventPrinter
{
public:
    explicit EventPrinter(bool json)
        : json(json)
    {
    }

    // Reads the module's exported JSON by key. A missing key's toString() is an empty string, so
    // the line still prints.
    void appeared(const QJsonObject &module) const
    {
        print(QStringLiteral("appeared"), module.value(QStringLiteral("mac")).toString(),
              QStringLiteral("%1 \"%2\" ip %3 from %4")
                  .arg(module.value(QStringLiteral("mode")).toString(), module.value(QStringLiteral("name")).toString(),
                       module.value(QStringLiteral("ip")).toString(),
                       module.value(QStringLiteral("source-ip")).toString()),
              {{QStringLiteral("module"), module}});
    }

    // The text line uses shownChanges, while the JSON list is built from the raw differences, so
    // the two forms can name fields differently.
    void changed(const QString &mac, const QVector<FieldDifference> &changes) const
    {
        QStringList texts;
        for (const ShownChange &change : shownChanges(changes))
            texts << QStringLiteral("%1: %2 -> %3").arg(change.key, change.from, change.to);
        QJsonArray list;
        for (const FieldDifference &change : changes) {
            // In the JSON form's keys: names that show alike differ in their bytes ("name-hex").
            const bool byBytes = !change.fromBytes.isEmpty() || !change.toBytes.isEmpty();
            QString field = change.key;
            if (byBytes)
                field = QLatin1String(NameHexModuleKey);
            else if (change.key == LineFormatDifferenceKey)
                field = QStringLiteral("line-format");
            QJsonObject entry {{QStringLiteral("field"), field}};
            const auto hex = [](const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex().toUpper()); };
            const QJsonValue from = byBytes ? QJsonValue(hex(change.fromBytes)) : change.from;
            const QJsonValue to = byBytes ? QJsonValue(hex(change.toBytes)) : change.to;
            // A side that is undefined is left out, so a field that was only just reported has
            // "to" and no "from".
            if (!from.isUndefined())
                entry.insert(QStringLiteral("from"), from);
            if (!to.isUndefined())
                entry.insert(QStringLiteral("to"), to);
            list.append(entry);
        }
        print(QStringLiteral("changed"), mac, texts.join(QStringLiteral("; ")), {{QStringLiteral("changes"), list}});
    }

    // The count is always MissedToBeGone, because the book drops a module at exactly that many
    // misses.
    void gone(const QString &mac) const
    {
        print(QStringLiteral("gone"), mac,
              QStringLiteral("did not answer %1 searches in a row").arg(WatchBook::MissedToBeGone),
              {{QStringLiteral("missed-searches"), WatchBook::MissedToBeGone}});
    }

private:
    void print(const QString &event, const QString &mac, const QString &text, const QJsonObject &details) const
    {
        const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        if (!json) {
            printLine(QStringLiteral("%1 %2 %3: %4").arg(time, event, mac, text));
            return;
        }
        // The details go in first and the three common keys are inserted after them, so time,
        // event and mac win over a details key of the same name.
        QJsonObject line = details;
        line.insert(QStringLiteral("time"), time);
        line.insert(QStringLiteral("event"), event);
        line.insert(QStringLiteral("mac"), mac);
        printLine(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
    }

    bool json;
};

} // namespace

int watchCommand(const QStringList &arguments)
{
    CommandLine commandLine(
        QStringLiteral("watch"), QString(),
        QStringLiteral("Searches every interval (a search never starts before the last one ended) and prints one\n"
                       "line per event: a module appeared, changed (each field old -> new, where it answered from\n"
                       "included) or is gone (it missed %1 searches in a row). --json prints one JSON object per\n"
                       "line. Runs until Ctrl-C (SIGINT) or SIGTERM, then ends with exit status 0.\n")
                .arg(WatchBook::MissedToBeGone)
            + frameKeySourcesHelp());
    Session::addOptions(commandLine);
    commandLine.addOption(
        QCommandLineOption(QStringLiteral("interval"),
                           QStringLiteral("Seconds from the start of one search to the start of the next (default %1).")
                               .arg(DefaultInterval),
                           QStringLiteral("seconds"), DefaultInterval));
    Session::addExpectOption(commandLine, QStringLiteral("A search ends as soon as this many modules answered (by "
                                                         "default each takes its whole --timeout)."));
    commandLine.addOption(jsonOption(QStringLiteral("one event a line")));
    if (const std::optional<int> status = commandLine.parse(arguments))
        return *status;
    if (!commandLine.arguments().isEmpty())
        return reportFailure(
            commandLine.usageError(QStringLiteral("unexpected argument \"%1\"").arg(commandLine.arguments().first())));
    const std::optional<int> interval = parseSeconds(commandLine.value(QStringLiteral("interval")));
    if (!interval)
        return reportFailure(
            commandLine.usageError(QStringLiteral("--interval needs seconds from 0.001 to 3600; got \"%1\"")
                                       .arg(commandLine.value(QStringLiteral("interval")))));
    int expect = 0;
    if (const std::optional<Failure> failure = Session::readExpect(commandLine, &expect))
        return reportFailure(*failure);

    // Before the port is bound: Ctrl-C from here on ends the watch cleanly.
    bool stopping = false;
    QEventLoop pause;
    SignalWatcher stopSignals;
    // The handler only sets the flag and quits pause. The loop tests stopping after each search
    // and after each pause, so a stop request ends the watch at one of those points.
    QObject::connect(&stopSignals, &SignalWatcher::stopRequested, &pause, [&] {
        stopping = true;
        pause.quit();
    });

    Session session;
    if (const std::optional<Failure> failure = session.open(commandLine))
        return reportFailure(*failure);
    const EventPrinter events(commandLine.isSet(QStringLiteral("json")));
    WatchBook book;
    // The timer quits the same loop as the stop signal, so pause.exec() returns on whichever comes
    // first.
    QTimer next;
    next.setSingleShot(true);
    QObject::connect(&next, &QTimer::timeout, &pause, &QEventLoop::quit);
    while (!stopping) {
        QElapsedTimer started;
        started.start();
        FoundModules found;
        // A failed search ends the watch with that failure's status rather than 0.
        if (const std::optional<Failure> failure = session.search(&found, {}, expect))
            return reportFailure(*failure);
        if (stopping)
            break; // what this search saw may be cut short: nothing is told of it
        for (const WatchBook::Event &event : book.searched(session.annotated(found))) {
            switch (event.kind) {
            case WatchBook::Event::Kind::Appeared:
                events.appeared(exportJson(event.module));
                break;
            case WatchBook::Event::Kind::Changed:
                events.changed(event.module.record.macAddress, event.changes);
                break;
            case WatchBook::Event::Kind::Gone:
                events.gone(event.module.record.macAddress);
                break;
            }
        }
        // The wait is the interval minus the time the search took, in milliseconds, and never less
        // than zero. With an interval of 5000 and a search taking 3200, the wait is 1800. A search
        // taking 6000 gives 0, and the next search starts at once.
        next.start(int(qMax<qint64>(0, *interval - started.elapsed())));
        pause.exec();
    }
    return ExitStatus::Success;
}
