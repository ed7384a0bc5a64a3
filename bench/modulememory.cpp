#include "modulememory.h"

#include "burst.h"
#include "processstats.h"

#include <QProcess>
#include <QTemporaryFile>
#include <QThread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// A search's time is far more than kestrel-sim needs to answer; --expect ends it at the last module.
constexpr char SearchSeconds[] = "120";

// Runs kestrelctl to its end with its output to /dev/null: its peak resident memory in KiB, read from the system
// while it runs, or -1 when it did not list every module.
qint64 searchPeakKiB(int modules)
{
    QProcess simulator;
    if (!startSimulator(simulator, modules))
        return -1;
    const QByteArray program = QByteArrayLiteral(KESTRELCTL_PATH);
    const QByteArray expect = QByteArray::number(modules);
    std::vector<QByteArray> arguments = {program, "search", "--timeout", SearchSeconds, "--expect", expect, "--json"};
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    qint64 peak = -1;
    if (spawned == 0) {
        int status = 0;
        qint64 seen = 0;
        pid_t ended = 0;
        // The simulator's output is read all along: a full pipe would stop it.
        while ((ended = waitpid(child, &status, WNOHANG)) == 0) {
            seen = qMax(seen, peakRssKiB(child));
            simulator.waitForReadyRead(20);
            simulator.readAllStandardOutput();
        }
        if (ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            peak = seen;
    }
    simulator.terminate();
    simulator.waitForFinished(30000);
    return peak;
}

// Runs `kestrelctl provision LIST --dry-run` over an inventory of that many rows for modules that are not there
// (the search finds none, so nothing is sent): its peak resident memory in KiB, or -1 when it did not run to its
// end with "not found" (exit status 4).
qint64 inventoryPeakKiB(int rows)
{
    QTemporaryFile list;
    if (!list.open())
        return -1;
    QByteArray text = "mac,name,ip,baud\n";
    // Addresses 10.x.y.1 to 10.x.y.250: no row names a network's own or broadcast address, which provision refuses.
    constexpr int HostsPerNetwork = 250;
    for (int i = 0; i < rows; ++i) {
        const int network = i / HostsPerNetwork;
        text += QStringLiteral("02BE%1,Row-%2,10.%3.%4.%5,115200\n")
                    .arg(i, 8, 16, QLatin1Char('0'))
                    .arg(i + 1)
                    .arg((network >> 8) & 0xFF)
                    .arg(network & 0xFF)
                    .arg(i % HostsPerNetwork + 1)
                    .toUpper()
                    .toUtf8();
    }
    if (list.write(text) != text.size() || !list.flush())
        return -1;
    const QByteArray program = QByteArrayLiteral(KESTRELCTL_PATH);
    std::vector<QByteArray> arguments = {program, "provision", list.fileName().toUtf8(), "--dry-run", "--timeout", "0.1",
                                         "--retries", "0"};
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    qint64 seen = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0) {
        seen = qMax(seen, peakRssKiB(child));
        QThread::msleep(5);
    }
    return ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 4 ? seen : -1;
}

} // namespace

ModuleMemory measureInventoryMemory(int baselineRows, int rows)
{
    ModuleMemory result;
    result.program = QStringLiteral("kestrelctl provision LIST --dry-run, per inventory row");
    result.modules = rows;
    result.baselineModules = baselineRows;
    result.baselinePeakKiB = inventoryPeakKiB(baselineRows);
    result.peakKiB = inventoryPeakKiB(rows);
    if (result.baselinePeakKiB < 0 || result.peakKiB < 0)
        result.failure = QStringLiteral("provision did not read the inventory and end with \"not found\"");
    return result;
}

ModuleMemory measureSearchJsonMemory(int baselineModules, int modules)
{
    ModuleMemory result;
    result.program = QStringLiteral("kestrelctl search --json");
    result.modules = modules;
    result.baselineModules = baselineModules;
    result.baselinePeakKiB = searchPeakKiB(baselineModules);
    result.peakKiB = searchPeakKiB(modules);
    if (result.baselinePeakKiB < 0 || result.peakKiB < 0)
        result.failure = QStringLiteral("a search did not list every simulated module");
    return result;
}
