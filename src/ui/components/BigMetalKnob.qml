pragma ComponentBehavior: Bound
import QtQuick

// Large knob that keeps its own value: dragging writes `value` and emits
// `moved`; a double click only reports itself, the host decides what it resets.
// A host that gives `valueText` has it shown above the knob while the pointer
// is over it and while it is dragged: the dots alone do not say where it is.
Item {
    id: knob
    property real value: 0
    property real from: 0
    property real to: 1
    property int size: 110
    property color activeColor: "#aaa"
    property string valueText: ""
    readonly property bool valueShown: valueText !== "" && (mouse.pressed || mouse.containsMouse)
    signal moved(real val)
    signal doubleClicked()

    width: size + 24
    height: size + 24

    readonly property real _norm: to === from ? 0 : Math.max(0, Math.min(1, (value - from) / (to - from)))
    readonly property real _angleDeg: 225 - 270 * _norm

    Repeater {
        model: 11
        Rectangle {
            required property int index
            readonly property real rad: (225 - index * 27) * Math.PI / 180
            readonly property real r: knob.size / 2 + 7
            width: 5; height: 5; radius: 2.5
            color: index / 10 <= knob._norm + 1e-9 ? knob.activeColor : "#444"
            x: knob.width / 2 + Math.cos(rad) * r - width / 2
            y: knob.height / 2 - Math.sin(rad) * r - height / 2
        }
    }

    Rectangle {
        id: body
        anchors.centerIn: parent
        width: knob.size; height: knob.size
        radius: width / 2
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#9a9fa6" }
            GradientStop { position: 0.45; color: "#50555c" }
            GradientStop { position: 1.0; color: "#25282c" }
        }
        border.color: "#15171a"

        Rectangle {
            anchors.centerIn: parent
            width: parent.width * 0.78; height: width
            radius: width / 2
            color: "#373b41"
            border.color: "#60656d"
        }
        Rectangle {
            readonly property real r: knob.size * 0.30
            readonly property real rad: knob._angleDeg * Math.PI / 180
            width: 4; height: knob.size * 0.18
            radius: 2
            color: knob.activeColor
            x: body.width / 2 + Math.cos(rad) * r - width / 2
            y: body.height / 2 - Math.sin(rad) * r - height / 2
            rotation: 90 - knob._angleDeg
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: body
        hoverEnabled: true
        property real pressY: 0
        property real pressValue: 0
        onPressed: (ev) => { pressY = ev.y; pressValue = knob.value }
        onPositionChanged: (ev) => {
            if (!pressed)
                return
            const lo = Math.min(knob.from, knob.to), hi = Math.max(knob.from, knob.to)
            const v = Math.max(lo, Math.min(hi, pressValue + (pressY - ev.y) * (knob.to - knob.from) / 150))
            if (v !== knob.value) {
                knob.value = v
                knob.moved(v)
            }
        }
        onDoubleClicked: knob.doubleClicked()
    }

    Rectangle {
        objectName: "knobValueReadout"
        visible: knob.valueShown
        z: 10
        anchors.horizontalCenter: parent.horizontalCenter
        y: -4
        width: readout.implicitWidth + 14
        height: readout.implicitHeight + 6
        radius: 4
        color: "#1a1d21"
        border.color: "#3c4146"
        Text {
            id: readout
            objectName: "knobValueText"
            anchors.centerIn: parent
            text: knob.valueText
            color: "#ecf0f1"
            font.pixelSize: 11
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
