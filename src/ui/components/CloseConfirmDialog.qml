import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Asked when the window closes with unsaved changes.
Dialog {
    id: dialog
    signal saveChosen()
    signal discardChosen()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 380
    modal: true
    title: qsTr("Guardar cambios")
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
        text: qsTr("El proyecto tiene cambios sin guardar.\n¿Deseas guardar antes de salir?")
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        Button {
            objectName: "saveButton"
            text: qsTr("Guardar")
            onClicked: { dialog.close(); dialog.saveChosen() }
        }
        Button {
            objectName: "discardButton"
            text: qsTr("Descartar")
            onClicked: { dialog.close(); dialog.discardChosen() }
        }
        Button {
            objectName: "cancelButton"
            text: qsTr("Cancelar")
            onClicked: dialog.close()
        }
    }
}
