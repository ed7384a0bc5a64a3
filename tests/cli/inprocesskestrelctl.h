#pragma once

#include "commands.h"
#include "framekey.h"
#include "output.h"

#include <QString>
#include <QStringList>

// kestrelctl run in-process, as a test drives a command: what it prints is kept instead of written, and every run
// takes the tests' frame key and a short search time.
class InProcessKestrelctl
{
public:
    InProcessKestrelctl()
    {
        initProgramOutput(QStringLiteral("kestrelctl"));
        setOutputSink([this](StandardStream stream, const QString &text) {
            (stream == StandardStream::Output ? out : err) += text;
        });
    }
    ~InProcessKestrelctl() { setOutputSink({}); }
    InProcessKestrelctl(const InProcessKestrelctl &) = delete;
    InProcessKestrelctl &operator=(const InProcessKestrelctl &) = delete;

    // The exit status; out and err hold what this run printed.
    int run(const QStringList &arguments, const QString &searchSeconds = QStringLiteral("0.2"))
    {
        out.clear();
        err.clear();
        const QString key = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(BuiltInFrameKey), 16).toHex());
        return runKestrelctl(arguments
                             + QStringList {QStringLiteral("--key"), key, QStringLiteral("--timeout"), searchSeconds});
    }

    // The exit status of the arguments exactly as given: nothing added.
    int runAsTyped(const QStringList &arguments)
    {
        out.clear();
        err.clear();
        return runKestrelctl(arguments);
    }

    QString out;
    QString err;
};
