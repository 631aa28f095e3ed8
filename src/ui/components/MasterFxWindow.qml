import QtQuick

// A separate top-level window for one master effect. It lives as long as the
// main window; closing it only hides it, and it keeps its state meanwhile.
Window {
    id: win
    default property alias content: body.data
    property int margins: 16
    color: "#22252a"
    flags: Qt.Window
    visible: false

    function open() {
        show()
        raise()
        requestActivate()
    }

    Item {
        id: body
        // Sized from the window itself: a window declared inside an item
        // does not always lay out its content item's children by anchors.
        x: win.margins
        y: win.margins
        width: win.width - 2 * win.margins
        height: win.height - 2 * win.margins
    }
}
