import QtQuick

// Rotary knob dragged vertically: 150 pixels of travel cover the whole range.
// While the mouse is held, values arriving through `value` are not drawn, so
// a binding to an effect property survives the drag without the knob jumping.
Item {
    id: knob
    property real value: 0
    property real from: -12
    property real to: 12
    property int size: 80
    property string label: ""
    property color dotColor: "red"
    property real defaultValue: (from + to) / 2
    property real _internalValue: value
    readonly property bool dragging: mouse.pressed
    signal moved(real newValue)

    width: size
    height: size + 24

    onValueChanged: if (!mouse.pressed) _internalValue = value

    readonly property real _norm: to === from ? 0 : Math.max(0, Math.min(1, (_internalValue - from) / (to - from)))
    // 225° at `from` to −45° at `to`, counter-clockwise screen angles.
    readonly property real _angleDeg: 225 - 270 * _norm

    function _clamp(v) { return Math.max(Math.min(from, to), Math.min(Math.max(from, to), v)) }

    Rectangle {
        id: body
        width: knob.size; height: knob.size
        radius: width / 2
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#8a8f96" }
            GradientStop { position: 0.5; color: "#4b5057" }
            GradientStop { position: 1.0; color: "#2b2f34" }
        }
        border.color: "#1a1c1f"
        border.width: 1

        Rectangle {
            anchors.centerIn: parent
            width: parent.width * 0.72; height: width
            radius: width / 2
            color: "#3a3e44"
            border.color: "#5c6169"
        }

        // Indicator line from the centre towards the current angle.
        Rectangle {
            readonly property real r: knob.size * 0.36
            readonly property real rad: knob._angleDeg * Math.PI / 180
            width: 3; height: knob.size * 0.22
            radius: 1.5
            color: "#eeeeee"
            x: body.width / 2 + Math.cos(rad) * (r - height / 2) - width / 2
            y: body.height / 2 - Math.sin(rad) * (r - height / 2) - height / 2
            rotation: 90 - knob._angleDeg
        }

        // Dot with a glow above the knob.
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: -2
            width: 6; height: 6; radius: 3
            color: knob.dotColor
            Rectangle {
                anchors.centerIn: parent
                width: 12; height: 12; radius: 6
                color: knob.dotColor
                opacity: 0.25
            }
        }

        Rectangle {
            id: flash
            anchors.fill: parent
            radius: width / 2
            color: "white"
            opacity: 0
            NumberAnimation {
                id: flashAnim
                target: flash
                property: "opacity"
                running: false
                from: 0.35; to: 0
                duration: 350
                easing.type: Easing.OutCubic
            }
        }
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        y: knob.size + 6
        text: knob.label
        font.pixelSize: 11
        font.bold: true
        color: "#888888"
    }

    MouseArea {
        id: mouse
        anchors.fill: body
        property real pressY: 0
        property real pressValue: 0
        onPressed: (ev) => {
            pressY = ev.y
            pressValue = knob._internalValue
        }
        onPositionChanged: (ev) => {
            if (!pressed)
                return
            const v = knob._clamp(pressValue + (pressY - ev.y) * (knob.to - knob.from) / 150)
            if (v !== knob._internalValue) {
                knob._internalValue = v
                knob.moved(v)
            }
        }
        onReleased: knob._internalValue = Qt.binding(function() { return knob.value })
        onDoubleClicked: {
            knob._internalValue = knob.defaultValue
            knob.moved(knob.defaultValue)
            flashAnim.restart()
            knob._internalValue = Qt.binding(function() { return knob.value })
        }
    }
}
