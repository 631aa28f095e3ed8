import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "WindowPlacement.js" as Placement

// Offers the crash-recovery backup left by an unexpected end.
ApplicationWindow {
    id: win
    property bool _placed: false
    signal recoverChosen()
    signal discardChosen()

    function open() {
        answerGate.reset()
        Placement.placeOnce(win, false)
        show()
        raise()
        requestActivate()
    }

    // One answer per offer: the window hides at once, and the restore or
    // the discard it asked for runs on the next turn of the event loop.
    // An answer's work has not begun yet.
    readonly property bool answerPending: answerGate.waiting
    function answer(action) {
        if (!answerGate.take(action))
            return
        close()
    }
    AnswerGate { id: answerGate }

    width: 420
    height: 160
    minimumWidth: 320
    minimumHeight: 140
    visible: false
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    title: qsTr("Recuperar grabación")
    color: "#2a2d31"
    palette.window: "#2a2d31"
    palette.windowText: "#ecf0f1"
    palette.text: "#ecf0f1"
    palette.base: "#1a1d21"
    palette.button: "#34383d"
    palette.buttonText: "#ecf0f1"
    palette.toolTipBase: "#1a1d21"
    palette.toolTipText: "#ecf0f1"
    palette.disabled.windowText: "#6c7479"
    palette.disabled.text: "#6c7479"
    palette.disabled.buttonText: "#6c7479"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Label {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "#ecf0f1"
            wrapMode: Text.WordWrap
            text: qsTr("Se ha detectado una sesión de grabación no guardada de un cierre inesperado anterior.\n¿Deseas recuperarla?")
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "recoverButton"
                text: qsTr("Recuperar")
                onClicked: win.answer(() => win.recoverChosen())
            }
            Button {
                objectName: "laterButton"
                text: qsTr("No ahora")
                onClicked: win.answer(null)
            }
            Button {
                objectName: "discardButton"
                flat: true
                text: qsTr("Descartar copia")
                onClicked: win.answer(() => win.discardChosen())
            }
        }
    }
}
