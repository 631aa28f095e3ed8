import QtQuick
import "qrc:/src/ui/components"
import MorvServices

// A small stand-in for the main window around the timeline: the shared time
// mapping and selection the lanes and the ruler use, with the calls they make
// recorded for the tests.
Window {
    id: root
    width: 1200
    height: 720
    visible: true
    color: "#1a1d21"

    readonly property color accent: "#e74c3c"
    readonly property color panelBg2: "#34383d"
    readonly property color textPri: "#ecf0f1"
    readonly property color textSec: "#95a5a6"
    readonly property color divider: "#3c4146"
    readonly property string monoFont: FixedFontFamily

    property real timelineZoom: 1.0
    property real timelineScrollX: 0
    property bool isUserInteracting: false
    property int clipAreaLeftPx: 340
    readonly property int minPanelWidth: 200
    readonly property int maxPanelWidth: 500
    property real timelineDisplayDuration: 60
    readonly property real _clipAreaWidth: timelineView.clipAreaWidth
    readonly property real secPerPixel: _clipAreaWidth > 0 && timelineZoom > 0
                                        ? timelineDisplayDuration / (_clipAreaWidth * timelineZoom) : 0
    property bool blockContextMenu: false

    function viewXToSec(viewX) { return secPerPixel > 0 ? (viewX + timelineScrollX) * secPerPixel : 0 }
    function secToViewX(sec) { return secPerPixel > 0 ? sec / secPerPixel - timelineScrollX : 0 }

    property real selStart: 0
    property real selEnd: 0
    readonly property bool hasSelection: selEnd > selStart
    property var selectedClips: []
    property int selectedTrack: -1
    property var selectedTracks: []
    property var loopRegion: null

    function setSelection(s, e) {
        const a = Math.min(s, e), b = Math.max(s, e)
        selStart = Math.max(0, a)
        selEnd = Math.max(selStart, b)
        if (selEnd > selStart) {
            selectedClips = []
            loopRegion = [selStart, selEnd]
            AudioEngine.setLoopRegion(selStart, selEnd)
        } else {
            loopRegion = null
            AudioEngine.clearLoopRegion()
        }
    }
    function clearSelection() {
        selStart = 0
        selEnd = 0
        loopRegion = null
        AudioEngine.clearLoopRegion()
    }
    function clearClipSelection() { selectedClips = [] }
    function clearTrackSelection() {
        selectedTrack = -1
        selectedTracks = []
    }
    function isClipSelected(track, clip) { return false }
    function selectTrack(track, additive) {
        if (additive) {
            if (selectedTracks.indexOf(track) >= 0) {
                selectedTracks = selectedTracks.filter(t => t !== track)
                selectedTrack = selectedTracks.length > 0 ? selectedTracks[selectedTracks.length - 1] : -1
            } else {
                selectedTracks = selectedTracks.concat([track])
                selectedTrack = track
            }
        } else {
            selectedTracks = [track]
            selectedTrack = track
        }
        selectedClips = []
    }
    function forceSelectTrack(track) {
        selectedTracks = [track]
        selectedTrack = track
    }
    function findTrackNameField(track) {
        const lane = timelineView.laneAt(track)
        return lane ? lane.nameFieldItem : null
    }
    function handleWheel(wheel, mouseViewX) { wheel.accepted = false }

    property var lastFxRequest: null
    property int chapterEditorOpened: 0
    function openTrackFx(track, name) { lastFxRequest = { track: track, name: name } }
    function openChapterEditor() { ++chapterEditorOpened }

    property var confirmDeleteDialog: QtObject {
        property var asked: []
        function askDelete(indices) { asked = asked.concat([indices]) }
    }

    TimelineView {
        id: timelineView
        objectName: "timelineView"
        anchors.fill: parent
        appRoot: root
    }
    property alias timelineView: timelineView
}
