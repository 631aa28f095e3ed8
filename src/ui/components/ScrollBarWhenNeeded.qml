import QtQuick
import QtQuick.Controls

// A scroll bar that stays in sight whenever its view holds more than it
// shows. The style's own fades out until the view is scrolled, and its handle
// takes a colour of the dark palette that hardly shows on the dark panels, so
// a list cut off at its last visible row did not look scrollable.
ScrollBar {
    id: bar
    policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    contentItem: Rectangle {
        implicitWidth: 8
        implicitHeight: 8
        radius: 4
        color: bar.pressed ? "#a5b1b2" : bar.hovered ? "#7f8c8d" : "#5d6468"
    }
}
