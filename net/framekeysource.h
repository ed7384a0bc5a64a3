#pragma once

#include "framekeychoice.h"

// The frame key as the programs choose it, with the settings file read as every file a program is given: a regular
// file only, of bounded size (regularfile.h).

// See chooseFrameKey in framekeychoice.h.
FrameKeyChoice chooseFrameKey(const QString &commandLineKey = QString());

// Chooses the key (commandLineKey: the text of --key, nothing when the option is not given) and installs it for
// the frame cipher. False when the key cannot be used: *error (when given) then says why, naming where the key
// came from. *chosen (when given) is the choice either way.
bool installChosenFrameKey(const std::optional<QString> &commandLineKey, FrameKeyChoice *chosen = nullptr,
                           QString *error = nullptr);
