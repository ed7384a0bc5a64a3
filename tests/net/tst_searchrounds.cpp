#include "searchrounds.h"

#include <QtTest>

// When a search asks again, fed the drop total and the modules listed as each round ends: no socket is opened.
class TestSearchRounds : public QObject
{
    Q_OBJECT

private slots:
    void roundDecisions_data();
    void roundDecisions();
    void aNewSearchStartsAfresh();
};

// Each row: per round, the replies the system dropped and the modules it added; the search must take exactly
// these rounds, end for this reason, and end with these replies still lost, or told as repeats of modules listed
// already. Before each round ends, the search must also tell rightly whether it will ask again, since a round that
// will is ended as soon as its replies have stopped coming.
void TestSearchRounds::roundDecisions_data()
{
    using Ending = SearchRounds::Ending;
    QTest::addColumn<QVector<int>>("dropped");
    QTest::addColumn<QVector<int>>("added");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<SearchRounds::Ending>("ending");
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("repeats");

    QTest::newRow("nothing dropped: one request") << QVector<int>({0}) << QVector<int>({40}) << 1 << Ending::NoDrops
                                                  << 0 << 0;
    QTest::newRow("nobody answered") << QVector<int>({0}) << QVector<int>({0}) << 1 << Ending::NoDrops << 0 << 0;
    QTest::newRow("drops, then a quiet repeat that adds nothing")
        << QVector<int>({70, 0}) << QVector<int>({30, 0}) << 2 << Ending::NothingNew << 0 << 0;
    QTest::newRow("a repeat that adds asks once more")
        << QVector<int>({70, 0, 0}) << QVector<int>({30, 70, 0}) << 3 << Ending::NothingNew << 0 << 0;
    QTest::newRow("drops in the repeats too")
        << QVector<int>({70, 20, 5, 0}) << QVector<int>({30, 50, 15, 0}) << 4 << Ending::NothingNew << 0 << 0;
    QTest::newRow("a repeat that drops but adds nothing ends the search: repeats")
        << QVector<int>({70, 5}) << QVector<int>({30, 0}) << 2 << Ending::NothingNew << 0 << 5;
    QTest::newRow("a later repeat that drops but adds nothing: repeats")
        << QVector<int>({70, 60, 50}) << QVector<int>({30, 10, 0}) << 3 << Ending::NothingNew << 0 << 50;
    QTest::newRow("a first round that lists nothing still gets a repeat, which may add")
        << QVector<int>({70, 0, 0}) << QVector<int>({0, 30, 0}) << 3 << Ending::NothingNew << 0 << 0;
    QTest::newRow("a flood of noise: first round and repeat list nothing, the repeat's drops may hide modules")
        << QVector<int>({900, 800}) << QVector<int>({0, 0}) << 2 << Ending::NothingNew << 800 << 0;
    QTest::newRow("still dropping and adding after the last round")
        << QVector<int>({70, 60, 50, 40, 30}) << QVector<int>({30, 10, 10, 10, 10}) << 5 << Ending::RoundsRanOut << 30
        << 0;
    QTest::newRow("the last round adds without drops")
        << QVector<int>({70, 60, 50, 40, 0}) << QVector<int>({30, 10, 10, 10, 40}) << 5 << Ending::RoundsRanOut << 0
        << 0;
    QTest::newRow("the last round allowed adds nothing")
        << QVector<int>({70, 60, 50, 40, 30}) << QVector<int>({30, 10, 10, 10, 0}) << 5 << Ending::NothingNew << 0
        << 30;
}

void TestSearchRounds::roundDecisions()
{
    QFETCH(QVector<int>, dropped);
    QFETCH(QVector<int>, added);
    QFETCH(int, rounds);
    QFETCH(SearchRounds::Ending, ending);
    QFETCH(int, lost);
    QFETCH(int, repeats);

    // The endpoint's running total starts where earlier searches left it.
    quint64 dropTotal = 1000;
    int listed = 0;
    SearchRounds search;
    search.begin(dropTotal, listed);
    int taken = 0;
    for (;;) {
        QVERIFY2(taken < dropped.size(), "the search asked for more rounds than the row has");
        QCOMPARE(search.round(), taken + 1);
        dropTotal += quint64(dropped.at(taken));
        listed += added.at(taken);
        ++taken;
        const bool foreseen = search.wouldAskAgain(dropTotal, listed);
        const SearchRounds::Next next = search.endRound(dropTotal, listed);
        QCOMPARE(foreseen, next == SearchRounds::Next::AskAgain);
        if (next == SearchRounds::Next::Done)
            break;
    }
    QCOMPARE(taken, rounds);
    QCOMPARE(search.round(), rounds);
    QCOMPARE(search.ending(), ending);
    QCOMPARE(search.lostReplies(), quint64(lost));
    QCOMPARE(search.repeatsDropped(), quint64(repeats));
    QCOMPARE(search.droppedInFirstRound(), quint64(dropped.first()));
}

// What an earlier search dropped or listed counts for nothing in the next one.
void TestSearchRounds::aNewSearchStartsAfresh()
{
    SearchRounds search;
    search.begin(0, 0);
    quint64 dropTotal = 0;
    do
        dropTotal += 100;
    while (search.endRound(dropTotal, 0) == SearchRounds::Next::AskAgain);
    QCOMPARE(search.lostReplies(), quint64(100));

    search.begin(dropTotal, 7);
    QCOMPARE(search.round(), 1);
    QCOMPARE(search.lostReplies(), quint64(0));
    QVERIFY(!search.wouldAskAgain(dropTotal, 7));
    QCOMPARE(search.endRound(dropTotal, 7), SearchRounds::Next::Done);
    QCOMPARE(search.round(), 1);
    QCOMPARE(search.ending(), SearchRounds::Ending::NoDrops);
    QCOMPARE(search.droppedInFirstRound(), quint64(0));
}

QTEST_GUILESS_MAIN(TestSearchRounds)
#include "tst_searchrounds.moc"
