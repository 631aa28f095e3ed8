import QtQuick

// One answer per asking of a question, and the work that answer starts only
// once the question is off the screen. Work started inside the click that
// answered (a save that waits for the job runner, a modal file dialog, a
// restore) turns the event loop while the question is still drawn, and its
// buttons take clicks meanwhile: a second answer would start a second
// action. The gate takes the first answer, leaves the question to close,
// and runs what the answer asked for once the window has laid out a frame
// without the question (the render thread draws that frame even while the
// work then holds this thread); every further answer is ignored until the
// question is asked again.
QtObject {
    id: gate

    // The window that draws the question, whose next frame must be without
    // it; null for a question that is a window of its own, which is off the
    // screen once hidden.
    property var window: null
    // An answer's work has not begun yet.
    readonly property bool waiting: _action !== null

    // The first answer since the question was last asked has been given.
    property bool _answered: false
    property var _action: null
    property bool _framed: false

    // The question is asked again: its next answer counts. An earlier
    // answer's work that has not begun yet still runs.
    function reset() {
        _answered = false
    }

    // Takes an answer: true for the first since the question was asked, and
    // `action` (a function, or null for an answer that only closes the
    // question) runs once the question is off the screen; false, and
    // nothing runs, for any later one.
    function take(action) {
        if (_answered)
            return false
        _answered = true
        if (typeof action !== "function")
            return true
        if (_action !== null)
            _run() // the earlier answer's work goes first, as it was asked first
        _framed = false
        _action = action
        if (window && window.visible)
            _giveUp.restart()
        else
            Qt.callLater(gate._run)
        return true
    }

    function _run() {
        _giveUp.stop()
        const action = _action
        _action = null
        if (action !== null)
            action()
    }

    // The frame laid out after the question closed has been handed to the
    // renderer once the GUI thread turns again.
    property Connections _frames: Connections {
        target: gate._action !== null && gate.window ? gate.window : null
        function onAfterAnimating() {
            if (gate._framed)
                return
            gate._framed = true
            Qt.callLater(gate._run)
        }
    }

    // A window that draws nothing (minimised, say) lays out no frame; one
    // that draws lays out the next well within this, on a busy machine too.
    property Timer _giveUp: Timer {
        interval: 1000
        onTriggered: gate._run()
    }
}
