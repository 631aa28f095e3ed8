import QtQuick
import "qrc:/src/ui/components"
import MorvServices

// A stand-in for the main window around real clip areas: the timeline state,
// the selection functions the clips call, and one plain lane per track.
Window {
    id: root
    width: 946
    height: 700
    visible: true
    color: "#1a1d21"

    readonly property color panelBg2: "#34383d"
    readonly property string monoFont: "monospace"
    property real timelineZoom: 1.0
    property real timelineScrollX: 0
    property real timelineDisplayDuration: 60
    property bool isUserInteracting: false
    property int clipAreaLeftPx: 340
    readonly property real _clipAreaWidth: width - clipAreaLeftPx - 6
    readonly property real secPerPixel: _clipAreaWidth > 0 && timelineZoom > 0
                                        ? timelineDisplayDuration / (_clipAreaWidth * timelineZoom) : 0
    property bool blockContextMenu: false
    property int menuBlockRestarts: 0
    property real dynamicNormTargetLufs: -16.0
    property bool rippleEdit: false
    property var wheelCalls: []

    property real selStart: 0
    property real selEnd: 0
    readonly property bool hasSelection: selEnd > selStart
    property var selectedClips: []
    property int selectedTrack: -1
    property var selectedTracks: []
    property var trackRegions: ({})
    property string lastSelection: "none"
    property alias timelineView: timelineView

    function viewXToSec(vx) { return secPerPixel > 0 ? (vx + timelineScrollX) * secPerPixel : 0 }
    function secToViewX(s) { return secPerPixel > 0 ? s / secPerPixel - timelineScrollX : 0 }
    function handleWheel(wheel, viewX) { wheelCalls = wheelCalls.concat([viewX]); wheel.accepted = true }
    function restartMenuBlockTimer() { ++menuBlockRestarts }
    function setSelection(s, e) {
        const a = Math.max(0, Math.min(s, e)), b = Math.max(a, Math.max(s, e))
        selStart = a
        selEnd = b
        if (b > a) {
            lastSelection = "region"
            selectedClips = []
            trackRegions = ({})
        }
    }
    function clearSelection() { selStart = 0; selEnd = 0; if (lastSelection === "region") lastSelection = "none" }
    function setTrackRegion(t, s, e) {
        const a = Math.max(0, Math.min(s, e)), b = Math.max(a, Math.max(s, e))
        const m = Object.assign({}, trackRegions)
        if (b > a) {
            m[t] = { start: a, end: b }
            lastSelection = "trackRegions"
            selStart = 0
            selEnd = 0
            selectedClips = []
        } else {
            delete m[t]
        }
        trackRegions = m
    }
    function isClipSelected(t, c) { return selectedClips.some(x => x.track === t && x.clip === c) }
    function selectClip(t, c, additive) {
        let l
        if (additive)
            l = isClipSelected(t, c) ? selectedClips.filter(x => !(x.track === t && x.clip === c))
                                     : selectedClips.concat([{ track: t, clip: c }])
        else
            l = [{ track: t, clip: c }]
        selectedClips = l
        if (l.length > 0) {
            lastSelection = "clips"
            selectedTrack = t
            const ts = []
            for (const x of l) if (ts.indexOf(x.track) < 0) ts.push(x.track)
            selectedTracks = ts
            selStart = 0
            selEnd = 0
            trackRegions = ({})
        } else {
            lastSelection = "none"
            selectedTrack = -1
            selectedTracks = []
        }
    }
    function selectTrack(t, additive) { selectedTracks = [t]; selectedTrack = t; clearClipSelection() }
    function forceSelectTrack(t) { selectedTracks = [t]; selectedTrack = t }
    function clearClipSelection() { selectedClips = []; if (lastSelection === "clips") lastSelection = "none" }
    function clearTrackSelection() { selectedTrack = -1; selectedTracks = [] }
    function deleteSelected() {
        if (lastSelection === "clips" && selectedClips.length > 0) {
            UndoManager.deleteMultipleClips(selectedClips, rippleEdit)
            selectedClips = []
            lastSelection = "none"
        }
    }
    function deleteSelectedRegion() { UndoManager.deleteRegion(selStart, selEnd, rippleEdit, selectedTracks); clearSelection() }
    function splitAtPlayhead() { UndoManager.splitAt(AudioEngine.currentTime, -1) }

    Item {
        id: timelineView
        anchors.fill: parent
        property alias laneList: laneList
        function laneAt(i) { return i >= 0 && i < lanes.count ? lanes.itemAt(i) : null }

        Flickable {
            id: laneList
            anchors.fill: parent
            contentHeight: column.height
            interactive: false
            Column {
                id: column
                width: laneList.width
                spacing: 4
                Repeater {
                    id: lanes
                    model: TrackModel.count
                    delegate: Item {
                        id: lane
                        width: column.width
                        height: trackHeight
                        readonly property int trackIndex: index
                        readonly property color trackColor: ["#3498db", "#2ecc71", "#9b59b6"][index % 3]
                        readonly property bool isTrackSelected: root.selectedTracks.indexOf(index) >= 0
                        property bool isMuted: false
                        property bool isArmed: false
                        property bool hasAudio: true
                        property string trackName: "Pista " + (index + 1)
                        property real gain: 1.0
                        property real duration: 0
                        property int contextClipIndex: -1
                        property real trackHeight: 210
                        readonly property var dragOverlayItem: overlay
                        property alias clipArea: clipArea
                        function requestClearAudio() { UndoManager.clearAudio(index) }
                        Rectangle { anchors.fill: parent; color: "#2a2d31" }
                        ClipArea {
                            id: clipArea
                            appRoot: root
                            lane: lane
                            x: root.clipAreaLeftPx
                            y: 6
                            width: lane.width - root.clipAreaLeftPx - 6
                            height: lane.height - 12
                        }
                    }
                }
            }
        }
        Item {
            id: overlay
            x: root.clipAreaLeftPx
            width: parent.width - x
            height: parent.height
            clip: true
            z: 10
        }
    }
}
