pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.settings 1.0
import MorvServices

ApplicationWindow {
    id: root
    width: 1368
    height: 800
    minimumWidth: 960
    minimumHeight: 600
    visible: true
    color: "#1a1d21"

    // Theme colours shared by every view.
    readonly property color accent: "#e74c3c"
    readonly property color panelBg: "#2a2d31"
    readonly property color panelBg2: "#34383d"
    readonly property color textPri: "#ecf0f1"
    readonly property color textSec: "#95a5a6"
    readonly property color divider: "#3c4146"
    readonly property color btnBorder: "#1f2226"
    readonly property string cmdModifier: Qt.platform.os === "osx" ? "Cmd" : "Ctrl"
    readonly property string monoFont: FixedFontFamily

    // Persistent interface settings ("app/<name>" in the default store).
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

    Settings {
        id: appSettings
        category: "app"
        property alias rippleEdit: root.rippleEdit
        property alias dynamicNormEnabled: root.dynamicNormEnabled
        property alias dynamicNormTargetLufs: root.dynamicNormTargetLufs
        property alias prefSampleRate: root.prefSampleRate
        property alias prefBitDepth: root.prefBitDepth
        property alias prefProjectsDir: root.prefProjectsDir
        property alias lastExportPath: root.lastExportPath
        property alias showLibraryOnStart: root.showLibraryOnStart
        property alias returnPlayheadOnStop: root.returnPlayheadOnStop
        property alias autoTranscribeOnShow: root.autoTranscribeOnShow
    }
    onReturnPlayheadOnStopChanged: AudioEngine.returnPlayheadOnStop = returnPlayheadOnStop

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

    title: showLibrary ? qsTr("Morv Editor — Biblioteca")
                       : (ProjectIO.isDirty ? "● " : "") + ProjectIO.currentDisplayName + " — Morv Editor"

    palette.window: "#1a1d21"
    palette.windowText: "#ecf0f1"
    palette.base: "#2a2d31"
    palette.text: "#ecf0f1"
    palette.button: "#34383d"
    palette.buttonText: "#ecf0f1"
    palette.highlight: "#e74c3c"
    palette.highlightedText: "#ffffff"
    palette.midlight: "#3c4146"
    palette.mid: "#1f2226"
    palette.dark: "#111418"
    palette.toolTipBase: "#1a1d21"
    palette.toolTipText: "#ecf0f1"
    // The roles above hold for every state; a disabled control is dimmer.
    palette.disabled.windowText: "#6c7479"
    palette.disabled.text: "#6c7479"
    palette.disabled.buttonText: "#6c7479"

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
    // The lane list's width; the timeline view before it has lanes.
    readonly property real _timelineListWidth: timelineView.laneList ? timelineView.laneList.width : timelineView.width
    readonly property real _clipAreaWidth: timelineView.clipAreaWidth > 0
                                           ? timelineView.clipAreaWidth
                                           : Math.max(1, _timelineListWidth - clipAreaLeftPx - 6)
    readonly property real secPerPixel: (_clipAreaWidth > 0 && timelineZoom > 0)
                                        ? timelineDisplayDuration / (_clipAreaWidth * timelineZoom) : 0

    onTimelineDisplayDurationChanged: ChapterModel.episodeDurationMs = Math.round(timelineDisplayDuration * 1000)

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
        if (_timelineListWidth <= 0 || timelineDisplayDuration <= 0)
            return
        const viewport = Math.max(0, _timelineListWidth - clipAreaLeftPx - 6)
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
        const w = _clipAreaWidth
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
            const w = _clipAreaWidth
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

    Connections {
        target: AudioEngine
        function onTimeChanged() {
            root._updateTimelineDisplayDuration()
            root._autoScrollFollowPlayhead(false)
        }
        function onTotalTimeChanged() { root._updateTimelineDisplayDuration() }
        function onStateChanged() { root.isUserInteracting = false }
        function onPlaybackStopped() {
            if (root.returnPlayheadOnStop)
                root._autoScrollFollowPlayhead(true)
        }
    }
    Connections {
        target: ProjectIO
        function onProjectLoaded() {
            root.timelineDisplayDuration = 60
            root._updateTimelineDisplayDuration()
        }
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
            if (confirmDeleteDialog)
                confirmDeleteDialog.askDelete(selectedTracks.slice())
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
        Qt.callLater(() => root.forceSelectTrack(target))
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
    function findTrackNameField(track) {
        const lane = timelineView.laneAt ? timelineView.laneAt(track) : null
        if (!lane)
            return null
        return lane.nameFieldItem || lane.nameField || null
    }

    // ---- Side views and windows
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
        menuBlockTimer.restart()
    }
    function openChapterEditor() { rightSidePanel.openChapters() }
    function openExport() { rightSidePanel.openExport() }
    function openPublish(editMode) { rightSidePanel.openPublish(editMode) }
    // The transcript pane's settings window and request, for the Tools menu;
    // the window is null until transcriptionSettings() has made it.
    readonly property var transcriptionSettingsDialog: transcriptionPanel.settingsWindow
    function transcriptionSettings() { return transcriptionPanel.makeSettingsWindow() }
    function transcribeSelectedTrack() { transcriptionPanel.triggerTranscription(selectedTrack) }
    function openTrackFx(track, name) {
        lastFxRequest = { track: track, name: name }
        fxWindows.openTrackFx(track, name)
    }
    function openMasterFx(name) {
        lastFxRequest = { track: -1, name: name }
        return fxWindows.openMasterFx(name)
    }
    function exportChaptersJson() { chapterJsonDlg.open() }
    function _openWindow(w) {
        if (!w)
            return
        if (typeof w.open === "function") w.open()
        else w.show()
    }

    Timer {
        id: menuBlockTimer
        interval: 180
        onTriggered: root.blockContextMenu = false
    }

    // ---- Flows: the dialogs and what the File menu starts live in MainFlows.
    function handleNewProject() { flows.handleNewProject() }
    function handleOpenProject() { flows.handleOpenProject() }
    function handleSaveProject() { flows.handleSaveProject() }
    function handleSaveAsProject() { flows.handleSaveAsProject() }
    function _doForceQuit() { flows._doForceQuit() }
    function openLibrary() {
        if (flows.openLibrary) {
            flows.openLibrary()
        } else {
            showLibrary = true
            libraryView.refreshPodcasts()
        }
    }
    function showError(message) { if (flows.showError) flows.showError(message) }
    readonly property var openFileDialog: flows.openFileDialog
    readonly property var saveFileDialog: flows.saveFileDialog
    readonly property var importAudioDialog: flows.importAudioDialog
    readonly property var confirmDeleteDialog: flows.confirmDeleteDialog
    readonly property var closeConfirmDialog: flows.closeConfirmDialog
    readonly property var confirmDiscardDialog: flows.confirmDiscardDialog
    // The secondary windows by name, made on first use (MainFlows.dialog);
    // the properties below are null until then.
    function dialog(name) { return flows.dialog(name) }
    readonly property var recoveryDialog: flows.recoveryDialog
    readonly property var errorDialog: flows.errorDialog
    readonly property var infoDialog: flows.infoDialog
    readonly property var aboutDialog: flows.aboutDialog
    readonly property var shortcutsDialog: flows.shortcutsDialog
    readonly property var preferencesDialog: flows.preferencesDialog
    readonly property alias libraryView: libraryView
    readonly property alias timelineView: timelineView
    readonly property alias transportBar: transportBar
    readonly property alias fxWindows: fxWindows
    readonly property alias flows: flows
    readonly property var chapterEditorDialog: rightSidePanel.chapterEditor

    // Master meter, drawn by the transport bar.
    readonly property real _vuMasterL: transportBar.vuMasterL || 0
    readonly property real _vuMasterR: transportBar.vuMasterR || 0
    readonly property real _vuPeakL: transportBar.vuPeakL || 0
    readonly property real _vuPeakR: transportBar.vuPeakR || 0

    onClosing: (close) => {
        if (flows.handleClosing)
            flows.handleClosing(close)
    }
    Component.onCompleted: {
        AudioEngine.returnPlayheadOnStop = returnPlayheadOnStop
        ChapterModel.episodeDurationMs = Math.round(timelineDisplayDuration * 1000)
        recoveryOfferTimer.start()
    }
    // A window declared hidden applies that on a later turn of the event
    // loop, so a window opened while the scene is still being completed
    // would be hidden again at once: the offer waits for the loop.
    Timer {
        id: recoveryOfferTimer
        interval: 0
        onTriggered: if (flows.offerRecoveryAtStart) flows.offerRecoveryAtStart()
    }

    // ---- Frame
    menuBar: AppMenuBar { appRoot: root }
    header: HeaderBar { id: headerBar; appRoot: root; visible: !root.showLibrary }
    footer: TransportBar { id: transportBar; appRoot: root; visible: !root.showLibrary }

    SplitView {
        id: mainSplit
        anchors.fill: parent
        orientation: Qt.Horizontal
        handle: splitHandle

        SplitView {
            id: editorSplit
            orientation: Qt.Vertical
            SplitView.fillWidth: true
            SplitView.minimumWidth: 420
            handle: splitHandle

            TimelineView {
                id: timelineView
                appRoot: root
                SplitView.fillHeight: true
                SplitView.minimumHeight: 100
            }
            TranscriptionPanel {
                id: transcriptionPanel
                appRoot: root
                readonly property bool shown: FeatureWhisper && root.isManuscriptVisible
                visible: shown
                SplitView.preferredHeight: shown ? 200 : 0
                SplitView.minimumHeight: shown ? 80 : 0
            }
        }
        RightSidePanel {
            id: rightSidePanel
            appRoot: root
            visible: root.activeRightPanel !== ""
            SplitView.preferredWidth: root.activeRightPanel === "chapters" ? 420 : 480
            SplitView.minimumWidth: 340
            SplitView.maximumWidth: 680
        }
    }
    Component {
        id: splitHandle
        Rectangle {
            implicitWidth: 6
            implicitHeight: 6
            color: SplitHandle.pressed ? root.accent : "transparent"
            Rectangle {
                anchors.centerIn: parent
                width: parent.width > parent.height ? parent.width : 1
                height: parent.width > parent.height ? 1 : parent.height
                color: root.divider
                opacity: 0.5
                visible: !parent.SplitHandle.pressed
            }
        }
    }

    OpenProgressBadge {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        z: 1000
    }

    JobBusyBadge {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.bottomMargin: 24
        z: 1000
    }

    Library {
        id: libraryView
        anchors.fill: parent
        z: 100
        visible: root.showLibrary
        projectsDir: root.prefProjectsDir
        onOpenEpisode: (path) => {
            if (ProjectIO.open(path))
                UndoManager.clear()
            else
                root.showError(ProjectIO.lastError())
            root.showLibrary = false
        }
        onSkipLibrary: {
            root.showLibraryOnStart = false
            root.showLibrary = false
        }
        onPodcastCreated: root.showLibraryOnStart = true
        onRecoverSessionRequested: {
            if (ProjectIO.recoverProject()) {
                UndoManager.clear()
                root.showLibrary = false
            } else {
                root.showError(ProjectIO.lastError())
            }
        }
    }

    // Every successful export, whichever window started it, is remembered by
    // the podcast the exported project belongs to.
    Connections {
        target: ExportManager
        function onExportFinished(success) {
            if (success)
                libraryView.rememberExportedProject()
        }
    }

    // Over the lanes, between the ruler and the scroll bar, aligned with the
    // clip area; it takes no pointer input, so the lanes keep theirs.
    ChapterMarkers {
        id: chapterMarkers
        parent: timelineView
        appRoot: root
        chapterModel: ChapterModel
        x: root.clipAreaLeftPx
        y: 28
        z: 50
        width: Math.max(0, timelineView.width - root.clipAreaLeftPx - 6)
        height: Math.max(0, timelineView.height - 28 - (root.timelineZoom > 1.001 ? 14 : 0))
        visible: TrackModel.count > 0 && ChapterModel.count > 0
    }

    MainFlows { id: flows; appRoot: root }
    FxWindows { id: fxWindows; appRoot: root }
    ChapterJsonDialog { id: chapterJsonDlg }

    // ---- Keyboard shortcuts, application-wide. Keys that are also typed
    // into text fields wait while one has the focus.
    function _noTextInput() {
        const f = root.activeFocusItem
        return !f || !("cursorPosition" in f)
    }
    Shortcut { sequence: "Space"; context: Qt.ApplicationShortcut; enabled: root._noTextInput(); onActivated: root.togglePlayback() }
    Shortcut { sequence: "Ctrl+R"; context: Qt.ApplicationShortcut; onActivated: root.toggleRecording() }
    Shortcut { sequence: "S"; context: Qt.ApplicationShortcut; enabled: root._noTextInput(); onActivated: root.splitAtPlayhead() }
    Shortcut {
        sequences: ["Delete", "Backspace"]
        context: Qt.ApplicationShortcut
        enabled: root.hasSelection || root.selectedClips.length > 0 || root.hasTrackRegions || root.selectedTrack >= 0
        onActivated: root.deleteSelected()
    }
    Shortcut {
        sequence: "Escape"
        context: Qt.ApplicationShortcut
        enabled: root.hasSelection || root.selectedClips.length > 0 || root.hasTrackRegions
        onActivated: {
            root.clearSelection()
            root.clearClipSelection()
            root.clearTrackRegions()
        }
    }
    Shortcut { sequences: ["Ctrl+Z", "Undo"]; context: Qt.ApplicationShortcut; enabled: UndoManager.canUndo; onActivated: UndoManager.undo() }
    Shortcut { sequences: ["Ctrl+Shift+Z", "Ctrl+Y", "Redo"]; context: Qt.ApplicationShortcut; enabled: UndoManager.canRedo; onActivated: UndoManager.redo() }
    Shortcut { sequences: ["Ctrl++", "Ctrl+="]; context: Qt.ApplicationShortcut; onActivated: root.zoomIn() }
    Shortcut { sequence: "Ctrl+-"; context: Qt.ApplicationShortcut; onActivated: root.zoomOut() }
    Shortcut { sequence: "Ctrl+0"; context: Qt.ApplicationShortcut; onActivated: root.zoomToFit() }
    Shortcut {
        sequence: "Home"
        context: Qt.ApplicationShortcut
        onActivated: {
            AudioEngine.seekTime(0)
            root.timelineScrollX = 0
        }
    }
    Shortcut { sequence: "End"; context: Qt.ApplicationShortcut; onActivated: AudioEngine.seekTime(AudioEngine.totalTime) }
    Shortcut { sequence: "Left"; context: Qt.ApplicationShortcut; enabled: root._noTextInput(); onActivated: root.seekBy(-1.0) }
    Shortcut { sequence: "Right"; context: Qt.ApplicationShortcut; enabled: root._noTextInput(); onActivated: root.seekBy(1.0) }
    Shortcut { sequence: "Shift+Left"; context: Qt.ApplicationShortcut; enabled: root._noTextInput(); onActivated: root.seekBy(-5.0) }
    Shortcut { sequence: "Shift+Right"; context: Qt.ApplicationShortcut; enabled: root._noTextInput(); onActivated: root.seekBy(5.0) }
    Shortcut { sequence: "Alt+Left"; context: Qt.ApplicationShortcut; enabled: root._noTextInput(); onActivated: root.seekBy(-0.1) }
    Shortcut { sequence: "Alt+Right"; context: Qt.ApplicationShortcut; enabled: root._noTextInput(); onActivated: root.seekBy(0.1) }
    Shortcut { sequences: [StandardKey.Copy]; context: Qt.ApplicationShortcut; enabled: root.canCopy; onActivated: root.copySelectedClips() }
    Shortcut { sequences: [StandardKey.Cut]; context: Qt.ApplicationShortcut; enabled: root.canCopy; onActivated: root.cutSelectedClips() }
    Shortcut { sequences: [StandardKey.Paste]; context: Qt.ApplicationShortcut; enabled: root.canPaste; onActivated: root.pasteClips() }
    Shortcut { sequence: "Ctrl+D"; context: Qt.ApplicationShortcut; enabled: root.selectedClips.length > 0; onActivated: root.duplicateSelectedClips() }
    Shortcut { sequences: [StandardKey.New]; context: Qt.ApplicationShortcut; onActivated: root.handleNewProject() }
    Shortcut { sequences: [StandardKey.Open]; context: Qt.ApplicationShortcut; onActivated: root.handleOpenProject() }
    Shortcut { sequences: [StandardKey.Save]; context: Qt.ApplicationShortcut; onActivated: root.handleSaveProject() }
    Shortcut { sequences: [StandardKey.SaveAs]; context: Qt.ApplicationShortcut; onActivated: root.handleSaveAsProject() }
    Shortcut { sequence: "Ctrl+Q"; context: Qt.ApplicationShortcut; onActivated: root.close() }
    Shortcut { sequences: ["Ctrl+Return", "Ctrl+Enter"]; context: Qt.ApplicationShortcut; onActivated: UndoManager.addTrack("") }
    Shortcut { sequence: "Ctrl+Shift+N"; context: Qt.ApplicationShortcut; onActivated: root.normalizeSelection() }
    Shortcut {
        sequence: "M"
        context: Qt.ApplicationShortcut
        enabled: root._noTextInput()
        onActivated: if (TrackModel.count > 0) UndoManager.addChapterAtSec(AudioEngine.currentTime)
    }
    Shortcut {
        sequence: "Ctrl+A"
        context: Qt.ApplicationShortcut
        enabled: TrackModel.count > 0 && root._noTextInput()
        onActivated: root.selectAllTracks()
    }
    Shortcut { sequence: "Ctrl+J"; context: Qt.ApplicationShortcut; enabled: root.canMergeSelectedClips(); onActivated: root.mergeSelectedClips() }
    Shortcut {
        sequence: "Ctrl+Shift+J"
        context: Qt.ApplicationShortcut
        enabled: TrackModel.count > 0 && (root.selectedTracks.length > 0 || root.selectedTrack >= 0 || TrackModel.count === 1)
        onActivated: root.mergeAllTrackClips()
    }
}
