pragma ComponentBehavior: Bound
import QtQuick
import MorvServices

// The editor's shared state: the interface settings, the shell's panels,
// the timeline's zoom and scroll, the selection and the clipboard, with the
// edit commands that need nothing more than these and the native objects.
// main.qml makes one and hands it to every view as a typed property, so a
// misspelt member is a lint error. What needs the window's own items (its
// dialogs, panels, effect windows and flows) is asked for through the
// signals below, which the window answers: the state names no view type,
// so no view type that holds it can form a cycle with it.
QtObject {
    id: editor

    // Persistent interface settings ("app/<name>" in the default store; the
    // window's Settings object is bound to these).
    property bool rippleEdit: false
    property bool dynamicNormEnabled: false
    property real dynamicNormTargetLufs: -16.0
    property int prefSampleRate: 48000
    property int prefBitDepth: 24
    property string prefProjectsDir: ""
    property string lastExportPath: ""
    property bool showLibraryOnStart: true
    property bool returnPlayheadOnStop: false
    property bool autoTranscribeOnShow: false

    // Shell state. The first assignment to showLibrary replaces its binding.
    property bool showLibrary: showLibraryOnStart
    property bool isManuscriptVisible: false
    property bool blockContextMenu: false
    property string activeRightPanel: ""
    property bool chaptersTabOpen: false
    property bool exportTabOpen: false
    property bool publishTabOpen: false
    property var lastFxRequest: null

    // Flow state, read and written by the flows.
    property bool _quitAfterSave: false
    property bool _forceQuit: false

    // ---- Requests the window answers with its own items.
    signal newProjectRequested()
    signal openProjectRequested()
    signal saveProjectRequested()
    signal saveAsProjectRequested()
    signal importAudioRequested()
    signal exportRequested()
    signal publishRequested(bool editMode)
    signal chapterEditorRequested()
    signal chaptersJsonExportRequested()
    signal libraryRequested()
    signal quitRequested()
    // A secondary window by its name in MainFlows.dialog ("recovery", "about", …).
    signal windowRequested(string name)
    signal transcriptionSettingsRequested()
    signal transcriptionRequested(int track)
    signal trackFxRequested(int track, string name)
    signal masterFxRequested(string name)
    // Deleting tracks asks the user first.
    signal trackDeleteRequested(var tracks)
    signal trackNameFocusRequested(int track)
    signal infoRequested(string message)

    function handleNewProject() { newProjectRequested() }
    function handleOpenProject() { openProjectRequested() }
    function handleSaveProject() { saveProjectRequested() }
    function handleSaveAsProject() { saveAsProjectRequested() }
    function openImportAudio() { importAudioRequested() }
    function openExport() { exportRequested() }
    function openPublish(editMode) { publishRequested(editMode) }
    function openChapterEditor() { chapterEditorRequested() }
    function exportChaptersJson() { chaptersJsonExportRequested() }
    function openLibrary() { libraryRequested() }
    function quit() { quitRequested() }
    function openWindow(name) { windowRequested(name) }
    function openTranscriptionSettings() { transcriptionSettingsRequested() }
    function transcribeSelectedTrack() { transcriptionRequested(selectedTrack) }
    function openTrackFx(track, name) {
        lastFxRequest = { track: track, name: name }
        trackFxRequested(track, name)
    }
    function openMasterFx(name) {
        lastFxRequest = { track: -1, name: name }
        masterFxRequested(name)
    }
    function askDeleteTracks(tracks) { trackDeleteRequested(tracks) }
    // Moves the keyboard focus to a lane's name field, if that lane is shown.
    function focusTrackName(track) { trackNameFocusRequested(track) }
    function showInfo(message) { infoRequested(message) }

    // ---- Timeline navigation (shared by every lane, the ruler and the overlays)
    property real timelineZoom: 1.0
    property real timelineScrollX: 0
    property bool isUserInteracting: false
    property int clipAreaLeftPx: 340
    readonly property int minPanelWidth: 200
    readonly property int maxPanelWidth: 500
    property real timelineDisplayDuration: 60
    readonly property real minZoom: 0.25
    readonly property real maxZoom: 512
    // The lane list's width and the width of a lane's clip area, which the
    // window that shows the timeline measures and binds here.
    property real timelineListWidth: 0
    property real clipAreaWidth: 0
    readonly property real secPerPixel: (clipAreaWidth > 0 && timelineZoom > 0)
                                        ? timelineDisplayDuration / (clipAreaWidth * timelineZoom) : 0

    function viewXToSec(viewX) {
        return secPerPixel > 0 ? (viewX + timelineScrollX) * secPerPixel : 0
    }
    function secToViewX(sec) {
        return secPerPixel > 0 ? sec / secPerPixel - timelineScrollX : 0
    }
    function _clampZoom(z) { return Math.min(maxZoom, Math.max(minZoom, z)) }
    function zoomIn() { timelineZoom = Math.min(maxZoom, timelineZoom * 1.25) }
    function zoomOut() { timelineZoom = Math.max(minZoom, timelineZoom / 1.25) }
    function zoomReset() {
        timelineZoom = 1.0
        timelineScrollX = 0
    }
    function zoomToFit() {
        const total = AudioEngine.totalTime || 0
        if (total <= 0) {
            zoomReset()
            return
        }
        const needed = total * 1.05
        timelineDisplayDuration = Math.max(needed, 20)
        timelineZoom = timelineDisplayDuration / needed
        timelineScrollX = 0
    }
    // Grows in whole 30 s steps and never shrinks by itself, so waveforms are
    // not rescaled on every tick of a recording.
    function _updateTimelineDisplayDuration() {
        const need = Math.max(AudioEngine.totalTime || 0, AudioEngine.currentTime || 0, 20)
        if (need > timelineDisplayDuration)
            timelineDisplayDuration = Math.ceil((need + 5) / 30) * 30
    }
    // The playhead runs to three quarters of the view, then the view jumps so
    // that it stands at one quarter.
    function _autoScrollFollowPlayhead(force) {
        if (isUserInteracting && !force)
            return
        if (!AudioEngine.isPlaying && !AudioEngine.isRecording && !force)
            return
        if (timelineListWidth <= 0 || timelineDisplayDuration <= 0)
            return
        const viewport = Math.max(0, timelineListWidth - clipAreaLeftPx - 6)
        const inner = viewport * timelineZoom
        if (inner <= viewport)
            return
        const playInner = AudioEngine.currentTime / timelineDisplayDuration * inner
        const playView = playInner - timelineScrollX
        if (playView > 0.75 * viewport)
            timelineScrollX = Math.min(Math.max(playInner - 0.25 * viewport, 0), inner - viewport)
        else if (playView < 0.05 * viewport)
            timelineScrollX = Math.max(0, playInner - 0.25 * viewport)
    }
    // Zoom to newZoom keeping the time under mouseViewX in place.
    function _zoomAbout(newZoom, mouseViewX) {
        const w = clipAreaWidth
        const oldZoom = timelineZoom
        if (timelineDisplayDuration > 0 && w > 0) {
            const ratio = (mouseViewX + timelineScrollX) / (w * oldZoom)
            timelineZoom = newZoom
            timelineScrollX = Math.min(Math.max(ratio * w * newZoom - mouseViewX, 0),
                                       Math.max(0, w * newZoom - w))
        } else {
            timelineZoom = newZoom
        }
    }
    // The wheel handler of every lane's clip area: a plain vertical wheel
    // zooms about the pointer; Shift with the wheel, or a horizontal gesture,
    // scrolls; anything else goes on to the lane list.
    function handleWheel(wheel, mouseViewX) {
        if (AudioEngine.isPlaying || AudioEngine.isRecording)
            isUserInteracting = true
        const px = wheel.pixelDelta ? wheel.pixelDelta.x : 0
        const py = wheel.pixelDelta ? wheel.pixelDelta.y : 0
        const ax = wheel.angleDelta ? wheel.angleDelta.x : 0
        const ay = wheel.angleDelta ? wheel.angleDelta.y : 0
        const shift = (wheel.modifiers & Qt.ShiftModifier) !== 0
        const horizontal = (px !== 0 || py !== 0) ? Math.abs(px) > Math.abs(py) : Math.abs(ax) > Math.abs(ay)
        if (!shift && !horizontal && (py !== 0 || ay !== 0)) {
            const factor = py !== 0 ? Math.pow(1.005, py) : (ay > 0 ? 1.08 : 1 / 1.08)
            _zoomAbout(_clampZoom(timelineZoom * factor), mouseViewX)
            wheel.accepted = true
            return
        }
        let amount = 0
        if (px !== 0) amount = -px
        else if (ax !== 0) amount = -0.5 * ax
        else if (shift && py !== 0) amount = -py
        else if (shift && ay !== 0) amount = -0.5 * ay
        if (amount !== 0) {
            const w = clipAreaWidth
            timelineScrollX = Math.min(Math.max(timelineScrollX + amount, 0), Math.max(0, w * timelineZoom - w))
            wheel.accepted = true
            return
        }
        wheel.accepted = false
    }
    property real _pinchStartZoom: 1.0
    function handlePinchStarted() {
        _pinchStartZoom = timelineZoom
        isUserInteracting = true
    }
    function handlePinchScale(scale, centerViewX) {
        const z = _clampZoom(_pinchStartZoom * scale)
        if (z !== timelineZoom)
            _zoomAbout(z, centerViewX)
    }

    // ---- Selection model. Lists and maps are replaced whole so that
    // bindings see every change.
    property real selStart: 0
    property real selEnd: 0
    readonly property bool hasSelection: selEnd > selStart
    property var selectedClips: []
    property int selectedTrack: -1
    property var selectedTracks: []
    property var trackRegions: ({})
    readonly property bool hasTrackRegions: {
        for (const k in trackRegions)
            if (trackRegions[k].end > trackRegions[k].start)
                return true
        return false
    }
    property string lastSelection: "none"
    property var clipboardClips: []
    property var clipboardSnapshots: []
    readonly property bool hasWindowClipboard: clipboardClips.length > 0 || clipboardSnapshots.length > 0
    readonly property bool canCopy: selectedClips.length > 0 || hasSelection || hasTrackRegions
                                    || selectedTracks.length > 0 || selectedTrack >= 0
    readonly property bool canPaste: TrackModel.hasClipboard || hasWindowClipboard

    // The time selection goes without touching lastSelection.
    function _dropTimeSelection() {
        if (selStart !== 0 || selEnd !== 0) {
            selStart = 0
            selEnd = 0
            AudioEngine.clearLoopRegion()
        }
    }
    function setSelection(s, e) {
        const a = Math.min(s, e), b = Math.max(s, e)
        selStart = Math.max(0, a)
        selEnd = Math.max(selStart, b)
        if (selEnd > selStart) {
            lastSelection = "region"
            selectedClips = []
            trackRegions = {}
            AudioEngine.setLoopRegion(selStart, selEnd)
        } else {
            AudioEngine.clearLoopRegion()
        }
    }
    function clearSelection() {
        selStart = 0
        selEnd = 0
        if (lastSelection === "region")
            lastSelection = "none"
        AudioEngine.clearLoopRegion()
    }
    function setTrackRegion(track, s, e) {
        let a = Math.min(s, e), b = Math.max(s, e)
        a = Math.max(0, a)
        b = Math.max(a, b)
        const next = Object.assign({}, trackRegions)
        if (b > a) {
            next[track] = { start: a, end: b }
            trackRegions = next
            lastSelection = "trackRegions"
            _dropTimeSelection()
            selectedClips = []
        } else if (next[track] !== undefined) {
            delete next[track]
            trackRegions = next
        }
    }
    function clearTrackRegions() {
        if (Object.keys(trackRegions).length === 0)
            return
        trackRegions = {}
        if (lastSelection === "trackRegions")
            lastSelection = "none"
    }
    function isClipSelected(track, clip) {
        return selectedClips.some(c => c.track === track && c.clip === clip)
    }
    function selectClip(track, clip, additive) {
        let list
        if (additive) {
            list = selectedClips.filter(c => !(c.track === track && c.clip === clip))
            if (list.length === selectedClips.length)
                list.push({ track: track, clip: clip })
        } else {
            list = [{ track: track, clip: clip }]
        }
        selectedClips = list
        if (list.length > 0) {
            lastSelection = "clips"
            selectedTrack = track
            const tracks = []
            for (const c of list)
                if (tracks.indexOf(c.track) < 0)
                    tracks.push(c.track)
            selectedTracks = tracks
            _dropTimeSelection()
            trackRegions = {}
        } else {
            lastSelection = "none"
            selectedTrack = -1
            selectedTracks = []
        }
    }
    function selectTrack(track, additive) {
        if (additive) {
            if (selectedTracks.indexOf(track) >= 0) {
                const rest = selectedTracks.filter(t => t !== track)
                selectedTracks = rest
                if (selectedTrack === track)
                    selectedTrack = rest.length > 0 ? rest[rest.length - 1] : -1
            } else {
                selectedTracks = selectedTracks.concat([track])
                selectedTrack = track
            }
        } else {
            selectedTracks = [track]
            selectedTrack = track
        }
        clearClipSelection()
    }
    function selectAllTracks() {
        const all = []
        for (let i = 0; i < TrackModel.count; ++i)
            all.push(i)
        selectedTracks = all
        selectedTrack = all.length > 0 ? 0 : -1
        clearClipSelection()
        clearSelection()
        clearTrackRegions()
    }
    function forceSelectTrack(track) {
        selectedTracks = [track]
        selectedTrack = track
    }
    function clearClipSelection() {
        selectedClips = []
        if (lastSelection === "clips")
            lastSelection = "none"
    }
    function clearTrackSelection() {
        selectedTrack = -1
        selectedTracks = []
    }

    // ---- Edit commands: every change goes through the edit history.
    function deleteSelected() {
        if (lastSelection === "clips" && selectedClips.length > 0) {
            UndoManager.deleteMultipleClips(selectedClips, rippleEdit)
            selectedClips = []
            lastSelection = "none"
        } else if (lastSelection === "region" && hasSelection) {
            deleteSelectedRegion()
        } else if (lastSelection === "trackRegions" && hasTrackRegions) {
            deleteSelectedTrackRegions()
        } else if (selectedTracks.length > 0) {
            askDeleteTracks(selectedTracks.slice())
            clearTrackSelection()
        }
    }
    function deleteSelectedRegion() {
        if (!hasSelection)
            return
        const s = selStart, e = selEnd
        UndoManager.deleteRegion(s, e, rippleEdit, selectedTracks)
        const p = AudioEngine.currentTime
        if (rippleEdit && p >= e)
            AudioEngine.seekTime(p - (e - s))
        else if (p > s && p < e)
            AudioEngine.seekTime(s)
        clearSelection()
    }
    function deleteSelectedTrackRegions() {
        const regions = []
        for (const k in trackRegions) {
            const r = trackRegions[k]
            if (r.end > r.start)
                regions.push({ track: Number(k), start: r.start, end: r.end })
        }
        if (regions.length === 0)
            return
        UndoManager.deleteTrackRegions(regions, rippleEdit)
        clearTrackRegions()
    }
    function splitAtPlayhead() {
        UndoManager.splitAt(AudioEngine.currentTime, selectedTracks.length > 0 ? selectedTracks : -1)
    }
    // Clip snapshots cut to each range, so a paste brings only what was inside.
    function _regionSnapshots(ranges) {
        const out = []
        for (const r of ranges) {
            const rate = TrackModel.trackSampleRate(r.track) || 48000
            const clips = TrackModel.clipsOf(r.track)
            for (let i = 0; i < clips.length; ++i) {
                const c = clips[i]
                if (!(c.startSec < r.end && c.endSec > r.start))
                    continue
                const snap = TrackModel.clipSnapshot(r.track, i)
                if (!snap || Object.keys(snap).length === 0)
                    continue
                const os = Math.max(c.startSec, r.start)
                const oe = Math.min(c.endSec, r.end)
                snap.timelineStart = Math.round(os * rate)
                snap.sourceOffset = snap.sourceOffset + Math.round((os - c.startSec) * rate)
                snap.length = Math.round((oe - os) * rate)
                if (os > c.startSec)
                    snap.fadeInLen = 0
                if (oe < c.endSec)
                    snap.fadeOutLen = 0
                out.push({ snapshot: snap, sourceTrack: r.track })
            }
        }
        return out
    }
    function copySelectedClips() {
        clipboardClips = []
        clipboardSnapshots = []
        if (lastSelection === "clips" && selectedClips.length > 0) {
            TrackModel.copyClips(selectedClips)
            clipboardClips = selectedClips.map(c => ({ sourceTrack: c.track, clipIndex: c.clip }))
        } else if (hasSelection) {
            const tracks = selectedTracks.length > 0 ? selectedTracks : [...Array(TrackModel.count).keys()]
            clipboardSnapshots = _regionSnapshots(tracks.map(t => ({ track: t, start: selStart, end: selEnd })))
            TrackModel.copyRegion(selStart, selEnd, selectedTracks)
        } else if (hasTrackRegions) {
            const ranges = []
            for (const k in trackRegions)
                if (trackRegions[k].end > trackRegions[k].start)
                    ranges.push({ track: Number(k), start: trackRegions[k].start, end: trackRegions[k].end })
            clipboardSnapshots = _regionSnapshots(ranges)
            TrackModel.copyTrackRegions(trackRegions)
        } else if (selectedTracks.length > 0 || selectedTrack >= 0) {
            const tracks = selectedTracks.length > 0 ? selectedTracks : [selectedTrack]
            TrackModel.copyTracks(tracks)
            clipboardClips = tracks.map(t => ({ sourceTrack: t, clipIndex: 0 }))
        }
    }
    function cutSelectedClips() {
        copySelectedClips()
        deleteSelected()
    }
    // Paste always inserts with ripple, whatever the ripple preference.
    function pasteClips() {
        if (!TrackModel.hasClipboard && clipboardSnapshots.length === 0 && clipboardClips.length === 0)
            return
        const target = selectedTrack >= 0 ? selectedTrack : 0
        const at = AudioEngine.currentTime
        if (TrackModel.hasClipboard)
            UndoManager.pasteClipboard(target, at, true)
        else if (clipboardSnapshots.length > 0)
            UndoManager.pasteMultipleClipSnapshots(target, clipboardSnapshots, at, true)
        else
            UndoManager.copyMultipleClipsToTrack(clipboardClips, target, at, true)
        clearClipSelection()
        Qt.callLater(() => editor.forceSelectTrack(target))
    }
    function duplicateSelectedClips() {
        copySelectedClips()
        pasteClips()
    }
    function _selectedClipsByTrack() {
        const byTrack = {}
        for (const c of selectedClips) {
            if (!byTrack[c.track])
                byTrack[c.track] = []
            byTrack[c.track].push(c.clip)
        }
        return byTrack
    }
    function canMergeSelectedClips() {
        const byTrack = _selectedClipsByTrack()
        return Object.keys(byTrack).some(k => byTrack[k].length >= 2)
    }
    function mergeSelectedClips() {
        const byTrack = _selectedClipsByTrack()
        const tracks = Object.keys(byTrack).map(Number).sort((a, b) => a - b)
        let merged = false
        for (const t of tracks) {
            if (byTrack[t].length >= 2) {
                UndoManager.mergeClips(t, byTrack[t])
                merged = true
            }
        }
        if (merged)
            clearClipSelection()
    }
    function _mergeAllTargets() {
        if (selectedTracks.length > 0)
            return selectedTracks.slice()
        if (selectedTrack >= 0)
            return [selectedTrack]
        if (TrackModel.count === 1)
            return [0]
        return []
    }
    function mergeAllTrackClips() {
        const tracks = _mergeAllTargets()
        if (tracks.length === 0)
            return
        for (const t of tracks)
            UndoManager.mergeAllClips(t)
        clearClipSelection()
    }
    function seekBy(delta) {
        let next = Math.max(0, AudioEngine.currentTime + delta)
        if (AudioEngine.totalTime > 0)
            next = Math.min(next, AudioEngine.totalTime)
        AudioEngine.seekTime(next)
    }
    function addTrackAtStart() {
        UndoManager.addTrack("")
        AudioEngine.seekTime(0)
        timelineScrollX = 0
    }
    function clearSelectedTracksAudio() {
        UndoManager.clearAudio(selectedTracks)
        AudioEngine.seekTime(0)
        timelineScrollX = 0
    }
    function normalizeSelection() {
        if (selectedTracks.length > 0)
            UndoManager.dynamicNormalizeTracks(selectedTracks, dynamicNormTargetLufs)
        else if (selectedTrack >= 0)
            UndoManager.dynamicNormalizeTrack(selectedTrack, dynamicNormTargetLufs)
        else
            UndoManager.dynamicNormalizeAllTracks(dynamicNormTargetLufs)
    }
    function togglePlayback() {
        if (AudioEngine.isPlaying || AudioEngine.isRecording) {
            AudioEngine.stop()
        } else {
            if (hasSelection)
                AudioEngine.seekTime(selStart)
            AudioEngine.play()
        }
    }
    function toggleRecording() {
        if (AudioEngine.isRecording)
            AudioEngine.stop()
        else
            AudioEngine.record()
    }

    // ---- Side views
    function openRightTab(tab) {
        if (tab === "chapters") chaptersTabOpen = true
        else if (tab === "export") exportTabOpen = true
        else if (tab === "publish") publishTabOpen = true
        else return
        activeRightPanel = tab
    }
    function closeRightTab(tab) {
        if (tab === "chapters") chaptersTabOpen = false
        else if (tab === "export") exportTabOpen = false
        else if (tab === "publish") publishTabOpen = false
        else return
        if (activeRightPanel === tab)
            activeRightPanel = chaptersTabOpen ? "chapters"
                             : exportTabOpen ? "export"
                             : publishTabOpen ? "publish" : ""
    }
    function restartMenuBlockTimer() {
        blockContextMenu = true
        _menuBlockTimer.restart()
    }

    // Ends the context menus' block a moment after a menu closed, so the
    // click that closed it opens no other.
    property Timer _menuBlockTimer: Timer {
        interval: 180
        onTriggered: editor.blockContextMenu = false
    }
}
