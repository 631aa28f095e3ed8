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

    // The editor state the clip areas are given, with the selection kept
    // simpler than the editor's and the calls the clips make recorded.
    EditorState {
        id: editor
        clipAreaWidth: root.width - clipAreaLeftPx - 6

        function handleWheel(wheel, viewX) { root.wheelCalls = root.wheelCalls.concat([viewX]); wheel.accepted = true }
        function restartMenuBlockTimer() { ++root.menuBlockRestarts }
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
    }
    property alias editor: editor

    property alias timelineZoom: editor.timelineZoom
    property alias timelineScrollX: editor.timelineScrollX
    property alias timelineDisplayDuration: editor.timelineDisplayDuration
    property alias isUserInteracting: editor.isUserInteracting
    property alias clipAreaLeftPx: editor.clipAreaLeftPx
    property alias _clipAreaWidth: editor.clipAreaWidth
    property alias secPerPixel: editor.secPerPixel
    property alias blockContextMenu: editor.blockContextMenu
    property int menuBlockRestarts: 0
    property alias dynamicNormTargetLufs: editor.dynamicNormTargetLufs
    property alias rippleEdit: editor.rippleEdit
    property var wheelCalls: []

    property alias selStart: editor.selStart
    property alias selEnd: editor.selEnd
    property alias hasSelection: editor.hasSelection
    property alias selectedClips: editor.selectedClips
    property alias selectedTrack: editor.selectedTrack
    property alias selectedTracks: editor.selectedTracks
    property alias trackRegions: editor.trackRegions
    property alias lastSelection: editor.lastSelection
    property alias timelineView: timelineView

    function viewXToSec(vx) { return editor.viewXToSec(vx) }
    function secToViewX(s) { return editor.secToViewX(s) }
    function handleWheel(wheel, viewX) { editor.handleWheel(wheel, viewX) }
    function restartMenuBlockTimer() { editor.restartMenuBlockTimer() }
    function setSelection(s, e) { editor.setSelection(s, e) }
    function clearSelection() { editor.clearSelection() }
    function setTrackRegion(t, s, e) { editor.setTrackRegion(t, s, e) }
    function isClipSelected(t, c) { return editor.isClipSelected(t, c) }
    function selectClip(t, c, additive) { editor.selectClip(t, c, additive) }
    function selectTrack(t, additive) { editor.selectTrack(t, additive) }
    function forceSelectTrack(t) { editor.forceSelectTrack(t) }
    function clearClipSelection() { editor.clearClipSelection() }
    function clearTrackSelection() { editor.clearTrackSelection() }
    function deleteSelected() { editor.deleteSelected() }
    function deleteSelectedRegion() { editor.deleteSelectedRegion() }
    function splitAtPlayhead() { editor.splitAtPlayhead() }

    LaneHost {
        id: timelineView
        anchors.fill: parent
        laneList: laneList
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
                            appRoot: editor
                            laneHost: timelineView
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
