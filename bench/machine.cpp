/*
 * Describes the machine a run was measured on. The core count is the number of "processor" lines
 * in /proc/cpuinfo, and the CPU is the first model name there. The kernel, Qt and OpenSSL version
 * strings come from their libraries. An unreadable /proc file leaves its fields empty or zero.
 */
#include "machine.h"

#include <QFile>
#include <QSysInfo>

#include <openssl/crypto.h>

Machine describeMachine()
{
    Machine machine;
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : cpuinfo.readAll().split('\n')) {
            const int colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed();
            if (name == "processor")
                ++machine.cores;
            else if (name == "model name" && machine.cpu.isEmpty())
                machine.cpu = QString::fromUtf8(line.mid(colon + 1).trimmed());
        }
    }
    machine.loadAverage = currentLoadAverage();
    machine.kernel = QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
    machine.qt = QString::fromLatin1(qVersion());
    machine.openssl = QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION));
    return machine;
}

QString currentLoadAverage()
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (!loadavg.open(QIODevice::ReadOnly))
        return QString();
    // The first space-separated field of /proc/loadavg is the one-minute average.
    return QString::fromLatin1(loadavg.readAll().split(' ').value(0));
}
