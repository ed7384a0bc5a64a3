// What watch tells of the searches it made: appearing, changing and going, from its bookkeeping alone.

#include "commands.h"
#include "factorydefaults.h"
#include "output.h"
#include "watchbook.h"

#include <QtTest>

// Feeds WatchBook one list of sightings per search and compares the events it returns, with no
// network involved.
class TestWatchBook : public QObject
{
    Q_OBJECT

private slots:
    void searchesMakeTheirEvents_data();
    void searchesMakeTheirEvents();
    void missesAreCountedInARowOnly();
    void helpStatesTheMissesThatMakeAModuleGone();
};

namespace {

// A module as one search heard it, written "A", "A baud=38400", "A from=10.231.0.3", "A name=P-1": the letter
// names its MAC, each word after it a value that differs from the factory's.
FoundModule sighting(const QString &text)
{
    // The first word is a letter appended to a fixed MAC prefix: "A" gives 02004B5300AA. eventText
    // reads that letter back from the MAC's last character.
    const QStringList words = text.split(QLatin1Char(' '));
    FoundModule module;
    module.record = factoryDefaultRecord();
    module.record.macAddress = QStringLiteral("02004B5300A%1").arg(words.first());
    module.record.version = QStringLiteral("1.0.0.1");
    module.record.sourceIp = QStringLiteral("10.231.0.2");
    module.adapterName = QStringLiteral("kst0");
    // A word whose key is not handled below is ignored.
    for (const QString &word : words.mid(1)) {
        const QString key = word.section(QLatin1Char('='), 0, 0);
        const QString value = word.section(QLatin1Char('='), 1);
        if (key == QLatin1String("baud"))
            module.record.baudRate = value;
        else if (key == QLatin1String("from"))
            module.record.sourceIp = value;
        else if (key == QLatin1String("version"))
            module.record.version = value;
        else if (key == QLatin1String("name")) {
            module.record.deviceName = value;
            // The raw field is the UTF-8 bytes padded with NULs to 10. For example, "P-1" gives 3
            // bytes and 7 NULs. leftJustified does not cut a longer name short.
            module.record.nameField = value.toUtf8().leftJustified(10, '\0');
        }
    }
    return module;
}

// "3 gone A", "2 changed A baud,source-ip": the search (from 1), the event, the module and what changed.
QString eventText(int search, const WatchBook::Event &event)
{
    // Indexed by the kind's integer value, so this order must follow the order of Event::Kind.
    static const char *const kinds[] = {"appeared", "changed", "gone"};
    QString text = QStringLiteral("%1 %2 %3")
                       .arg(search)
                       .arg(QLatin1String(kinds[int(event.kind)]))
                       .arg(event.module.record.macAddress.right(1));
    QStringList fields;
    for (const FieldDifference &change : event.changes)
        fields << change.key;
    // For example, search 2 with changes to baud and source-ip gives "2 changed A baud,source-ip".
    return fields.isEmpty() ? text : text + QLatin1Char(' ') + fields.join(QLatin1Char(','));
}

} // namespace

