import QtQuick
import MorvServices

// One lane of the timeline: colour stripe, controls panel, header-width
// divider, level meter and the clip area, with a handle for its height.
Item {
    id: lane
    property EditorState appRoot
    // The lane list this lane is in, or null for a lane on its own.
    property LaneHost laneHost: null
    property int trackIndex: -1
    property string trackName: ""
    property color trackColor: "#3498db"
    property bool isMuted: false
    property bool isSolo: false
    property bool isArmed: false
    property string inputDeviceId: ""
    property string inputDeviceName: ""
    property int inputMode: 0
    property int inputChannelIndex: 0
    property real gain: 1.0
    property real pan: 0.0
    property real duration: 0
    property bool hasAudio: false
    property color accentColor: "#e74c3c"
    property color panelColor: "#34383d"
    property color textColor: "#ecf0f1"
    property color subtextColor: "#95a5a6"
    property color dividerColor: "#3c4146"
    property var devicesModel: PipeWireManager
    property Item dragOverlayItem: null

    readonly property int minTrackHeight: 210
    readonly property int maxTrackHeight: 500
    property real trackHeight: 210
    readonly property bool isTrackSelected: appRoot && appRoot.selectedTracks
                                            ? appRoot.selectedTracks.indexOf(trackIndex) >= 0 : false
    readonly property real clipAreaWidth: clipArea.width
    property int contextClipIndex: -1
    readonly property Item nameFieldItem: header.nameField
    readonly property alias header: header
    readonly property alias clipArea: clipArea
    readonly property alias dividerArea: dividerMouse
    readonly property alias heightHandle: heightMouse
    readonly property alias meter: meter
    readonly property alias backgroundArea: backgroundMouse
    readonly property real stripeWidth: stripe.width
    readonly property real snapPx: 15

    signal requestArmToggle()
    signal requestMuteToggle()
    signal requestSoloToggle()
    signal requestDelete()
    signal requestClearAudio()
    signal requestNameChange(string newName)
    signal requestGainChange(real value)
    signal requestPanChange(real value)
    signal requestDeviceChange(string devId, string devName)
    signal requestChannelChange(int mode, int channelIndex)

    height: trackHeight
    Behavior on height { NumberAnimation { duration: 30; easing.type: Easing.OutQuad } }

    // Seconds for an x in lane coordinates, on the inner timeline.
    function secondsAtLaneX(x) {
        const app = appRoot
        const inner = clipArea.width * app.timelineZoom
        if (!(inner > 0))
            return 0
        const f = Math.max(0, Math.min(1, (x - app.clipAreaLeftPx + app.timelineScrollX) / inner))
        return f * app.timelineDisplayDuration
    }

    function readLevels() {
        meter.levelLeft = TrackModel.getTrackLevelLeft(trackIndex)
        meter.levelRight = TrackModel.getTrackLevelRight(trackIndex)
    }

    Connections {
        target: TrackModel
        function onTrackLevelsChanged() { lane.readLevels() }
    }
    onTrackIndexChanged: readLevels()
    Component.onCompleted: {
        readLevels()
        // The clip area takes the lane it draws for.
        if (clipArea.hasOwnProperty("lane"))
            clipArea.lane = lane
    }

    Rectangle {
        id: background
        anchors.fill: parent
        radius: 4
        color: lane.isTrackSelected
               ? Qt.tint(Qt.lighter(lane.panelColor, 1.28), Qt.rgba(lane.trackColor.r, lane.trackColor.g, lane.trackColor.b, 0.12))
               : lane.panelColor
        border.width: lane.isTrackSelected ? 2 : 0
        border.color: Qt.rgba(lane.trackColor.r, lane.trackColor.g, lane.trackColor.b, 0.85)
    }

    // Whatever no control takes: select the track, then seek.
    MouseArea {
        id: backgroundMouse
        anchors.fill: parent
        onClicked: (mouse) => {
            const app = lane.appRoot
            app.selectTrack(lane.trackIndex, (mouse.modifiers & (Qt.ControlModifier | Qt.ShiftModifier)) !== 0)
            const s = lane.secondsAtLaneX(mouse.x)
            AudioEngine.seekTime(TrackModel.findNearestClipEdge(s, lane.snapPx * app.secPerPixel))
        }
        onDoubleClicked: AudioEngine.play()
    }

    Rectangle {
        visible: lane.isArmed
        anchors.left: parent.left
        anchors.right: parent.right
        height: 2
        color: lane.accentColor
        z: 2
    }

    Rectangle {
        id: stripe
        width: lane.isTrackSelected ? 8 : 5
        height: parent.height
        radius: 2
        color: lane.trackColor
        Behavior on width { NumberAnimation { duration: 120 } }
        Rectangle {
            visible: lane.isTrackSelected
            anchors.right: parent.right
            anchors.rightMargin: 2
            anchors.verticalCenter: parent.verticalCenter
            width: 2
            height: parent.height - 8
            color: Qt.rgba(1, 1, 1, 0.85)
        }
    }

    TrackHeader {
        id: header
        lane: lane
        x: stripe.width
        width: Math.max(0, lane.appRoot.clipAreaLeftPx - (stripe.width + 21))
        height: parent.height
    }

    Rectangle {
        id: divider
        x: header.x + header.width
        width: 4
        height: parent.height
        color: dividerMouse.containsMouse || dividerMouse.pressed ? lane.accentColor : "#1a1d21"
        MouseArea {
            id: dividerMouse
            anchors.fill: parent
            anchors.leftMargin: -2
            anchors.rightMargin: -2
            hoverEnabled: true
            preventStealing: true
            cursorShape: Qt.SplitHCursor
            property real pressX: 0
            property real pressWidth: 0
            onPressed: (mouse) => {
                pressX = mapToItem(null, mouse.x, mouse.y).x
                pressWidth = lane.appRoot.clipAreaLeftPx
            }
            onPositionChanged: (mouse) => {
                if (!pressed)
                    return
                const app = lane.appRoot
                const dx = mapToItem(null, mouse.x, mouse.y).x - pressX
                app.clipAreaLeftPx = Math.round(Math.max(app.minPanelWidth, Math.min(app.maxPanelWidth, pressWidth + dx)))
            }
        }
    }

    TrackLevelMeter {
        id: meter
        x: divider.x + divider.width + 3
        y: 6
        width: 14
        height: Math.max(0, parent.height - 12)
    }

    ClipArea {
        id: clipArea
        appRoot: lane.appRoot
        laneHost: lane.laneHost
        x: lane.appRoot.clipAreaLeftPx
        y: 6
        width: Math.max(0, lane.width - x - 6)
        height: Math.max(0, lane.height - 12)
    }

    // The lane's height, along its bottom edge, above everything else.
    MouseArea {
        id: heightMouse
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 5
        z: 10
        preventStealing: true
        cursorShape: Qt.SizeVerCursor
        property real pressY: 0
        property real pressHeight: 0
        onPressed: (mouse) => {
            pressY = mapToItem(null, mouse.x, mouse.y).y
            pressHeight = lane.trackHeight
        }
        onPositionChanged: (mouse) => {
            if (!pressed)
                return
            const dy = mapToItem(null, mouse.x, mouse.y).y - pressY
            lane.trackHeight = Math.max(lane.minTrackHeight, Math.min(lane.maxTrackHeight, pressHeight + dy))
        }
    }
}
