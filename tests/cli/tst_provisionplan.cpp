// What provision decides before anything is sent: the conflicts, the values refused, the addresses of a range.

#include "factorydefaults.h"
#include "provisionplan.h"
#include "rangeplan.h"

#include <QtTest>

// Exercises what provision decides before sending, with no network: planProvision turns inventory
// rows and search answers into targets, conflicts and refusals, planRange hands out addresses and
// names from a range within adapter subnets, and parseAddressRange reads the range text. The
// Q_DECLARE_METATYPE lines let InventoryRow, FoundModule and BroadcastInterface travel through
// QTest data columns. Helpers build simulated search answers and adapters, so each data row states
// the network as the planner sees it. rangePlans also passes every planned address through
// findSendRefusal, holding the range planner to the same rules applied before sending.
Q_DECLARE_METATYPE(InventoryRow)
Q_DECLARE_METATYPE(FoundModule)
Q_DECLARE_METATYPE(BroadcastInterface)

class TestProvisionPlan : public QObject
{
    Q_OBJECT

private slots:
    void conflictsAreFound_data();
    void conflictsAreFound();
    void modulesAsWantedNeedNothing();
    void rangePlans_data();
    void rangePlans();
    void addressRangeIsParsedStrictly_data();
    void addressRangeIsParsedStrictly();
};

namespace {

FoundModule answered(const QString &mac, const QString &ip, const QStringList &otherSources = {})
{
    FoundModule module;
    module.record = factoryDefaultRecord();
    module.record.macAddress = mac;
    module.record.localIp = ip;
    module.record.sourceIp = QStringLiteral("10.0.0.1");
    module.record.nameField = QByteArray("SIM", 3).leftJustified(10, '\0');
    module.record.deviceName = QStringLiteral("SIM");
    module.otherSources = otherSources;
    return module;
}

InventoryRow row(int line, const QString &mac, const QJsonObject &fields)
{
    InventoryRow entry;
    entry.line = line;
    entry.mac = mac;
    entry.fields = fields;
    return entry;
}

const QString A = QStringLiteral("0000000000AA");
const QString B = QStringLiteral("0000000000BB");
const QString C = QStringLiteral("0000000000CC");

} // namespace

void TestProvisionPlan::conflictsAreFound_data()
{
    QTest::addColumn<QVector<InventoryRow>>("rows");
    QTest::addColumn<QStringList>("conflicts");

    const QJsonObject ip50 {{"ip", "10.0.0.50"}};
    QTest::newRow("none") << QVector<InventoryRow> {row(2, A, ip50), row(3, B, {{"ip", "10.0.0.51"}})} << QStringList();
    QTest::newRow("two rows, one address")
        << QVector<InventoryRow> {row(2, A, ip50), row(3, B, ip50)}
        << QStringList {"10.0.0.50 is given to 2 modules: line 2 (0000000000AA), line 3 (0000000000BB)"};
    QTest::newRow("written differently, one address")
        << QVector<InventoryRow> {row(2, A, ip50), row(3, B, {{"ip", "10.0.0.050"}})}
        << QStringList {"10.0.0.50 is given to 2 modules: line 2 (0000000000AA), line 3 (0000000000BB)"};
    QTest::newRow("two rows, one address, one of them DHCP")
        << QVector<InventoryRow> {row(2, A, ip50), row(3, B, {{"ip", "10.0.0.50"}, {"ip-type", "dhcp"}})}
        << QStringList();
    // B answered at .12 and no row moves it, so giving .12 to A collides with a module still
    // holding it.
    QTest::newRow("the address another module keeps")
        << QVector<InventoryRow> {row(2, A, {{"ip", "10.0.0.12"}})}
        << QStringList {"10.0.0.12 for line 2 (0000000000AA) is already the address of 0000000000BB, which "
                        "answered the search"};
    // B's row moves it to .20, freeing .12 for A: addresses are judged as they stand after the
    // plan, not only as answered.
    QTest::newRow("the address of a module that moves away")
        << QVector<InventoryRow> {row(2, A, {{"ip", "10.0.0.12"}}), row(3, B, {{"ip", "10.0.0.20"}})} << QStringList();
    QTest::newRow("its own address") << QVector<InventoryRow> {row(2, A, {{"ip", "10.0.0.11"}})} << QStringList();
    // Each row yields its own line naming the other module, so two rows sharing a new name give
    // two conflicts.
    QTest::newRow("one new name for two modules")
        << QVector<InventoryRow> {row(2, A, {{"name", "Pump"}}), row(3, B, {{"name", "Pump"}})}
        << QStringList {"the name \"Pump\" for line 2 (0000000000AA) is also that of 0000000000BB",
                        "the name \"Pump\" for line 3 (0000000000BB) is also that of 0000000000AA"};
    // B's row repeats SIM, the name it already has, while C still answers as SIM too; a name a
    // module keeps is not reported, only a new one another module holds.
    QTest::newRow("a module keeping the name others share")
        << QVector<InventoryRow> {row(2, A, {{"name", "Pump"}}), row(3, B, {{"name", "SIM"}})} << QStringList();
    // The text lists the inventory's line numbers, 2 and 7, not the positions of the rows.
    QTest::newRow("a MAC twice") << QVector<InventoryRow> {row(2, A, {}), row(7, A, {{"baud", 19200}})}
                                 << QStringList {"0000000000AA is listed 2 times: lines 2, 7"};
    QTest::newRow("a MAC answering from two addresses")
        << QVector<InventoryRow> {row(2, C, {{"baud", 19200}})}
        << QStringList {"0000000000CC answered from 10.0.0.1 and 10.0.0.7: two modules share this MAC, and its frame "
                        "would change both"};
}

