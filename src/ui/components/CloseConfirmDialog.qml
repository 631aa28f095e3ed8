import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Asked when the window closes with unsaved changes. Each answer closes it
// at once; saveChosen and discardChosen come once it is off the screen.
ModalDialog {
    id: dialog
    signal saveChosen()
    signal discardChosen()

    width: 380
    title: qsTr("Guardar cambios")

    Label {
        width: parent.width
        wrapMode: Text.WordWrap
        text: qsTr("El proyecto tiene cambios sin guardar.\n¿Deseas guardar antes de salir?")
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        padding: 12
        topPadding: 4
        background: null
        Button {
            objectName: "saveButton"
            text: qsTr("Guardar")
            onClicked: dialog.answer(() => dialog.saveChosen())
        }
        Button {
            objectName: "discardButton"
            text: qsTr("Descartar")
            onClicked: dialog.answer(() => dialog.discardChosen())
        }
        Button {
            objectName: "cancelButton"
            text: qsTr("Cancelar")
            onClicked: dialog.answer(null)
        }
    }
}
