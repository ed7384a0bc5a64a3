#pragma once

#include "devicerecord.h"

#include <QStringList> // a class in Qt 5, an alias in Qt 6: no forward declaration serves both

// The device table's columns, in order: the one list the cells, the caption row and the layout read.
enum DeviceColumn { SourceIpColumn, NameColumn, MacColumn, VersionColumn, DeviceColumnCount };

// Row 0 of the device table stands in for its hidden header; modules follow from row 1 on.
constexpr int CaptionRow = 0;

class ModuleList;

// What the cell of a listed module shows in a column, read without decoding the rest of its record.
QString deviceCellText(const ModuleList &modules, int index, int column);

// The caption row's texts. They are looked up in the "QObject" context with the Chinese texts as sources when
// Chinese is chosen, so the English catalogue's translations of them are never used.
QStringList deviceTableCaptions(bool chinese);
