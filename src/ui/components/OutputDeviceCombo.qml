import QtQuick
import QtQuick.Controls
import MorvServices
import MorvIcons 1.0

// The output device of the device layer. Shows the layer's choice, or the
// first entry when that id is not listed, without changing the choice then.
ComboBox {
    id: combo
    objectName: "outputDeviceCombo"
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
    onCountChanged: {
        Qt.callLater(resync)
        Qt.callLater(measureEntries)
    }
    Component.onCompleted: {
        resync()
        measureEntries()
    }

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
        border.color: combo.activeFocus ? Theme.accent : "#3a4050"
    }
    contentItem: Text {
        leftPadding: 8
        rightPadding: combo.indicator ? combo.indicator.width : 0
        text: combo.displayText
        font: combo.font
        color: Theme.textPri
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    // Device names are longer than the box: the tooltip gives the whole
    // name, and the list opens as wide as its longest entry, its right edge
    // on the box's (the box sits at the window's right edge).
    ToolTip.visible: hovered && !popup.visible
    ToolTip.delay: 400
    ToolTip.text: qsTr("Dispositivo de salida") + (displayText !== "" ? "\n" + displayText : "")

    property real widestEntry: 0
    function measureEntries() {
        let w = 0
        for (let i = 0; i < count; ++i) {
            metrics.text = textAt(i)
            w = Math.max(w, metrics.advanceWidth)
        }
        widestEntry = w
    }
    // The list draws its entries in the popup's font, the current one in a
    // heavier weight: measured so, in bold, every entry fits.
    TextMetrics { id: metrics; font: combo._boldListFont() }
    function _boldListFont() {
        const f = combo.popup.font
        const spec = { family: f.family, bold: true }
        if (f.pixelSize > 0)
            spec.pixelSize = f.pixelSize
        else
            spec.pointSize = f.pointSize
        return Qt.font(spec)
    }
    Connections {
        target: combo.popup
        function onFontChanged() { Qt.callLater(combo.measureEntries) }
    }
    Connections {
        target: PipeWireOutputs
        function onDataChanged() { Qt.callLater(combo.measureEntries) }
        function onModelReset() { Qt.callLater(combo.measureEntries) }
    }
    popup.width: Math.max(combo.width, Math.ceil(widestEntry) + 32)
    popup.x: combo.width - popup.width
}
