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
        Placement.placeOnce(win, false)
        show()
        raise()
        requestActivate()
    }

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
                onClicked: { win.close(); win.recoverChosen() }
            }
            Button {
                objectName: "laterButton"
                text: qsTr("No ahora")
                onClicked: win.close()
            }
            Button {
                objectName: "discardButton"
                flat: true
                text: qsTr("Descartar copia")
                onClicked: { win.close(); win.discardChosen() }
            }
        }
    }
}
