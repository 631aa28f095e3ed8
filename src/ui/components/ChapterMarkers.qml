import QtQuick

// The chapter overlay over the lanes: one marker line per chapter. It takes
// no pointer input itself, so clicks reach the lanes underneath.
Item {
    id: overlay
    required property var appRoot
    required property var chapterModel
    clip: true

    Repeater {
        model: overlay.chapterModel
        delegate: Rectangle {
            required property var model
            x: overlay.appRoot.secToViewX(model.startSec || 0)
            width: 2
            height: overlay.height
            color: "#f39c12"
        }
    }
}
