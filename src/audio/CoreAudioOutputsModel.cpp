/*
 * Serves a flat list of output devices to Qt views from one stored list, which is either replaced
 * whole under a model reset or, while the row count stays the same, patched row by row.
 */
#include "CoreAudioOutputsModel.h"

int CoreAudioOutputsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_devices.size());
}

QVariant CoreAudioOutputsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_devices.size())
        return QVariant();
    const CoreAudioDevice& d = m_devices.at(index.row());
    switch (role) {
    case DeviceIdRole: return d.deviceId;
    case DeviceNameRole: return d.deviceName;
    case Qt::DisplayRole:
    case DeviceDescriptionRole: return d.deviceDescription;
    case ChannelCountRole: return d.channelCount;
    default: return QVariant();
    }
}

QHash<int, QByteArray> CoreAudioOutputsModel::roleNames() const
{
    return {{DeviceIdRole, "deviceId"},
            {DeviceNameRole, "deviceName"},
            {DeviceDescriptionRole, "deviceDescription"},
            {ChannelCountRole, "channelCount"}};
}

void CoreAudioOutputsModel::setDevices(const QList<CoreAudioDevice>& devices)
{
    beginResetModel();
    m_devices = devices;
    endResetModel();
}

void CoreAudioOutputsModel::updateDevices(const QList<CoreAudioDevice>& devices)
{
    // Rows are matched by position, so a changed count takes the full reset.
    if (devices.size() != m_devices.size()) {
        setDevices(devices);
        return;
    }
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (m_devices[i].deviceId == devices[i].deviceId && m_devices[i].deviceName == devices[i].deviceName
            && m_devices[i].deviceDescription == devices[i].deviceDescription && m_devices[i].channelNames == devices[i].channelNames)
            continue;
        m_devices[i] = devices[i];
        // Naming no roles makes views re-read the whole row; if one of three rows differs, one
        // signal goes out and the other two rows stay untouched.
        emit dataChanged(index(int(i)), index(int(i)));
    }
}
