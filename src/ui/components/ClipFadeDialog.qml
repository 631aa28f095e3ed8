import QtQuick
import QtQuick.Controls
import MorvServices

// Typing a fade length for one clip.
ModalDialog {
    id: dlg
    property var area
    property int track: -1
    property int clipIndex: -1
    property bool isFadeIn: true
    property alias field: field

    function openFor(t, c, fadeIn) {
        track = t
        clipIndex = c
        isFadeIn = fadeIn
        const cur = fadeIn ? TrackModel.clipFadeInSec(t, c) : TrackModel.clipFadeOutSec(t, c)
        field.text = (cur > 0 ? cur : 0.5).toFixed(2)
        open()
        field.selectAll()
        field.forceActiveFocus()
    }
    function step(delta) {
        let v = parseFloat(field.text)
        if (!isFinite(v))
            v = 0
        field.text = Math.max(0, v + delta).toFixed(2)
    }

    title: isFadeIn ? qsTr("Ajustar Fade In") : qsTr("Ajustar Fade Out")
    // At least as wide as its row of steps, whose width follows the font
    // and the language.
    width: Math.max(360, stepRow.implicitWidth + leftPadding + rightPadding)
    parent: Overlay.overlay
    standardButtons: Dialog.Ok | Dialog.Cancel

    onAccepted: {
        const v = Number(field.text.trim().replace(",", "."))
        if (field.text.trim() === "" || !isFinite(v) || v < 0)
            return
        if (isFadeIn)
            UndoManager.setClipFades(track, clipIndex, v, TrackModel.clipFadeOutSec(track, clipIndex))
        else
            UndoManager.setClipFades(track, clipIndex, TrackModel.clipFadeInSec(track, clipIndex), v)
    }

    Column {
        spacing: 8
        width: parent.width
        Label {
            text: dlg.isFadeIn ? qsTr("Duración del Fade In (segundos):") : qsTr("Duración del Fade Out (segundos):")
            font.bold: true
        }
        Row {
            id: stepRow
            spacing: 4
            Button { text: qsTr("- 0.5s"); onClicked: dlg.step(-0.5) }
            Button { text: qsTr("- 0.1s"); onClicked: dlg.step(-0.1) }
            TextField {
                id: field
                width: 70
                horizontalAlignment: Text.AlignHCenter
                onAccepted: dlg.accept()
            }
            Button { text: qsTr("+ 0.1s"); onClicked: dlg.step(0.1) }
            Button { text: qsTr("+ 0.5s"); onClicked: dlg.step(0.5) }
        }
    }
}
