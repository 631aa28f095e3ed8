import QtQuick
import QtQuick.Controls

// Asked before a new project, an open or the library replaces a document with
// unsaved changes; pendingAction says which of them waits ("new", "open",
// "library").
ModalDialog {
    id: dialog
    property string pendingAction: ""

    // A width of its own: sized by its contents, the dialog's width and its
    // button row's fed each other while a language switch re-evaluated them.
    width: 420
    title: qsTr("Cambios sin guardar")
    standardButtons: Dialog.Save | Dialog.Discard | Dialog.Cancel

    Label {
        width: parent.width
        wrapMode: Text.WordWrap
        text: qsTr("El proyecto tiene cambios sin guardar. ¿Qué hacemos?")
    }
}
