import QtQuick

// A small rotary knob for the lane header: an upward drag of 150 px covers the
// whole range, a double-click returns to the default. Every change while
// dragging is reported through moved(value).
Item {
    id: knob
    property real from: 0.0
    property real to: 1.0
    property real value: 0.0
    property real defaultValue: 0.0
    property color dotColor: "#e74c3c"
    readonly property real dragSpanPx: 150
    // What the knob shows: the live value while dragged, else the bound one.
    readonly property real liveValue: knobMouse.dragging ? knobMouse.liveValue : value
    readonly property alias mouseArea: knobMouse
    signal moved(real value)

    implicitWidth: 32
    implicitHeight: 32

    function clampValue(v) {
        return Math.max(Math.min(from, to), Math.min(Math.max(from, to), v))
    }

    Rectangle {
        id: body
        anchors.centerIn: parent
        width: Math.min(knob.width, knob.height)
        height: width
        radius: width / 2
        color: "#2b2f34"
        border.width: 1
        border.color: "#1a1d21"
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#4a4f55" }
            GradientStop { position: 1.0; color: "#25282c" }
        }

        // The pointer dot: -135° at the start of the range, +135° at its end.
        Item {
            anchors.fill: parent
            rotation: knob.to === knob.from ? 0 : -135 + 270 * (knob.liveValue - knob.from) / (knob.to - knob.from)
            Rectangle {
                width: 5
                height: 5
                radius: 2.5
                color: knob.dotColor
                x: (parent.width - width) / 2
                y: 3
            }
        }
    }

    MouseArea {
        id: knobMouse
        anchors.fill: parent
        preventStealing: true
        cursorShape: Qt.SizeVerCursor
        property bool dragging: false
        property real pressY: 0
        property real pressValue: 0
        property real liveValue: 0

        onPressed: (mouse) => {
            pressY = mouse.y
            pressValue = knob.value
            liveValue = knob.value
            dragging = true
        }
        onPositionChanged: (mouse) => {
            if (!dragging)
                return
            const v = knob.clampValue(pressValue + (pressY - mouse.y) / knob.dragSpanPx * (knob.to - knob.from))
            if (v !== liveValue) {
                liveValue = v
                knob.moved(v)
            }
        }
        onReleased: dragging = false
        onCanceled: dragging = false
        onDoubleClicked: {
            dragging = false
            knob.moved(knob.defaultValue)
        }
    }
}