void TestProvisionPlan::conflictsAreFound()
{
    QFETCH(QVector<InventoryRow>, rows);
    QFETCH(QStringList, conflicts);
    const QList<FoundModule> modules {answered(A, QStringLiteral("10.0.0.11")),
                                      answered(B, QStringLiteral("10.0.0.12")),
                                      answered(C, QStringLiteral("10.0.0.13"), {QStringLiteral("10.0.0.7")})};
    const ProvisionPlan plan = planProvision(rows, modules);
    QCOMPARE(plan.conflicts, conflicts);
    // Every case lists only acceptable values, so refusals must stay empty.
    QVERIFY2(plan.refusals.isEmpty(), qPrintable(plan.refusals.join('\n')));
}

void TestProvisionPlan::modulesAsWantedNeedNothing()
{
    const FoundModule module = answered(A, QStringLiteral("10.0.0.11"));
    // Row 2 repeats what A already reports (address .11, name SIM and baud 9600, taken here to
    // match the factory record), so it is a found target with no changes; B never answered, so row
    // 3 is planned but not found, with one problem.
    const ProvisionPlan plan = planProvision(
        {row(2, A, {{"ip", "10.0.0.11"}, {"name", "SIM"}, {"baud", 9600}}), row(3, B, {{"baud", 19200}})}, {module});
    QCOMPARE(plan.targets.size(), 2);
    QVERIFY(plan.targets.at(0).found);
    QVERIFY2(plan.targets.at(0).changes.isEmpty(), qPrintable(plan.targets.at(0).changes.join("; ")));
    QVERIFY(!plan.targets.at(1).found);
    QCOMPARE(plan.targets.at(1).problems, QStringList {"did not answer the search"});
}

