#include "devicecolumns.h"

#include <QObject>

QString deviceCellText(const DeviceRecord &module, int column)
{
    switch (column) {
    case SourceIpColumn:
        return module.sourceIp;
    case NameColumn:
        return module.deviceName;
    case MacColumn:
        return module.macAddress;
    case VersionColumn:
        return module.version;
    default:
        return QString();
    }
}

QStringList deviceTableCaptions(bool chinese)
{
    if (chinese)
        return {QObject::tr("设备IP"), QObject::tr("设备名称"), QObject::tr("MAC地址"), QObject::tr("版本")};
    return {QObject::tr("Device IP"), QObject::tr("Device Name"), QObject::tr("MAC"), QObject::tr("Version")};
}
