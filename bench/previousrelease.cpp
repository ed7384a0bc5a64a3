#include "previousrelease.h"

#include "machine.h"

#include <QProcess>
#include <QStringList>

namespace {

// Its cipher, receive path, start-up and reader take well under a minute; give a loaded machine room.
constexpr int PreviousTimeoutMs = 10 * 60 * 1000;

} // namespace

PreviousRelease measurePreviousRelease(const QString &program, const QString &label)
{
    PreviousRelease previous;
    previous.program = program;
    previous.label = label;
    previous.loadAverage = currentLoadAverage();
    QProcess bench;
    bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // No bursts: those run beside this build's, one at a time.
    bench.start(program, {QStringLiteral("--bursts"), QString(), QStringLiteral("--paced-bursts"), QString()});
    if (!bench.waitForFinished(PreviousTimeoutMs)) {
        bench.kill();
        bench.waitForFinished();
        previous.failure = QStringLiteral("did not finish");
        return previous;
    }
    if (bench.exitStatus() != QProcess::NormalExit || bench.exitCode() != 0) {
        previous.failure = QStringLiteral("failed (exit status %1)").arg(bench.exitCode());
        return previous;
    }
    // "| name | time | ... |": the first two cells of every row of its table.
    const QStringList lines = QString::fromUtf8(bench.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("| ")))
            continue;
        const QStringList cells = line.mid(2).split(QStringLiteral(" | "));
        if (cells.size() >= 2 && !cells.at(1).isEmpty())
            previous.times.insert(cells.at(0), cells.at(1));
    }
    if (previous.times.isEmpty())
        previous.failure = QStringLiteral("no table");
    return previous;
}
