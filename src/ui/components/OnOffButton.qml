import QtQuick

// The small "on"/"off" toggle of the effect headers; the host flips the effect.
Rectangle {
    id: btn
    property bool on: false
    property color onFill: Qt.rgba(0.2, 0.5, 1.0, 0.4)
    property color onBorder: "#3498db"
    property color onText: "#5dade2"
    property string onLabel: "on"
    property string offLabel: "off"
    signal clicked()
    implicitWidth: 48
    implicitHeight: 26
    radius: 4
    color: on ? onFill : Qt.rgba(1, 1, 1, 0.08)
    border.color: on ? onBorder : "#3c4146"
    Text {
        anchors.centerIn: parent
        text: btn.on ? btn.onLabel : btn.offLabel
        color: btn.on ? btn.onText : "#95a5a6"
        font.pixelSize: 11
        font.bold: true
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: btn.clicked()
    }
}
