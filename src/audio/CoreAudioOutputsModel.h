#pragma once

// The PipeWire device layer's output-device list, which the scene knows as
// PipeWireOutputs; nothing here is Core Audio, the name is the one the rest of
// the program knows it by.

#include "CoreAudioDevice.h"

#include <QAbstractListModel>
#include <QList>

// The output device list the interface shows: the default row, then one row
// per device with output channels.
class CoreAudioOutputsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { DeviceIdRole = 257, DeviceNameRole, DeviceDescriptionRole, ChannelCountRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setDevices(const QList<CoreAudioDevice>& devices);
    // The same rows read anew (descriptions, channel names): changed in place.
    void updateDevices(const QList<CoreAudioDevice>& devices);
    const QList<CoreAudioDevice>& devices() const { return m_devices; }

private:
    QList<CoreAudioDevice> m_devices;
};
