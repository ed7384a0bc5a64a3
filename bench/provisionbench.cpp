/*
 * Times one run of kestrelctl provision against kestrel-sim and checks what came of it. It starts
 * the simulator with fresh modules, waits for it to report that it is listening, then spawns
 * kestrelctl with its JSON report going to a temporary file. It polls kestrelctl until it ends,
 * sampling its peak memory and draining the simulator's output meanwhile. Afterwards the
 * simulator's log gives the search requests and configurations it saw, and the report gives the
 * modules kestrelctl confirmed.
 */
#include "provisionbench.h"

#include "processstats.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <QVector>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr char FirstMac[] = "02BD00000000";
// Two minutes for the simulator to come up, and ten for kestrelctl to finish before it is killed.
constexpr int SimulatorStartMs = 120000;
constexpr int LongestRunMs = 600000;

} // namespace

ProvisionResult runProvision(int modules)
{
    ProvisionResult result;
    result.modules = modules;

    // Fresh modules: all on the factory address, which lies in no subnet here.
    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start(
        QStringLiteral(KESTREL_SIM_PATH),
        {QStringLiteral("--count"), QString::number(modules), QStringLiteral("--mac"), QLatin1String(FirstMac)});
    QByteArray log;
    QElapsedTimer waited;
    waited.start();
    while (!log.contains("listening")) {
        // Returning here leaves the simulator to the QProcess destructor, which kills it.
        if (simulator.state() == QProcess::NotRunning || waited.elapsed() > SimulatorStartMs) {
            result.failure = QStringLiteral("kestrel-sim did not start");
            return result;
        }
        simulator.waitForReadyRead(100);
        log += simulator.readAllStandardOutput();
    }
    // The start-up text is dropped so that only lines from the provisioning run are counted below.
    log.clear();

    // kestrelctl as its own process; its peak memory is read from the system while it runs.
    QTemporaryFile report;
    if (!report.open()) {
        result.failure = QStringLiteral("no temporary file for the report");
        return result;
    }
    const QByteArray program(KESTRELCTL_PATH);
    // Addresses of the adapter's own subnet, as provision hands out.
    const QList<QByteArray> words {program,          "provision",     "--ip-range",       "10.231.0.2-10.231.0.254",
                                   "--mask",         "255.255.255.0", "--gateway",        "10.231.0.1",
                                   "--name-pattern", "B{n}",          "--expect",         QByteArray::number(modules),
                                   "--timeout",      "120",           "--verify-timeout", "120",
                                   "--json"};
    QVector<char *> argv;
    for (const QByteArray &word : words)
        argv.append(const_cast<char *>(word.constData()));
    argv.append(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The report file's descriptor becomes kestrelctl's stdout, so its --json output lands there.
    posix_spawn_file_actions_adddup2(&actions, report.handle(), STDOUT_FILENO);
    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.failure = QStringLiteral("kestrelctl did not start");
        return result;
    }
    int status = 0;
    rusage usage {};
    pid_t ended = 0;
    // The simulator's output is read all along: a full pipe would stop it.
    while ((ended = wait4(child, &status, WNOHANG, &usage)) == 0) {
        result.peakRssKiB = qMax(result.peakRssKiB, peakRssKiB(child));
        simulator.waitForReadyRead(20);
        log += simulator.readAllStandardOutput();
        if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(LongestRunMs)) {
            ::kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
            result.failure = QStringLiteral("kestrelctl did not end within %1 s").arg(LongestRunMs / 1000);
            return result;
        }
    }
    // The end is noticed late by at most about the loop's 20 ms wait.
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The simulator stops only after kestrelctl has ended, and its remaining output is collected
    // before anything is counted.
    simulator.terminate();
    simulator.waitForFinished(60000);
    log += simulator.readAllStandardOutput();
    result.searchRequests = log.count("search from ");
    // A line counts only when it starts the log or follows a newline, so "configured " in the
    // middle of a line is not counted.
    result.configured = log.count("\nconfigured ") + (log.startsWith("configured ") ? 1 : 0);

    report.seek(0);
    // A report that is missing or is not JSON gives an empty array, and so no confirmed modules.
    const QJsonArray reported
        = QJsonDocument::fromJson(report.readAll()).object().value(QStringLiteral("modules")).toArray();
    for (const QJsonValue &module : reported)
        result.confirmed += module.toObject().value(QStringLiteral("confirmed")).toBool() ? 1 : 0;
    // A run that ends with another status still keeps its counts, with the status stored in
    // failure. -1 stands for a child that did not exit normally.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result.failure
            = QStringLiteral("kestrelctl ended with status %1").arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return result;
}
