import QtQuick
import QtQuick.Controls

// Asked before a new project, an open or the library replaces a document with
// unsaved changes; pendingAction says which of them waits ("new", "open",
// "library"). The answer hands that action to saveChosen or discardChosen
// once the question is off the screen; Cancel drops it.
ModalDialog {
    id: dialog
    property string pendingAction: ""
    signal saveChosen(string action)
    signal discardChosen(string action)

    function ask(action) {
        pendingAction = action
        open()
    }

    // The action this answer carries out, as the question asked it: were the
    // question asked again before the work begins, that asking's action is
    // its own.
    function _answerWith(chosen) {
        const action = pendingAction
        answer(() => chosen(action))
    }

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

    // The dialog emits accepted before it closes, and the work must not run
    // inside that: it waits its turn through the gate.
    onAccepted: _answerWith(dialog.saveChosen)
    onDiscarded: _answerWith(dialog.discardChosen)
    onRejected: {
        if (answer(null))
            pendingAction = ""
    }
}
