import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "WindowPlacement.js" as Placement

// The error and information windows: one message at a time, a newer one
// replaces what is shown.
ApplicationWindow {
    id: win
    property bool _placed: false
    property string message: ""

    function open() {
        Placement.placeOnce(win, false)
        show()
        raise()
        requestActivate()
    }

    width: 420
    height: 140
    minimumWidth: 320
    minimumHeight: 120
    visible: false
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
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
            objectName: "messageLabel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: win.message
            color: "#ecf0f1"
            wrapMode: Text.WordWrap
        }
        Button {
            objectName: "okButton"
            Layout.alignment: Qt.AlignRight
            text: qsTr("Aceptar")
            onClicked: win.close()
        }
    }
}