void TestWatchBook::searchesMakeTheirEvents_data()
{
    // An entry of "-" is a search that heard no module; it still counts as a search.
    QTest::addColumn<QStringList>("searches"); // each search's modules, "|" between them; "-" heard nobody
    QTest::addColumn<QStringList>("events");

    QTest::newRow("appears once") << QStringList {"A", "A", "A"} << QStringList {"1 appeared A"};
    QTest::newRow("a change, told once") << QStringList {"A", "A baud=38400", "A baud=38400"}
                                         << QStringList {"1 appeared A", "2 changed A baud"};
    QTest::newRow("one miss is no departure") << QStringList {"A", "-", "A"} << QStringList {"1 appeared A"};
    QTest::newRow("two misses apart are no departure")
        << QStringList {"A", "-", "A", "-", "A", "-", "A"} << QStringList {"1 appeared A"};
    // The misses at searches 2 and 3 are two in a row, so the module is gone at 3, and search 4
    // adds nothing.
    QTest::newRow("gone after two misses in a row") << QStringList {"A", "-", "-", "-"}
                                                    << QStringList {"1 appeared A", "3 gone A"};
    QTest::newRow("gone, then back: it appears again")
        << QStringList {"A", "-", "-", "A"} << QStringList {"1 appeared A", "3 gone A", "4 appeared A"};
    QTest::newRow("back after a miss, changed meanwhile")
        << QStringList {"A", "-", "A baud=38400"} << QStringList {"1 appeared A", "3 changed A baud"};
    QTest::newRow("where it answered from") << QStringList {"A", "A from=10.231.0.3"}
                                            << QStringList {"1 appeared A", "2 changed A source-ip"};
    QTest::newRow("new firmware and a new name")
        << QStringList {"A", "A version=1.0.0.2 name=P-1"} << QStringList {"1 appeared A", "2 changed A version,name"};
    QTest::newRow("two modules, one goes")
        << QStringList {"A|B", "A", "A", "A"} << QStringList {"1 appeared A", "1 appeared B", "3 gone B"};
    QTest::newRow("each module's misses are its own")
        << QStringList {"A|B", "A", "B", "A", "B"} << QStringList {"1 appeared A", "1 appeared B"};
    // Two sightings of the same MAC in one search make one appearance, and search 2 reports no
    // change.
    QTest::newRow("heard twice in one search") << QStringList {"A|A baud=38400", "A"} << QStringList {"1 appeared A"};
}

void TestWatchBook::searchesMakeTheirEvents()
{
    QFETCH(QStringList, searches);
    QFETCH(QStringList, events);
    WatchBook book;
    QStringList told;
    for (int i = 0; i < searches.size(); ++i) {
        QList<FoundModule> heard;
        if (searches.at(i) != QLatin1String("-")) {
            for (const QString &module : searches.at(i).split(QLatin1Char('|')))
                heard << sighting(module);
        }
        // Events are numbered by search, starting at 1.
        for (const WatchBook::Event &event : book.searched(heard))
            told << eventText(i + 1, event);
    }
    QCOMPARE(told, events);
}

// The count the help states: a module that missed one search less than that is still known, with its misses.
void TestWatchBook::missesAreCountedInARowOnly()
{
    WatchBook book;
    const QString mac = sighting(QStringLiteral("A")).record.macAddress;
    // A MAC the book has never heard reports -1.
    QCOMPARE(book.missedSearches(mac), -1);
    book.searched({sighting(QStringLiteral("A"))});
    QCOMPARE(book.missedSearches(mac), 0);
    // The loop stops one miss short of MissedToBeGone, so no event is told yet.
    for (int missed = 1; missed < WatchBook::MissedToBeGone; ++missed) {
        QVERIFY(book.searched({}).isEmpty());
        QCOMPARE(book.missedSearches(mac), missed);
    }
    // Answering again resets the count to zero, so only misses in a row add up.
    book.searched({sighting(QStringLiteral("A"))});
    QCOMPARE(book.missedSearches(mac), 0);
    for (int missed = 1; missed < WatchBook::MissedToBeGone; ++missed)
        book.searched({});
    // The MissedToBeGone-th miss in a row makes the one Gone event, and the book then forgets the
    // module, which reports -1 again.
    const QVector<WatchBook::Event> last = book.searched({});
    QCOMPARE(last.size(), 1);
    QCOMPARE(last.first().kind, WatchBook::Event::Kind::Gone);
    QCOMPARE(book.missedSearches(mac), -1);
}

// What --help promises is what the book does.
void TestWatchBook::helpStatesTheMissesThatMakeAModuleGone()
{
    QString help;
    initProgramOutput(QStringLiteral("kestrelctl"));
    // The sink captures everything the help writes; it is cleared again right after the command.
    setOutputSink([&help](StandardStream, const QString &text) { help += text; });
    const int status = watchCommand({QStringLiteral("--help")});
    setOutputSink({});
    QCOMPARE(status, 0);
    const QString promise = QStringLiteral("missed %1 searches in a row").arg(WatchBook::MissedToBeGone);
    // simplified() joins the help's wrapped lines, so the phrase matches even where a line break
    // splits it.
    QVERIFY2(help.simplified().contains(promise), qPrintable(help));
}

QTEST_GUILESS_MAIN(TestWatchBook)
#include "tst_watchbook.moc"
