/*
 * Binds the frame-key choice and its installation to readRegularFile, so the settings file is read
 * under the regular-file, bounded-size rule.
 */
#include "framekeysource.h"

#include "regularfile.h"

FrameKeyChoice chooseFrameKey(const QString &commandLineKey)
{
    return chooseFrameKey(commandLineKey, readRegularFile);
}

bool installChosenFrameKey(const std::optional<QString> &commandLineKey, FrameKeyChoice *chosen, QString *error)
{
    return installFrameKey(commandLineKey, readRegularFile, chosen, error);
}
