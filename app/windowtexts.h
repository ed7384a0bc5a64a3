#pragma once

#include "modulesearch.h"
#include "readback.h"
#include "sendrules.h"

#include <QString>
#include <QVector>

#include <functional>
#include <optional>

// Everything the window tells the user, in both languages side by side: the facts come from the search, the
// read-back and the rule book; only the words are the window's. Field labels are the caller's, as the form names
// its own fields.

// "“Static IP”: 224.0.0.1 is a multicast address …; nothing was sent."
QString sendRefusalMessage(const QString &fieldLabel, const SendRefusal &refusal, bool chinese);

// The numbers a numeric field takes.
struct AcceptedRange {
    int bottom = 0;
    int top = 0;
};

// A keystroke the field's validator refused, and the text the field still holds; a numeric field gives its range,
// an address field (no range) what an address is.
QString refusedKeystrokeMessage(const QString &fieldLabel, std::optional<AcceptedRange> range, const QString &kept,
                                bool chinese);

// The question before a new static address that another module or an adapter already has.
QString addressClashQuestion(const QString &address, const AddressHolder &holder, const QString &target, bool chinese);

// How a search went: how many modules answered, what was dropped, and what the bad-checksum frames suggest.
QString searchReportText(const SearchOutcome &outcome, bool chinese);
// Two modules answer for one MAC: a configuration addressed to it changes both.
QString sharedMacNote(const QString &mac, const QString &firstSource, const QString &secondSource, bool chinese);
QString listFullNote(int capacity, bool chinese);

QString selectedText(const QString &mac, const QString &sourceIp, bool chinese);
QString sendingFailedText(const QString &errorText, bool chinese);
QString frameKeyInvalidText(const QString &origin, const QString &problem, bool chinese);
QString devicePortUnusableText(bool chinese);

// Before "Configure" sends: the module is asked for its values now.
QString askingForValuesText(const QString &mac, bool chinese);
QString noAnswerBeforeSendingText(const QString &mac, int waitedMs, bool chinese);
// The form's label of a field by its key in the JSON form of a module.
using FieldLabeler = std::function<QString(const QString &key)>;
// The module changed fields the user did not edit since the form was loaded: send the form all the same?
QString changedElsewhereQuestion(const QString &mac, const QVector<FieldDifference> &changes, const FieldLabeler &label,
                                 bool chinese);
QString changedElsewhereNothingSentText(const QString &mac, bool chinese);

QString sentWaitingText(const QString &mac, bool chinese);
// The read-back: confirmed, not answered within its time, or each field with what the module reports and what was
// sent (differences go from sent to reported).
QString readBackText(const QString &mac, bool answered, const QVector<FieldDifference> &differences, int waitedMs,
                     const FieldLabeler &label, bool chinese);

// A line-format box's item for a value of the module's own that no other item stands for.
QString ownSettingNote(const QString &ownValue, bool chinese);

enum class MessageTitle { Error, NotConfirmed, ChangedElsewhere, AddressInUse };
QString messageTitle(MessageTitle title, bool chinese);
