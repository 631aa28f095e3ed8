import QtQuick

// One asking of a question, as a test watches it: the frames a window lays
// out, how many it had laid out when the question closed, and, at the first
// sign of the work an answer started (the test calls workBegins()), whether
// the question was still up and how many frames the window had laid out
// without it by then. Made with the question already asked.
QtObject {
    id: watch
    // The dialog or window that asks.
    property var question: null
    // The window that draws the question; null for a question that is a
    // window of its own, which is off the screen once hidden.
    property var frameWindow: null
    // The TestCase whose mouse clicks the second answer.
    property var testCase: null

    property int frames: 0
    property int closedAt: -1
    // { visible, frames }, frames -1 when the question had not closed.
    property var first: null

    function workBegins() {
        if (first === null)
            first = { visible: question.visible, frames: closedAt < 0 ? -1 : frames - closedAt }
    }

    // A second answer, `ms` after it is asked for: a click where `button`
    // is drawn now, and its clicked() itself, which stands for a click the
    // button took before its question's close reached the screen. `then`
    // runs right after.
    function answerAgainLater(button, ms, then) {
        let root = button
        while (root.parent)
            root = root.parent
        const spot = button.mapToItem(root, button.width / 2, button.height / 2)
        const timer = Qt.createQmlObject("import QtQuick; Timer { interval: " + ms + " }", watch)
        timer.triggered.connect(() => {
            testCase.mouseClick(root, spot.x, spot.y)
            button.clicked()
            if (then)
                then()
            timer.destroy()
        })
        timer.start()
    }

    property Connections _frames: Connections {
        target: watch.frameWindow
        function onAfterAnimating() { ++watch.frames }
    }
    property Connections _shown: Connections {
        target: watch.question
        function onVisibleChanged() {
            if (!watch.question.visible && watch.closedAt < 0)
                watch.closedAt = watch.frames
        }
    }
}
