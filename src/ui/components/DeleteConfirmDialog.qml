import QtQuick
import QtQuick.Controls

// Asked before tracks are removed with all their audio.
Dialog {
    id: dialog
    property var pendingIndices: []
    readonly property bool several: pendingIndices.length > 1
    signal deleted()

    function askDelete(indices) {
        pendingIndices = Array.isArray(indices) ? indices.slice()
                       : (indices !== undefined && indices.length !== undefined ? Array.from(indices) : [indices])
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 350
    modal: true
    title: several ? qsTr("Eliminar pistas") : qsTr("Eliminar pista")
    standardButtons: Dialog.Ok | Dialog.Cancel
    palette.window: "#2a2d31"
    palette.windowText: "#ecf0f1"
    palette.text: "#ecf0f1"
    palette.base: "#1a1d21"
    palette.button: "#34383d"
    palette.buttonText: "#ecf0f1"
    palette.toolTipBase: "#1a1d21"
    palette.toolTipText: "#ecf0f1"

    Label {
        width: parent.width
        wrapMode: Text.WordWrap
        text: dialog.several ? qsTr("¿Eliminar las pistas seleccionadas y todo su audio?")
                             : qsTr("¿Eliminar la pista y todo su audio?")
    }

    onAccepted: {
        // Highest first, so the indices still to remove keep pointing at
        // their tracks.
        const order = pendingIndices.slice().sort((a, b) => b - a)
        pendingIndices = []
        for (let i = 0; i < order.length; ++i)
            UndoManager.removeTrack(order[i])
        deleted()
    }
    onRejected: pendingIndices = []
}
