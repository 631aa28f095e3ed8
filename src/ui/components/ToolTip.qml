import QtQuick
import QtQuick.Controls

// Tooltips declared as objects get the dark, bordered look; attached tooltips
// keep the style's own.
ToolTip {
    id: tip
    margins: 12
    padding: 6
    horizontalPadding: 10
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent | Popup.CloseOnReleaseOutsideParent
    contentItem: Text {
        text: tip.text
        color: "#ecf0f1"
        wrapMode: Text.Wrap
        font: tip.font
    }
    background: Rectangle {
        color: "#1a1d21"
        border.width: 1
        border.color: "#3c4146"
        radius: 4
    }
}
