import QtQuick

// The copy of a clip that follows the pointer in the window's drag layer.
Rectangle {
    id: ghost
    property var clipItem
    readonly property color trackColor: clipItem ? clipItem.trackColor : "#888888"
    z: 1000
    radius: 3
    opacity: 0.85
    color: Qt.rgba(trackColor.r, trackColor.g, trackColor.b, 0.55)
    border.width: 2
    border.color: trackColor

    Rectangle {
        id: ghostHeader
        width: parent.width
        height: 22
        radius: 3
        color: ghost.trackColor
        Text {
            visible: ghost.width > 35
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, ghost.width - x - (lengthText.visible ? lengthText.width + 12 : 6))
            elide: Text.ElideRight
            font.pixelSize: 10
            font.bold: true
            color: "white"
            style: Text.Outline
            styleColor: Qt.rgba(0, 0, 0, 0.6)
            text: ghost.clipItem ? (ghost.clipItem.trackLane && ghost.clipItem.trackLane.trackName
                                    ? ghost.clipItem.trackLane.trackName : qsTr("Audio")) + " #" + (ghost.clipItem.index + 1) : ""
        }
        Text {
            id: lengthText
            visible: ghost.width > 90
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: 10
            font.bold: true
            color: "white"
            style: Text.Outline
            styleColor: Qt.rgba(0, 0, 0, 0.6)
            text: ghost.clipItem ? ghost.clipItem.clipLenSec.toFixed(1) + " s" : ""
        }
    }

    Loader {
        x: 2
        y: 24
        width: Math.max(1, ghost.width - 4)
        height: Math.max(1, ghost.height - 26)
        source: "ClipGhostWaveform.qml"
        onStatusChanged: if (status === Loader.Error) sourceComponent = null
        // Read untyped: nothing loads when the waveform item cannot be made.
        readonly property var loaded: item
        onLoaded: if (loaded.clipItem !== undefined) loaded.clipItem = ghost.clipItem
    }
}
