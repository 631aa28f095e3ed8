import QtQuick
import QtQuick.Controls
import MorvServices

// Asked before tracks are removed with all their audio.
ModalDialog {
    id: dialog
    property var pendingIndices: []
    readonly property bool several: pendingIndices.length > 1
    signal deleted()

    function askDelete(indices) {
        pendingIndices = Array.isArray(indices) ? indices.slice()
                       : (indices !== undefined && indices.length !== undefined ? Array.from(indices) : [indices])
        open()
    }

    width: 350
    title: several ? qsTr("Eliminar pistas") : qsTr("Eliminar pista")
    standardButtons: Dialog.Ok | Dialog.Cancel

    Label {
        width: parent.width
        wrapMode: Text.WordWrap
        text: dialog.several ? qsTr("¿Eliminar las pistas seleccionadas y todo su audio?")
                             : qsTr("¿Eliminar la pista y todo su audio?")
    }

    // The tracks go once the question is off the screen, those it named
    // when it was answered.
    onAccepted: {
        // Highest first, so the indices still to remove keep pointing at
        // their tracks; an index named twice would otherwise remove the
        // track that moved into its place.
        const order = pendingIndices.filter((v, i, all) => all.indexOf(v) === i).sort((a, b) => b - a)
        if (!answer(() => {
            for (let i = 0; i < order.length; ++i)
                UndoManager.removeTrack(order[i])
            dialog.deleted()
        }))
            return
        pendingIndices = []
    }
    onRejected: {
        if (answer(null))
            pendingIndices = []
    }
}
