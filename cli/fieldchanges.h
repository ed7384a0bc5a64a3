#pragma once

#include "readback.h"

#include <QJsonValue>
#include <QString>
#include <QVector>

// How kestrelctl words the fields in which two records differ (fieldDifferences): set's, apply's and provision's
// changes, the read-back's differences and watch's changes all read the same.
struct ShownChange {
    QString key;
    QString from;
    QString to;
};

// A value of the JSON form as text; "nothing" where there is none.
QString shownValue(const QJsonValue &value);

// Each difference as text: a name quoted (with its bytes where both names show alike), the line-format byte as the
// line format it means, anything else as its value.
QVector<ShownChange> shownChanges(const QVector<FieldDifference> &differences);
