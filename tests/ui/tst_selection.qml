import QtQuick
import QtTest
import MorvServices

// The window's selection model, its edit commands and the keyboard
// shortcuts, on real tracks with audio.
TestCase {
    id: tc
    name: "Selection"
    when: windowShown

    property var win: null
    readonly property int rate: 48000

    SignalSpy { id: clipsSpy; target: TrackModel; signalName: "clipsChanged" }

    function importTone(track, seconds, at) {
        const path = TestSupport.tempDir() + "/sel_tone_" + seconds + ".wav"
        if (!TestSupport.fileExists(path))
            verify(TestSupport.writeToneWav(path, seconds, 330, rate, 1, 0.4))
        clipsSpy.clear()
        verify(TrackModel.importAudioFile(track, path, at))
        tryVerify(() => clipsSpy.count > 0, 10000)
    }
    function tracksWithTone(n, seconds, at) {
        for (let i = 0; i < n; ++i) {
            TrackModel.addTrack("")
            importTone(i, seconds, at || 0)
        }
        tryVerify(() => AudioEngine.totalTime > 0)
    }
    function clipCount(track) { return TrackModel.clipsOf(track).length }
    function activate() {
        tryVerify(() => { if (!win.active) win.requestActivate(); return win.active }, 10000)
    }

    function init() {
        AudioEngine.stop()
        AudioEngine.seekTime(0)
        ProjectIO.newProject()
        UndoManager.clear()
        TrackModel.clearClipboard()
        const comp = Qt.createComponent("qrc:/src/ui/main.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        // A backup left by an earlier case would be offered over the window.
        ProjectIO.discardRecovery()
        win = comp.createObject(null)
        verify(win)
        tryCompare(win, "visible", true)
        win.showLibrary = false
        win.rippleEdit = false
    }

    function cleanup() {
        AudioEngine.stop()
        win.destroy()
        win = null
        // The old window and its settings are gone before the next case.
        wait(100)
    }

    // ---- selection functions

    function test_setSelection_data() {
        return [
            { tag: "ordered", s: 2, e: 5, start: 2, end: 5, last: "region" },
            { tag: "reversed", s: 5, e: 2, start: 2, end: 5, last: "region" },
            { tag: "negative start", s: -3, e: 2, start: 0, end: 2, last: "region" },
            { tag: "both negative", s: -3, e: -1, start: 0, end: 0, last: "clips" },
            { tag: "empty", s: 3, e: 3, start: 3, end: 3, last: "clips" },
        ]
    }
    function test_setSelection(data) {
        win.selectClip(0, 0, false)
        win.setSelection(data.s, data.e)
        compare([win.selStart, win.selEnd], [data.start, data.end])
        compare(win.lastSelection, data.last)
        compare(win.hasSelection, data.end > data.start)
        // A region replaces the clip selection and the per-track regions.
        compare(win.selectedClips.length, data.last === "region" ? 0 : 1)
        win.clearSelection()
        compare([win.selStart, win.selEnd], [0, 0])
        compare(win.lastSelection, data.last === "region" ? "none" : data.last)
    }

    function test_trackRegions() {
        win.setSelection(1, 4)
        win.selectClip(2, 0, true)
        win.setTrackRegion(1, 8, 3)
        compare(win.trackRegions[1].start, 3)
        compare(win.trackRegions[1].end, 8)
        verify(win.hasTrackRegions)
        compare(win.lastSelection, "trackRegions")
        verify(!win.hasSelection)
        compare(win.selectedClips.length, 0)
        win.setTrackRegion(2, -1, 2)
        compare(win.trackRegions[2].start, 0)
        win.setTrackRegion(1, 5, 5)
        verify(win.trackRegions[1] === undefined)
        verify(win.hasTrackRegions)
        win.clearTrackRegions()
        verify(!win.hasTrackRegions)
        compare(win.lastSelection, "none")
        // Clearing nothing leaves what was selected last alone.
        win.setSelection(1, 2)
        win.clearTrackRegions()
        compare(win.lastSelection, "region")
    }

    // Each step: [function, args...], then the expected state.
    function test_clipSelection_data() {
        return [
            { tag: "single", steps: [[0, 1, false]], clips: [[0, 1]], active: 0, tracks: [0], last: "clips" },
            { tag: "add other track", steps: [[0, 1, false], [2, 0, true]], clips: [[0, 1], [2, 0]],
              active: 2, tracks: [0, 2], last: "clips" },
            { tag: "replace", steps: [[0, 1, false], [2, 0, true], [1, 3, false]], clips: [[1, 3]],
              active: 1, tracks: [1], last: "clips" },
            { tag: "toggle off one", steps: [[0, 1, false], [0, 2, true], [0, 1, true]], clips: [[0, 2]],
              active: 0, tracks: [0], last: "clips" },
            { tag: "toggle off last", steps: [[0, 1, false], [0, 1, true]], clips: [],
              active: -1, tracks: [], last: "none" },
        ]
    }
    function test_clipSelection(data) {
        win.setSelection(3, 6)
        win.setTrackRegion(0, 1, 2)
        for (const s of data.steps)
            win.selectClip(s[0], s[1], s[2])
        compare(win.selectedClips.map(c => [c.track, c.clip]), data.clips)
        compare(win.selectedTrack, data.active)
        compare(win.selectedTracks, data.tracks)
        compare(win.lastSelection, data.last)
        verify(!win.hasSelection)
        verify(!win.hasTrackRegions)
        for (const c of data.clips)
            verify(win.isClipSelected(c[0], c[1]))
        verify(!win.isClipSelected(5, 5))
    }

    function test_trackSelection_data() {
        return [
            { tag: "single", steps: [[1, false]], tracks: [1], active: 1 },
            { tag: "add", steps: [[1, false], [3, true]], tracks: [1, 3], active: 3 },
            { tag: "remove active", steps: [[1, false], [3, true], [2, true], [2, true]], tracks: [1, 3], active: 3 },
            { tag: "remove other", steps: [[1, false], [3, true], [1, true]], tracks: [3], active: 3 },
            { tag: "remove last", steps: [[1, false], [1, true]], tracks: [], active: -1 },
            { tag: "replace", steps: [[1, false], [3, true], [0, false]], tracks: [0], active: 0 },
        ]
    }
    function test_trackSelection(data) {
        win.selectClip(4, 0, false)
        win.setSelection(1, 2)
        for (const s of data.steps)
            win.selectTrack(s[0], s[1])
        compare(win.selectedTracks, data.tracks)
        compare(win.selectedTrack, data.active)
        compare(win.selectedClips.length, 0)
        // The track selection lives beside a time selection.
        verify(win.hasSelection)
        win.forceSelectTrack(5)
        compare(win.selectedTracks, [5])
        compare(win.selectedTrack, 5)
        verify(win.hasSelection)
        win.clearTrackSelection()
        compare(win.selectedTracks, [])
        compare(win.selectedTrack, -1)
    }

    function test_selectAllTracks() {
        win.selectAllTracks()
        compare(win.selectedTracks, [])
        compare(win.selectedTrack, -1)
        for (let i = 0; i < 3; ++i)
            TrackModel.addTrack("")
        win.setSelection(1, 2)
        win.selectAllTracks()
        compare(win.selectedTracks, [0, 1, 2])
        compare(win.selectedTrack, 0)
        verify(!win.hasSelection)
        compare(win.lastSelection, "none")
    }

    // ---- commands

    // Selection 10–20 s on a 40 s track.
    function test_deleteRegion_data() {
        return [
            { tag: "ripple, playhead after", ripple: true, playhead: 30, expected: 20, length: 30 },
            { tag: "ripple, playhead inside", ripple: true, playhead: 15, expected: 10, length: 30 },
            { tag: "ripple, playhead before", ripple: true, playhead: 5, expected: 5, length: 30 },
            { tag: "no ripple, playhead after", ripple: false, playhead: 30, expected: 30, length: 40 },
            { tag: "no ripple, playhead inside", ripple: false, playhead: 15, expected: 10, length: 40 },
        ]
    }
    function test_deleteRegion(data) {
        tracksWithTone(1, 40)
        win.rippleEdit = data.ripple
        AudioEngine.seekTime(data.playhead)
        win.setSelection(10, 20)
        activate()
        keyClick(Qt.Key_Delete)
        fuzzyCompare(AudioEngine.currentTime, data.expected, 1e-6)
        verify(!win.hasSelection)
        compare(win.lastSelection, "none")
        const clips = TrackModel.clipsOf(0)
        fuzzyCompare(clips[clips.length - 1].endSec, data.length, 1e-3)
        verify(UndoManager.canUndo)
    }

    function test_deleteByWhatWasSelectedLast() {
        tracksWithTone(2, 10)
        UndoManager.splitAt(5, -1)
        compare(clipCount(0), 2)
        win.selectClip(0, 1, false)
        win.selectClip(1, 0, true)
        activate()
        keyClick(Qt.Key_Backspace)
        compare(clipCount(0), 1)
        compare(clipCount(1), 1)
        compare(win.selectedClips.length, 0)
        compare(win.lastSelection, "none")

        win.setTrackRegion(0, 1, 2)
        keyClick(Qt.Key_Delete)
        compare(clipCount(0), 2)
        verify(!win.hasTrackRegions)

        // Only tracks selected: nothing is removed without the confirmation.
        win.selectTrack(1, false)
        win.deleteSelected()
        compare(TrackModel.count, 2)
        compare(win.selectedTracks, [])
    }

    function test_escapeClears() {
        win.setSelection(1, 3)
        activate()
        keyClick(Qt.Key_Escape)
        verify(!win.hasSelection)
        win.selectClip(0, 0, false)
        keyClick(Qt.Key_Escape)
        compare(win.selectedClips.length, 0)
        win.setTrackRegion(0, 1, 2)
        keyClick(Qt.Key_Escape)
        verify(!win.hasTrackRegions)
    }

    function test_splitAtPlayhead() {
        tracksWithTone(2, 10)
        AudioEngine.seekTime(4)
        win.selectTrack(1, false)
        activate()
        keyClick(Qt.Key_S)
        compare([clipCount(0), clipCount(1)], [1, 2])
        win.clearTrackSelection()
        AudioEngine.seekTime(6)
        win.splitAtPlayhead()
        compare([clipCount(0), clipCount(1)], [2, 3])
    }

    // A 5 s range inside a clip with fades: the cut ends carry no fades; a
    // range that starts before the clip keeps its fade-in.
    function test_copyRegionSnapshots_data() {
        return [
            { tag: "middle", s: 10, e: 15, start: 10, length: 5, fadeIn: 0, fadeOut: 0 },
            { tag: "before the clip", s: 0, e: 5, start: 2, length: 3, fadeIn: 1, fadeOut: 0 },
            { tag: "to the end", s: 20, e: 40, start: 20, length: 12, fadeIn: 0, fadeOut: 1 },
        ]
    }
    function test_copyRegionSnapshots(data) {
        TrackModel.addTrack("")
        importTone(0, 30, 2)
        TrackModel.setClipFades(0, 0, 1, 1)
        win.setSelection(data.s, data.e)
        win.copySelectedClips()
        compare(win.clipboardSnapshots.length, 1)
        const snap = win.clipboardSnapshots[0].snapshot
        compare(win.clipboardSnapshots[0].sourceTrack, 0)
        compare(snap.timelineStart, data.start * rate)
        compare(snap.length, data.length * rate)
        compare(snap.sourceOffset, (data.start - 2) * rate)
        compare(snap.fadeInLen, data.fadeIn * rate)
        compare(snap.fadeOutLen, data.fadeOut * rate)
        verify(TrackModel.hasClipboard)
        compare(win.clipboardClips.length, 0)
    }

    function test_copyWhat_data() {
        return [
            { tag: "clips", setup: w => { w.selectClip(0, 0, false); w.selectClip(1, 0, true) },
              clips: [[0, 0], [1, 0]] },
            { tag: "tracks", setup: w => { w.selectTrack(1, false) }, clips: [[1, 0]] },
            { tag: "active track only", setup: w => { w.selectTrack(0, false); w.selectedTracks = [] },
              clips: [[0, 0]] },
            { tag: "track regions", setup: w => { w.setTrackRegion(1, 1, 2) }, clips: [], snapshots: 1 },
        ]
    }
    function test_copyWhat(data) {
        tracksWithTone(2, 5)
        data.setup(win)
        win.copySelectedClips()
        compare(win.clipboardClips.map(c => [c.sourceTrack, c.clipIndex]), data.clips)
        compare(win.clipboardSnapshots.length, data.snapshots || 0)
        verify(TrackModel.hasClipboard)
    }

    function test_pasteIntoTrackZeroWithoutActiveTrack() {
        tracksWithTone(2, 5)
        win.selectClip(1, 0, false)
        activate()
        keySequence(StandardKey.Copy)
        verify(TrackModel.hasClipboard)
        win.clearTrackSelection()
        AudioEngine.seekTime(8)
        keySequence(StandardKey.Paste)
        compare(clipCount(0), 2)
        compare(clipCount(1), 1)
        fuzzyCompare(TrackModel.clipsOf(0)[1].startSec, 8, 1e-3)
        compare(win.selectedClips.length, 0)
        tryCompare(win, "selectedTrack", 0)
        compare(win.selectedTracks, [0])
    }

    function test_cutAndDuplicate() {
        tracksWithTone(1, 5)
        UndoManager.splitAt(2, -1)
        win.selectClip(0, 1, false)
        AudioEngine.seekTime(6)
        activate()
        keySequence("Ctrl+D")
        compare(clipCount(0), 3)
        win.selectClip(0, 2, false)
        keySequence(StandardKey.Cut)
        compare(clipCount(0), 2)
        verify(TrackModel.hasClipboard)
    }

    function test_mergeSelected() {
        tracksWithTone(2, 9)
        UndoManager.splitAt(3, -1)
        UndoManager.splitAt(6, -1)
        win.selectClip(0, 0, false)
        verify(!win.canMergeSelectedClips())
        win.selectClip(1, 0, true)
        verify(!win.canMergeSelectedClips())
        win.selectClip(1, 1, true)
        verify(win.canMergeSelectedClips())
        activate()
        keySequence("Ctrl+J")
        // The merge runs as a job; its result lands when the job is done.
        tryVerify(function() { return clipCount(0) === 3 && clipCount(1) === 2 }, 30000)
        compare(win.selectedClips.length, 0)
    }

    function test_mergeAllOneTrack() {
        tracksWithTone(1, 9)
        UndoManager.splitAt(3, -1)
        UndoManager.splitAt(6, -1)
        compare(clipCount(0), 3)
        verify(win.selectedTrack < 0 && win.selectedTracks.length === 0)
        activate()
        keySequence("Ctrl+Shift+J")
        tryVerify(function() { return clipCount(0) === 1 }, 30000)
    }

    function test_mergeAllTargets() {
        tracksWithTone(2, 9)
        UndoManager.splitAt(3, -1)
        win.mergeAllTrackClips()
        compare([clipCount(0), clipCount(1)], [2, 2])
        win.selectTrack(1, false)
        win.mergeAllTrackClips()
        tryVerify(function() { return clipCount(0) === 2 && clipCount(1) === 1 }, 30000)
    }

    function test_seekKeys_data() {
        return [
            { tag: "Left at 0.5", from: 0.5, key: Qt.Key_Left, mod: Qt.NoModifier, to: 0 },
            { tag: "Right past the end", from: 9.5, key: Qt.Key_Right, mod: Qt.NoModifier, to: 10 },
            { tag: "Right", from: 2, key: Qt.Key_Right, mod: Qt.NoModifier, to: 3 },
            { tag: "Shift+Left", from: 7, key: Qt.Key_Left, mod: Qt.ShiftModifier, to: 2 },
            { tag: "Shift+Right", from: 2, key: Qt.Key_Right, mod: Qt.ShiftModifier, to: 7 },
            { tag: "Alt+Left", from: 2, key: Qt.Key_Left, mod: Qt.AltModifier, to: 1.9 },
            { tag: "Alt+Right", from: 2, key: Qt.Key_Right, mod: Qt.AltModifier, to: 2.1 },
        ]
    }
    function test_seekKeys(data) {
        tracksWithTone(1, 10)
        tryVerify(() => Math.abs(AudioEngine.totalTime - 10) < 1e-6)
        AudioEngine.seekTime(data.from)
        activate()
        keyClick(data.key, data.mod)
        fuzzyCompare(AudioEngine.currentTime, data.to, 1e-6)
    }

    function test_spaceWhileRecordingStops() {
        TrackModel.addTrack("")
        TrackModel.setArmed(0, true)
        activate()
        keySequence("Ctrl+R")
        if (!AudioEngine.isRecording)
            skip("no input device to record from")
        wait(300)
        keyClick(Qt.Key_Space)
        tryVerify(() => !AudioEngine.isRecording, 3000)
        TrackModel.setArmed(0, false)
    }

    function test_spacePlaysFromSelection() {
        tracksWithTone(1, 10)
        win.setSelection(4, 6)
        activate()
        keyClick(Qt.Key_Space)
        tryVerify(() => AudioEngine.isPlaying, 3000)
        verify(AudioEngine.currentTime >= 4)
        keyClick(Qt.Key_Space)
        tryVerify(() => !AudioEngine.isPlaying, 3000)
    }

    function test_textInputKeepsKeys() {
        tracksWithTone(1, 10)
        AudioEngine.seekTime(5)
        const field = Qt.createQmlObject("import QtQuick.Controls; TextField {}", win.contentItem)
        activate()
        // Focus lands once the window is active; ask again until it does.
        tryVerify(() => { if (!field.activeFocus) field.forceActiveFocus(); return field.activeFocus }, 10000)
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_S)
        fuzzyCompare(AudioEngine.currentTime, 5, 1e-6)
        compare(clipCount(0), 1)
        compare(field.text, "s")

        // Erasing and cutting text never reaches the selected audio.
        win.setSelection(2, 4)
        win.selectClip(0, 0, false)
        keyClick(Qt.Key_Backspace)
        compare(field.text, "")
        keyClick(Qt.Key_A)
        field.selectAll()
        keySequence(StandardKey.Cut)
        compare(field.text, "")
        keySequence(StandardKey.Paste)
        compare(field.text, "a")
        compare(clipCount(0), 1)
        compare(win.selectedClips.length, 1)
        verify(!TrackModel.hasClipboard)
        field.destroy()
    }

    function test_editKeys() {
        activate()
        keySequence("Ctrl+Return")
        compare(TrackModel.count, 1)
        keySequence("Ctrl+Z")
        compare(TrackModel.count, 0)
        keySequence("Ctrl+Shift+Z")
        compare(TrackModel.count, 1)
        keySequence("Ctrl+Z")
        keySequence("Ctrl+Y")
        compare(TrackModel.count, 1)
        AudioEngine.seekTime(1.5)
        keyClick(Qt.Key_M)
        compare(ChapterModel.count, 1)
        keySequence("Ctrl+A")
        compare(win.selectedTracks, [0])
    }
}
