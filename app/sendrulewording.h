#pragma once

#include "sendrules.h"

#include <QString>

// How the window words what the rule book (sendrules.h) refuses, in the language shown. The field's label is the
// caller's: the form names its own fields.

// "“Static IP”: 224.0.0.1 is a multicast address …; nothing was sent."
QString sendRefusalMessage(const QString &fieldLabel, const SendRefusal &refusal, bool chinese);

// A keystroke the field's validator refused, and the text the field still holds.
QString refusedKeystrokeMessage(const QString &fieldLabel, bool addressField, const QString &kept, bool chinese);

// The question before a new static address that another module or an adapter already has.
QString addressClashQuestion(const QString &address, const AddressHolder &holder, const QString &target,
                             bool chinese);
