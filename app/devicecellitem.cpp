/*
 * Each cell reads its text on demand from the shared ModuleList through deviceCellText, turning
 * its table row into a list index past the caption row; alignment is fixed and any other role
 * falls back to the item's stored data.
 */
#include "devicecellitem.h"

#include "devicecolumns.h"
#include "modulelist.h"

DeviceCellItem::DeviceCellItem(const ModuleList &modules)
    : modules(modules)
{
}

QVariant DeviceCellItem::data(int role) const
{
    switch (role) {
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole: {
        // A row whose module is not in the list yet shows nothing.
        const int index = row() - CaptionRow - 1;
        if (index < 0 || index >= modules.size())
            return {};
        // With CaptionRow 0, row 1 gives index 1 - 0 - 1 = 0, the first module.
        return deviceCellText(modules, index, column());
    }
    default:
        return QTableWidgetItem::data(role);
    }
}

QTableWidgetItem *DeviceCellItem::clone() const
{
    // The clone reads the same list.
    return new DeviceCellItem(modules);
}
