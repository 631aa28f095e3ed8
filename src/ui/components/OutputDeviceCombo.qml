import QtQuick
import QtQuick.Controls

// The output device of the device layer. Shows the layer's choice, or the
// first entry when that id is not listed, without changing the choice then.
ComboBox {
    id: combo
    objectName: "outputDeviceCombo"
    property var appRoot
    property bool _resyncing: false

    implicitWidth: 180
    implicitHeight: 26
    font.pixelSize: 10
    model: PipeWireOutputs
    textRole: "deviceDescription"
    valueRole: "deviceId"
    hoverEnabled: true

    function resync() {
        _resyncing = true
        const i = indexOfValue(PipeWireManager.outputDeviceId)
        currentIndex = i >= 0 ? i : (count > 0 ? 0 : -1)
        _resyncing = false
    }

    onActivated: (index) => {
        if (_resyncing)
            return
        const id = valueAt(index)
        PipeWireManager.outputDeviceId = id ? id : ""
    }
    onCountChanged: Qt.callLater(resync)
    Component.onCompleted: resync()

    Connections {
        target: PipeWireManager
        function onOutputDeviceChanged() { combo.resync() }
        function onDevicesChanged() { Qt.callLater(combo.resync) }
    }
    Connections {
        target: PipeWireOutputs
        function onModelReset() { Qt.callLater(combo.resync) }
        function onDataChanged() { Qt.callLater(combo.resync) }
        function onRowsInserted() { Qt.callLater(combo.resync) }
        function onRowsRemoved() { Qt.callLater(combo.resync) }
    }

    background: Rectangle {
        color: "#1e2228"
        radius: 3
        border.width: 1
        border.color: combo.activeFocus ? combo.appRoot.accent : "#3a4050"
    }
    contentItem: Text {
        leftPadding: 8
        rightPadding: combo.indicator ? combo.indicator.width : 0
        text: combo.displayText
        font: combo.font
        color: combo.appRoot.textPri
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    ToolTip.visible: hovered && !popup.visible
    ToolTip.delay: 400
    ToolTip.text: qsTr("Dispositivo de salida")
}
