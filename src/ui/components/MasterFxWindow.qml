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
        anchors.fill: parent
        anchors.margins: win.margins
    }
}
