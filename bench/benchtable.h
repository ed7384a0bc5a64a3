#pragma once

#include "burst.h"
#include "framecosts.h"
#include "machine.h"
#include "modulememory.h"
#include "previousrelease.h"
#include "provisionbench.h"
#include "readercost.h"
#include "receivebench.h"
#include "startup.h"

#include <QString>
#include <QVector>

struct BenchResults {
    Machine machine;
    FrameCosts frames;
    QVector<ReceiveCosts> receive;
    ReaderCosts reader;
    StartupTimes startup;
    QVector<BurstResult> bursts;
    QVector<BurstResult> unsolicited; // the same unsolicited burst, run after run
    QVector<ProvisionResult> provisions;
    QVector<ModuleMemory> memory; // of kestrelctl; the window's comes from its bursts
    bool memoryOnly = false; // only the bursts from kestrel-sim and the memory per module were measured
    PreviousRelease previous; // its figures, when a previous release's kestrel-bench was given
    QVector<BurstResult> previousBursts; // element i: burst i run by the previous release, right after this build's
};

// The run as one Markdown table, with the machine above it, ready for the README.
QString benchTable(const BenchResults &results);
