/*
 * Maps each device-table column to the module field it shows, and gives the caption row's four
 * texts in English or Chinese, in DeviceColumn order.
 */
#include "devicecolumns.h"

#include "modulelist.h"

#include <QObject>

QString deviceCellText(const ModuleList &modules, int index, int column)
{
    switch (column) {
    case SourceIpColumn:
        return modules.sourceIp(index);
    case NameColumn:
        return modules.identity(index, ReplyIdentity::DeviceName);
    case MacColumn:
        return modules.identity(index, ReplyIdentity::MacAddress);
    case VersionColumn:
        return modules.identity(index, ReplyIdentity::Version);
    // DeviceColumnCount or any other number gives an empty cell.
    default:
        return QString();
    }
}

QStringList deviceTableCaptions(bool chinese)
{
    // Index 1 is the name caption, which fieldLabel reads for the "name" key.
    if (chinese)
        return {QObject::tr("设备IP"), QObject::tr("设备名称"), QObject::tr("MAC地址"), QObject::tr("版本")};
    return {QObject::tr("Device IP"), QObject::tr("Device Name"), QObject::tr("MAC"), QObject::tr("Version")};
}
