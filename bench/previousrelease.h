#pragma once

#include <QHash>
#include <QString>

// The previous release's figures, measured in the same run by its own kestrel-bench, so that each figure stands
// beside the one it replaces under the same load: its cipher, receive path, start-up, reader and provisioning
// figures come from its table, read back by measurement name; its bursts run one beside the other with this
// build's (runBurst with its program).
struct PreviousRelease {
    QString program; // its kestrel-bench; empty when none was given
    QString label; // how the table names it, such as its commit
    QHash<QString, QString> times; // measurement name -> its Time cell
    QString loadAverage; // as its measurements began
    QString failure; // why there are no figures
};

// Runs the previous release's kestrel-bench without bursts and reads its table.
PreviousRelease measurePreviousRelease(const QString &program, const QString &label);
