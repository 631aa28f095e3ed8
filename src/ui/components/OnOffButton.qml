import QtQuick

// The small "on"/"off" toggle of the effect headers; the host flips the effect.
Rectangle {
    id: btn
    property bool on: false
    // Named so that none reads as a signal handler ("on" + a capital).
    property color fillOn: Qt.rgba(0.2, 0.5, 1.0, 0.4)
    property color borderOn: "#3498db"
    property color textOn: "#5dade2"
    property string labelOn: "on"
    property string labelOff: "off"
    signal clicked()
    implicitWidth: 48
    implicitHeight: 26
    radius: 4
    color: on ? fillOn : Qt.rgba(1, 1, 1, 0.08)
    border.color: on ? borderOn : "#3c4146"
    Text {
        anchors.centerIn: parent
        text: btn.on ? btn.labelOn : btn.labelOff
        color: btn.on ? btn.textOn : "#95a5a6"
        font.pixelSize: 11
        font.bold: true
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: btn.clicked()
    }
}
