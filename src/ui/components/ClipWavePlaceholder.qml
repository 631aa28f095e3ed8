import QtQuick

// What a clip shows where the waveform item cannot be made, where the
// waveform would be.
Rectangle {
    property var clipItem: null
    readonly property var c: clipItem
    x: c ? 2 - c._trimLeftOffset : 0
    y: c ? 2 + c.clipHeaderHeight : 0
    width: c ? Math.max(1, c.width - 4 + c._trimLeftOffset - c._trimRightOffset) : 1
    height: c ? Math.max(1, c.height - 4 - c.clipHeaderHeight) : 1
    color: Qt.rgba(1, 1, 1, 0.06)
}
