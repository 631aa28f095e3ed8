import QtQuick

// The horizontal scroll bar under the lanes; its track has the clip areas' edges.
Item {
    id: bar
    required property EditorState appRoot
    readonly property real trackLeft: appRoot.clipAreaLeftPx
    readonly property real trackWidth: Math.max(0, width - trackLeft - 6)
    readonly property real viewport: Math.max(1, width - appRoot.clipAreaLeftPx - 6)
    readonly property real scrollRange: Math.max(0, viewport * appRoot.timelineZoom - viewport)
    readonly property real thumbWidth: Math.max(24, trackWidth / Math.max(1e-9, appRoot.timelineZoom))
    readonly property real freeWidth: Math.max(0, trackWidth - thumbWidth)
    readonly property real thumbX: freeWidth > 0 && scrollRange > 0
                                   ? Math.max(0, Math.min(freeWidth, appRoot.timelineScrollX / scrollRange * freeWidth))
                                   : 0
    readonly property alias thumb: thumbRect
    readonly property alias mouseArea: barMouse

    height: 14

    // The scroll for a thumb at x within the track.
    function scrollForThumbX(x) {
        if (freeWidth <= 0)
            return 0
        return Math.max(0, Math.min(freeWidth, x)) / freeWidth * scrollRange
    }

    Rectangle {
        id: thumbRect
        x: bar.trackLeft + bar.thumbX
        y: 3
        width: bar.thumbWidth
        height: bar.height - 6
        radius: height / 2
        color: Qt.rgba(1, 1, 1, barMouse.pressed ? 0.38 : (barMouse.overThumb ? 0.28 : 0.18))
    }

    MouseArea {
        id: barMouse
        x: bar.trackLeft
        width: bar.trackWidth
        height: bar.height
        hoverEnabled: true
        preventStealing: true
        property real grabOffset: 0
        readonly property bool overThumb: containsMouse && mouseX >= bar.thumbX && mouseX <= bar.thumbX + bar.thumbWidth

        onPressed: (mouse) => {
            if (mouse.x >= bar.thumbX && mouse.x <= bar.thumbX + bar.thumbWidth) {
                grabOffset = mouse.x - bar.thumbX
            } else {
                // The thumb jumps so that its centre is under the pointer.
                grabOffset = bar.thumbWidth / 2
                bar.appRoot.timelineScrollX = bar.scrollForThumbX(mouse.x - grabOffset)
            }
        }
        onPositionChanged: (mouse) => {
            if (pressed)
                bar.appRoot.timelineScrollX = bar.scrollForThumbX(mouse.x - grabOffset)
        }
    }
}
