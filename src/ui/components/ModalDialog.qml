import QtQuick
import QtQuick.Controls
import MorvServices

// The look every dialog inside a window shares: one dark palette whichever
// window holds it (the style's own light one shows in windows that set none),
// a title band, and a dimmed backdrop while it is modal, so what lies behind
// it reads as out of reach. It centres on its parent; one declared inside a
// smaller item names the window's overlay as its parent.
Dialog {
    id: dlg
    anchors.centerIn: parent
    modal: true
    padding: 16
    topPadding: 12

    palette.window: "#2a2d31"
    palette.windowText: "#ecf0f1"
    palette.text: "#ecf0f1"
    palette.base: "#1a1d21"
    palette.alternateBase: "#34383d"
    palette.button: "#34383d"
    palette.buttonText: "#ecf0f1"
    palette.brightText: "#ffffff"
    palette.highlight: "#e74c3c"
    palette.highlightedText: "#ffffff"
    palette.light: "#4f545c"
    palette.midlight: "#3c4146"
    palette.mid: "#1f2226"
    palette.dark: "#111418"
    palette.shadow: "#000000"
    palette.placeholderText: "#7f8c8d"
    palette.toolTipBase: "#1a1d21"
    palette.toolTipText: "#ecf0f1"
    palette.disabled.windowText: "#6c7479"
    palette.disabled.text: "#6c7479"
    palette.disabled.buttonText: "#6c7479"

    background: Rectangle {
        color: "#2a2d31"
        radius: 6
        border.color: "#3c4146"
    }
    header: Label {
        text: dlg.title
        visible: dlg.title !== ""
        color: "#ecf0f1"
        font.pixelSize: 14
        font.bold: true
        elide: Text.ElideRight
        padding: 16
        bottomPadding: 0
    }
    footer: DialogButtonBox {
        visible: count > 0
        padding: 12
        topPadding: 4
        background: null
    }

    // The standard buttons take their texts from Qt's catalogue when they are
    // made, and do not reliably follow a language switch afterwards: they are
    // given the catalogue's texts again on every switch.
    readonly property var _standardTexts: [
        [Dialog.Ok, "OK"], [Dialog.Save, "Save"], [Dialog.Cancel, "Cancel"],
        [Dialog.Discard, "Discard"], [Dialog.Yes, "&Yes"], [Dialog.No, "&No"],
        [Dialog.Close, "Close"], [Dialog.Apply, "Apply"]
    ]
    function retranslateButtons() {
        for (const entry of _standardTexts) {
            const button = standardButton(entry[0])
            if (button)
                button.text = qsTranslate("QPlatformTheme", entry[1]).replace(/&(.)/g, "$1")
        }
    }
    Connections {
        target: typeof LanguageManager !== "undefined" ? LanguageManager : null
        function onLanguageChanged() { dlg.retranslateButtons() }
    }

    // A question's buttons answer through answer(): the dialog closes at once,
    // further answers are ignored until it is opened again, and the work the
    // answer starts runs once the window has drawn a frame without it.
    // An answer's work waits for the frame without the dialog.
    readonly property bool answerPending: answerGate.waiting
    function answer(action) {
        if (!answerGate.take(action))
            return false
        close()
        return true
    }
    AnswerGate {
        id: answerGate
        window: dlg.parent ? dlg.parent.Window.window : null
    }
    onAboutToShow: answerGate.reset()

    Overlay.modal: Rectangle { color: "#99000000" }
    Overlay.modeless: Rectangle { color: "transparent" }
}
