import QtQuick
import QtQuick.Controls
import "WindowPlacement.js" as Placement

// A separate top-level window for one master effect. Made when first asked
// for, it then lives as long as the main window; closing it only hides it,
// and it keeps its state meanwhile.
Window {
    id: win
    property bool _placed: false
    default property alias content: body.data
    property int margins: 16
    // A close button of the window's own, under its panel: a desktop without
    // a window manager draws no title bar to close it from. Windows whose
    // panel has one already leave it out.
    property bool closeBar: true
    readonly property int closeBarHeight: closeBar ? 40 : 0
    color: "#22252a"
    flags: Qt.Window
    visible: false

    palette.window: "#22252a"
    palette.windowText: "#ecf0f1"
    palette.text: "#ecf0f1"
    palette.base: "#2a2d32"
    palette.button: "#34383d"
    palette.buttonText: "#ecf0f1"
    palette.highlight: "#e74c3c"
    palette.highlightedText: "#ffffff"
    palette.toolTipBase: "#1a1d21"
    palette.toolTipText: "#ecf0f1"
    palette.disabled.windowText: "#6c7479"
    palette.disabled.text: "#6c7479"
    palette.disabled.buttonText: "#6c7479"

    // The sizes given for each window are its panel's; the bar comes on top.
    Component.onCompleted: if (closeBar) height += closeBarHeight

    function open() {
        Placement.placeOnce(win, true)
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
        height: win.height - 2 * win.margins - win.closeBarHeight
    }

    Button {
        objectName: "windowCloseButton"
        visible: win.closeBar
        text: qsTr("Cerrar")
        width: Math.max(88, implicitWidth)
        height: 28
        x: win.width - width - 10
        y: win.height - height - 8
        onClicked: win.close()
    }
}