namespace {

// Builds an adapter with one IPv4 entry; a module's interfaceIndex refers to index, and address
// and prefix give the subnet the planner assigns within.
BroadcastInterface adapter(int index, const QString &name, const QString &address, int prefix)
{
    BroadcastInterface result;
    result.index = index;
    result.name = name;
    QNetworkAddressEntry entry;
    entry.setIp(QHostAddress(address));
    entry.setPrefixLength(prefix);
    result.ipv4Entries << entry;
    return result;
}

// Defaults put the module on adapter 1, the single adapter in most rows, with the name SIM.
FoundModule onAdapter(const QString &mac, const QString &ip, int index = 1, const QString &name = QStringLiteral("SIM"))
{
    FoundModule module = answered(mac, ip);
    module.record.interfaceIndex = index;
    module.record.deviceName = name;
    return module;
}

// Two-digit zero padding keeps the MAC at twelve characters: macOf(3) gives 02004B530003,
// macOf(12) gives 02004B530012.
QString macOf(int n)
{
    return QStringLiteral("02004B5300%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Fresh modules at the factory address and modules in service at .21-.24 of the adapter's subnet.
QList<FoundModule> freshAndInService()
{
    QList<FoundModule> modules;
    for (int i = 1; i <= 4; ++i)
        modules << onAdapter(macOf(i), QStringLiteral("192.168.1.10"));
    for (int i = 1; i <= 4; ++i)
        modules << onAdapter(macOf(10 + i), QStringLiteral("10.231.0.%1").arg(20 + i), 1, QStringLiteral("N-%1").arg(i));
    return modules;
}

} // namespace

void TestProvisionPlan::rangePlans_data()
{
    QTest::addColumn<QList<FoundModule>>("modules");
    QTest::addColumn<QList<BroadcastInterface>>("adapters");
    QTest::addColumn<QVector<InventoryRow>>("earlier");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("options"); // "all", "foreign", "first=N", "gateway=X", "mask=X"
    QTest::addColumn<QStringList>("rows");    // "MAC ip name", in the order of the plan
    QTest::addColumn<int>("leftAlone");
    QTest::addColumn<QString>("conflict");    // a part of it; empty: none

    const QList<BroadcastInterface> one {adapter(1, QStringLiteral("kst0"), QStringLiteral("10.231.0.1"), 24)};
    const QVector<InventoryRow> none;
    // Planned rows are compared as "MAC ip name" strings, the name empty when no pattern is given.
    const auto rowText = [](int mac, const char *ip, const char *name) {
        return QStringLiteral("%1 %2 %3").arg(macOf(mac), QLatin1String(ip), QLatin1String(name));
    };

    // Modules 11-14 keep .21-.24 and count as left alone; the fresh ones get .20, then .25 onward,
    // and with N-1 to N-4 taken the names start at N-5.
    QTest::newRow("fresh ones only, those in service left alone")
        << freshAndInService() << one << none << "10.231.0.20-10.231.0.60" << "N-{n}" << QStringList()
        << QStringList {rowText(1, "10.231.0.20", "N-5"), rowText(2, "10.231.0.25", "N-6"),
                        rowText(3, "10.231.0.26", "N-7"), rowText(4, "10.231.0.27", "N-8")}
        << 4 << QString();
    // With all, modules 11-14 are planned too, yet the addresses they still hold are not reused:
    // they follow the fresh ones at .28-.31, names going on to N-12.
    QTest::newRow("--all moves those in service too, to addresses nobody has")
        << freshAndInService() << one << none << "10.231.0.20-10.231.0.60" << "N-{n}" << QStringList {"all"}
        << QStringList {rowText(1, "10.231.0.20", "N-5"), rowText(2, "10.231.0.25", "N-6"),
                        rowText(3, "10.231.0.26", "N-7"), rowText(4, "10.231.0.27", "N-8"),
                        rowText(11, "10.231.0.28", "N-9"), rowText(12, "10.231.0.29", "N-10"),
                        rowText(13, "10.231.0.30", "N-11"), rowText(14, "10.231.0.31", "N-12")}
        << 0 << QString();
    // Modules 1 and 2 share .30 and module 3 sits on the adapter's .1, so all three move; .30 is
    // not reused and .31 belongs to module 4, left alone, so they get .32-.34.
    QTest::newRow("two modules on one address, one on the adapter's")
        << QList<FoundModule> {onAdapter(macOf(1), "10.231.0.30"), onAdapter(macOf(2), "10.231.0.30"),
                               onAdapter(macOf(3), "10.231.0.1"), onAdapter(macOf(4), "10.231.0.31")}
        << one << none << "10.231.0.30-10.231.0.40" << "" << QStringList()
        << QStringList {rowText(1, "10.231.0.32", ""), rowText(2, "10.231.0.33", ""), rowText(3, "10.231.0.34", "")}
        << 1 << QString();
    QTest::newRow("a foreign module, and --foreign-subnet")
        << QList<FoundModule> {onAdapter(macOf(1), "10.9.9.9"), onAdapter(macOf(2), "192.168.1.10")}
        << one << none << "10.231.0.20-10.231.0.30" << "" << QStringList {"foreign"}
        << QStringList {rowText(1, "10.231.0.20", ""), rowText(2, "10.231.0.21", "")} << 0 << QString();
    QTest::newRow("never the network address nor the adapter's own")
        << QList<FoundModule> {onAdapter(macOf(1), "192.168.1.10")}
        << QList<BroadcastInterface> {adapter(1, "kst0", "10.9.0.1", 24)} << none << "10.9.0.0-10.9.0.5" << ""
        << QStringList() << QStringList {rowText(1, "10.9.0.2", "")} << 0 << QString();
    // The /24 ends in the broadcast .255, so a range running into 10.231.1.x yields only .253 and
    // .254.
    QTest::newRow("a range crossing the subnet's end stops at its last host")
        << QList<FoundModule> {onAdapter(macOf(1), "192.168.1.10"), onAdapter(macOf(2), "192.168.1.10")}
        << one << none << "10.231.0.253-10.231.1.30" << "" << QStringList()
        << QStringList {rowText(1, "10.231.0.253", ""), rowText(2, "10.231.0.254", "")} << 0 << QString();
    // The range end is inclusive: .20-.22 covers three modules exactly.
    QTest::newRow("the range's last address is handed out")
        << QList<FoundModule> {onAdapter(macOf(1), "192.168.1.10"), onAdapter(macOf(2), "192.168.1.10"),
                               onAdapter(macOf(3), "192.168.1.10")}
        << one << none << "10.231.0.20-10.231.0.22" << "" << QStringList()
        << QStringList {rowText(1, "10.231.0.20", ""), rowText(2, "10.231.0.21", ""), rowText(3, "10.231.0.22", "")}
        << 0 << QString();
    QTest::newRow("a range of one address")
        << QList<FoundModule> {onAdapter(macOf(1), "192.168.1.10")} << one << none << "10.231.0.30-10.231.0.30" << ""
        << QStringList() << QStringList {rowText(1, "10.231.0.30", "")} << 0 << QString();
    QTest::newRow("the range ends on the subnet's last host")
        << QList<FoundModule> {onAdapter(macOf(1), "192.168.1.10"), onAdapter(macOf(2), "192.168.1.10")}
        << one << none << "10.231.0.253-10.231.0.254" << "" << QStringList()
        << QStringList {rowText(1, "10.231.0.253", ""), rowText(2, "10.231.0.254", "")} << 0 << QString();
    // With all, module 3 moves too but its current .22 is not reused, leaving .20 and .21 for
    // three modules; the plan then holds no rows and reports the conflict.
    QTest::newRow("its last address taken, the range is one short")
        << QList<FoundModule> {onAdapter(macOf(1), "192.168.1.10"), onAdapter(macOf(2), "192.168.1.10"),
                               onAdapter(macOf(3), "10.231.0.22", 1, "N-3")}
        << one << none << "10.231.0.20-10.231.0.22" << "" << QStringList {"all"} << QStringList() << 0
        << "the range 10.231.0.20-10.231.0.22 has no free address left";
    // Three modules but only .253 and .254 before the broadcast, so the conflict names the
    // adapter's subnet.
    QTest::newRow("a range crossing the subnet's end, too small")
        << QList<FoundModule> {onAdapter(macOf(1), "192.168.1.10"), onAdapter(macOf(2), "192.168.1.10"),
                               onAdapter(macOf(3), "192.168.1.10")}
        << one << none << "10.231.0.253-10.231.1.30" << "" << QStringList() << QStringList() << 0
        << "has no free address left in the subnet of kst0 (10.231.0.0/24)";
    QTest::newRow("the broadcast address of the mask the modules get")
        << QList<FoundModule> {onAdapter(macOf(1), "192.168.1.10"), onAdapter(macOf(2), "192.168.1.10")}
        << QList<BroadcastInterface> {adapter(1, "kst0", "10.231.0.1", 16)} << none << "10.231.0.254-10.231.1.1"
        << "" << QStringList {"mask=255.255.255.0"}
        << QStringList {rowText(1, "10.231.0.254", ""), rowText(2, "10.231.1.1", "")} << 0 << QString();
    QTest::newRow("the gateway inside the range")
        << QList<FoundModule> {onAdapter(macOf(1), "192.168.1.10")}
        << QList<BroadcastInterface> {adapter(1, "kst0", "10.231.4.2", 24)} << none << "10.231.4.1-10.231.4.10"
        << "" << QStringList {"gateway=10.231.4.1"} << QStringList {rowText(1, "10.231.4.3", "")} << 0 << QString();
    QTest::newRow("the whole address space is only the adapter's subnet")
        << QList<FoundModule> {onAdapter(macOf(1), "192.168.1.10")} << one << none << "0.0.0.0-255.255.255.255" << ""
        << QStringList() << QStringList {rowText(1, "10.231.0.2", "")} << 0 << QString();
    QTest::newRow("two adapters, each module an address of its own adapter")
        << QList<FoundModule> {onAdapter(macOf(1), "192.168.1.10", 1), onAdapter(macOf(2), "192.168.1.10", 2)}
        << QList<BroadcastInterface> {adapter(1, "kseg1", "10.231.0.1", 24), adapter(2, "kseg2", "10.232.0.1", 24)}
        << none << "10.231.0.20-10.232.0.40" << "" << QStringList()
        << QStringList {rowText(1, "10.231.0.20", ""), rowText(2, "10.232.0.2", "")} << 0 << QString();
    // Module 2 answered on kseg2, whose subnet the range does not reach, so the plan reports it
    // instead of giving it an address from kseg1.
    QTest::newRow("a module behind an adapter the range misses")
        << QList<FoundModule> {onAdapter(macOf(1), "192.168.1.10", 1), onAdapter(macOf(2), "192.168.1.10", 2)}
        << QList<BroadcastInterface> {adapter(1, "kseg1", "10.231.0.1", 24), adapter(2, "kseg2", "10.232.0.1", 24)}
        << none << "10.231.0.20-10.231.0.40" << "" << QStringList() << QStringList() << 0
        << QStringLiteral("%1 answered on kseg2 (10.232.0.0/24), whose subnet holds no address of the range").arg(macOf(2));
    // The earlier rows for modules 1 and 2 are kept as given, their addresses and names stay
    // reserved, and module 3 goes on with .22 and L-3.
    QTest::newRow("an earlier inventory is kept and honoured, numbers go on")
        << QList<FoundModule> {onAdapter(macOf(1), "10.231.0.20", 1, "L-1"), onAdapter(macOf(2), "192.168.1.10"),
                               onAdapter(macOf(3), "192.168.1.10")}
        << one
        << QVector<InventoryRow> {row(2, macOf(1), {{"ip", "10.231.0.20"}, {"name", "L-1"}}),
                                  row(3, macOf(2), {{"ip", "10.231.0.21"}, {"name", "L-2"}})}
        << "10.231.0.20-10.231.0.40" << "L-{n}" << QStringList()
        << QStringList {rowText(1, "10.231.0.20", "L-1"), rowText(2, "10.231.0.21", "L-2"),
                        rowText(3, "10.231.0.22", "L-3")}
        << 0 << QString();
    // Numbering starts at 100; P-101 is module 2's current name, so even though all renames module
    // 2, P-101 is skipped and it becomes P-102.
    QTest::newRow("--first-number, skipping names in use")
        << QList<FoundModule> {onAdapter(macOf(1), "192.168.1.10"), onAdapter(macOf(2), "10.231.0.50", 1, "P-101")}
        << one << none << "10.231.0.20-10.231.0.40" << "P-{n}" << QStringList {"first=100", "all"}
        << QStringList {rowText(1, "10.231.0.20", "P-100"), rowText(2, "10.231.0.21", "P-102")} << 0 << QString();
}

void TestProvisionPlan::rangePlans()
{
    QFETCH(QList<FoundModule>, modules);
    QFETCH(QList<BroadcastInterface>, adapters);
    QFETCH(QVector<InventoryRow>, earlier);
    QFETCH(QString, range);
    QFETCH(QString, pattern);
    QFETCH(QStringList, options);
    QFETCH(QStringList, rows);
    QFETCH(int, leftAlone);
    QFETCH(QString, conflict);

    RangeRequest request;
    // Dereferenced unchecked, so every range in the data rows must parse.
    request.range = *parseAddressRange(range);
    request.namePattern = pattern;
    for (const QString &option : options) {
        const QString value = option.section(QLatin1Char('='), 1);
        if (option == QLatin1String("all"))
            request.all = true;
        else if (option == QLatin1String("foreign"))
            request.foreignOnly = true;
        else if (option.startsWith(QLatin1String("first=")))
            request.firstNumber = value.toInt();
        else
            request.common.insert(option.section(QLatin1Char('='), 0, 0), value);
    }
    const RangePlan plan = planRange(request, modules, adapters, earlier);
    // conflict holds only a part of the expected text, hence contains; an empty expectation
    // demands no conflict at all.
    QVERIFY2(conflict.isEmpty() ? plan.conflict.isEmpty() : plan.conflict.contains(conflict), qPrintable(plan.conflict));
    QStringList planned;
    for (const InventoryRow &entry : plan.rows)
        planned << QStringLiteral("%1 %2 %3").arg(entry.mac, entry.fields.value("ip").toString(),
                                                entry.fields.value("name").toString());
    QCOMPARE(planned, rows);
    QCOMPARE(plan.leftAlone, leftAlone);
    // Earlier rows count as kept only when the plan succeeds; with a conflict none are.
    QCOMPARE(plan.keptRows, conflict.isEmpty() ? earlier.size() : 0);
    // What the plan hands out passes the rule book, with the mask the modules get.
    for (const InventoryRow &entry : plan.rows) {
        DeviceRecord record = factoryDefaultRecord();
        record.macAddress = entry.mac;
        record.gateway = QStringLiteral("0.0.0.0");
        record.localIp = entry.fields.value("ip").toString();
        record.subnetMask = entry.fields.value("mask").toString(record.subnetMask);
        const SendRefusal refusal = findSendRefusal(record, EditedField::LocalIp);
        QVERIFY2(!refusal.refused(), qPrintable(sendRefusalText(refusal)));
    }
}

void TestProvisionPlan::addressRangeIsParsedStrictly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // A range is two full dotted addresses joined by one hyphen with no blanks, the start not
    // after the end, each octet at most 255; a one-address range is valid.
    QTest::newRow("range") << "10.0.3.10-10.0.3.99" << true;
    QTest::newRow("one address") << "10.0.3.10-10.0.3.10" << true;
    QTest::newRow("backwards") << "10.0.3.99-10.0.3.10" << false;
    QTest::newRow("three parts") << "10.0.3-10.0.3.99" << false;
    QTest::newRow("no end") << "10.0.3.10" << false;
    QTest::newRow("octet 256") << "10.0.3.10-10.0.3.256" << false;
    QTest::newRow("blanks") << "10.0.3.10 - 10.0.3.99" << false;
}

void TestProvisionPlan::addressRangeIsParsedStrictly()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(parseAddressRange(text).has_value(), valid);
}

QTEST_GUILESS_MAIN(TestProvisionPlan)
#include "tst_provisionplan.moc"
