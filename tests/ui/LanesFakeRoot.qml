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

    // The editor state the views are given, with the selection kept simpler
    // than the editor's and the window's answers recorded.
    EditorState {
        id: editor
        clipAreaWidth: timelineView.clipAreaWidth

        function setSelection(s, e) {
            const a = Math.min(s, e), b = Math.max(s, e)
            selStart = Math.max(0, a)
            selEnd = Math.max(selStart, b)
            if (selEnd > selStart) {
                selectedClips = []
                root.loopRegion = [selStart, selEnd]
                AudioEngine.setLoopRegion(selStart, selEnd)
            } else {
                root.loopRegion = null
                AudioEngine.clearLoopRegion()
            }
        }
        function clearSelection() {
            selStart = 0
            selEnd = 0
            root.loopRegion = null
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
        function handleWheel(wheel, mouseViewX) { wheel.accepted = false }
        // A closing menu blocks nothing here.
        function restartMenuBlockTimer() {}

        onTrackNameFocusRequested: (track) => {
            const field = root.findTrackNameField(track)
            if (field)
                field.forceActiveFocus()
        }
        onChapterEditorRequested: ++root.chapterEditorOpened
        onTrackDeleteRequested: (tracks) => root.confirmDeleteDialog.askDelete(tracks)
    }
    property alias editor: editor

    property alias timelineZoom: editor.timelineZoom
    property alias timelineScrollX: editor.timelineScrollX
    property alias isUserInteracting: editor.isUserInteracting
    property alias clipAreaLeftPx: editor.clipAreaLeftPx
    property alias minPanelWidth: editor.minPanelWidth
    property alias maxPanelWidth: editor.maxPanelWidth
    property alias timelineDisplayDuration: editor.timelineDisplayDuration
    property alias _clipAreaWidth: editor.clipAreaWidth
    property alias secPerPixel: editor.secPerPixel
    property alias blockContextMenu: editor.blockContextMenu

    function viewXToSec(viewX) { return editor.viewXToSec(viewX) }
    function secToViewX(sec) { return editor.secToViewX(sec) }

    property alias selStart: editor.selStart
    property alias selEnd: editor.selEnd
    property alias hasSelection: editor.hasSelection
    property alias selectedClips: editor.selectedClips
    property alias selectedTrack: editor.selectedTrack
    property alias selectedTracks: editor.selectedTracks
    property var loopRegion: null

    function setSelection(s, e) { editor.setSelection(s, e) }
    function clearSelection() { editor.clearSelection() }
    function clearClipSelection() { editor.clearClipSelection() }
    function clearTrackSelection() { editor.clearTrackSelection() }
    function isClipSelected(track, clip) { return editor.isClipSelected(track, clip) }
    function selectTrack(track, additive) { editor.selectTrack(track, additive) }
    function forceSelectTrack(track) { editor.forceSelectTrack(track) }
    function findTrackNameField(track) {
        const lane = timelineView.laneAt(track)
        return lane ? lane.nameFieldItem : null
    }
    function handleWheel(wheel, mouseViewX) { editor.handleWheel(wheel, mouseViewX) }

    property alias lastFxRequest: editor.lastFxRequest
    property int chapterEditorOpened: 0
    function openTrackFx(track, name) { editor.openTrackFx(track, name) }
    function openChapterEditor() { editor.openChapterEditor() }

    property var confirmDeleteDialog: QtObject {
        property var asked: []
        function askDelete(indices) { asked = asked.concat([indices]) }
    }

    TimelineView {
        id: timelineView
        objectName: "timelineView"
        anchors.fill: parent
        appRoot: editor
    }
    property alias timelineView: timelineView
}
