pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.settings 1.0
import MorvServices
import MorvIcons 1.0

ApplicationWindow {
    id: root
    width: 1368
    height: 800
    minimumWidth: 960
    minimumHeight: 600
    visible: true
    color: "#1a1d21"

    // Theme colours shared by every view (the views read the Theme singleton).
    readonly property color accent: Theme.accent
    readonly property color panelBg: Theme.panelBg
    readonly property color panelBg2: Theme.panelBg2
    readonly property color textPri: Theme.textPri
    readonly property color textSec: Theme.textSec
    readonly property color divider: Theme.divider
    readonly property color btnBorder: Theme.btnBorder
    readonly property string cmdModifier: Theme.cmdModifier
    readonly property string monoFont: Theme.monoFont

    // Persistent interface settings ("app/<name>" in the default store),
    // kept by the editor state.
    property alias rippleEdit: editorState.rippleEdit
    property alias dynamicNormEnabled: editorState.dynamicNormEnabled
    property alias dynamicNormTargetLufs: editorState.dynamicNormTargetLufs
    property alias prefSampleRate: editorState.prefSampleRate
    property alias prefBitDepth: editorState.prefBitDepth
    property alias prefProjectsDir: editorState.prefProjectsDir
    property alias lastExportPath: editorState.lastExportPath
    property alias showLibraryOnStart: editorState.showLibraryOnStart
    property alias returnPlayheadOnStop: editorState.returnPlayheadOnStop
    property alias autoTranscribeOnShow: editorState.autoTranscribeOnShow

    Settings {
        id: appSettings
        category: "app"
        property alias rippleEdit: editorState.rippleEdit
        property alias dynamicNormEnabled: editorState.dynamicNormEnabled
        property alias dynamicNormTargetLufs: editorState.dynamicNormTargetLufs
        property alias prefSampleRate: editorState.prefSampleRate
        property alias prefBitDepth: editorState.prefBitDepth
        property alias prefProjectsDir: editorState.prefProjectsDir
        property alias lastExportPath: editorState.lastExportPath
        property alias showLibraryOnStart: editorState.showLibraryOnStart
        property alias returnPlayheadOnStop: editorState.returnPlayheadOnStop
        property alias autoTranscribeOnShow: editorState.autoTranscribeOnShow
    }
    onReturnPlayheadOnStopChanged: AudioEngine.returnPlayheadOnStop = returnPlayheadOnStop

    // Shell and flow state, kept by the editor state.
    property alias showLibrary: editorState.showLibrary
    property alias isManuscriptVisible: editorState.isManuscriptVisible
    property alias blockContextMenu: editorState.blockContextMenu
    property alias activeRightPanel: editorState.activeRightPanel
    property alias chaptersTabOpen: editorState.chaptersTabOpen
    property alias exportTabOpen: editorState.exportTabOpen
    property alias publishTabOpen: editorState.publishTabOpen
    property alias lastFxRequest: editorState.lastFxRequest
    property alias _quitAfterSave: editorState._quitAfterSave
    property alias _forceQuit: editorState._forceQuit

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

    // ---- Timeline navigation (shared by every lane, the ruler and the
    // overlays), kept by the editor state.
    property alias timelineZoom: editorState.timelineZoom
    property alias timelineScrollX: editorState.timelineScrollX
    property alias isUserInteracting: editorState.isUserInteracting
    property alias clipAreaLeftPx: editorState.clipAreaLeftPx
    property alias minPanelWidth: editorState.minPanelWidth
    property alias maxPanelWidth: editorState.maxPanelWidth
    property alias timelineDisplayDuration: editorState.timelineDisplayDuration
    property alias minZoom: editorState.minZoom
    property alias maxZoom: editorState.maxZoom
    property alias _timelineListWidth: editorState.timelineListWidth
    property alias _clipAreaWidth: editorState.clipAreaWidth
    property alias secPerPixel: editorState.secPerPixel
    property alias _pinchStartZoom: editorState._pinchStartZoom
    function viewXToSec(viewX) { return editorState.viewXToSec(viewX) }
    function secToViewX(sec) { return editorState.secToViewX(sec) }
    function _clampZoom(z) { return editorState._clampZoom(z) }
    function zoomIn() { editorState.zoomIn() }
    function zoomOut() { editorState.zoomOut() }
    function zoomReset() { editorState.zoomReset() }
    function zoomToFit() { editorState.zoomToFit() }
    function _updateTimelineDisplayDuration() { editorState._updateTimelineDisplayDuration() }
    function _autoScrollFollowPlayhead(force) { editorState._autoScrollFollowPlayhead(force) }
    function _zoomAbout(newZoom, mouseViewX) { editorState._zoomAbout(newZoom, mouseViewX) }
    function handleWheel(wheel, mouseViewX) { editorState.handleWheel(wheel, mouseViewX) }
    function handlePinchStarted() { editorState.handlePinchStarted() }
    function handlePinchScale(scale, centerViewX) { editorState.handlePinchScale(scale, centerViewX) }

    onTimelineDisplayDurationChanged: ChapterModel.episodeDurationMs = Math.round(timelineDisplayDuration * 1000)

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

    // ---- Selection, clipboard and edit commands, kept by the editor state.
    property alias selStart: editorState.selStart
    property alias selEnd: editorState.selEnd
    property alias hasSelection: editorState.hasSelection
    property alias selectedClips: editorState.selectedClips
    property alias selectedTrack: editorState.selectedTrack
    property alias selectedTracks: editorState.selectedTracks
    property alias trackRegions: editorState.trackRegions
    property alias hasTrackRegions: editorState.hasTrackRegions
    property alias lastSelection: editorState.lastSelection
    property alias clipboardClips: editorState.clipboardClips
    property alias clipboardSnapshots: editorState.clipboardSnapshots
    property alias hasWindowClipboard: editorState.hasWindowClipboard
    property alias canCopy: editorState.canCopy
    property alias canPaste: editorState.canPaste
    function _dropTimeSelection() { editorState._dropTimeSelection() }
    function setSelection(s, e) { editorState.setSelection(s, e) }
    function clearSelection() { editorState.clearSelection() }
    function setTrackRegion(track, s, e) { editorState.setTrackRegion(track, s, e) }
    function clearTrackRegions() { editorState.clearTrackRegions() }
    function isClipSelected(track, clip) { return editorState.isClipSelected(track, clip) }
    function selectClip(track, clip, additive) { editorState.selectClip(track, clip, additive) }
    function selectTrack(track, additive) { editorState.selectTrack(track, additive) }
    function selectAllTracks() { editorState.selectAllTracks() }
    function forceSelectTrack(track) { editorState.forceSelectTrack(track) }
    function clearClipSelection() { editorState.clearClipSelection() }
    function clearTrackSelection() { editorState.clearTrackSelection() }
    function deleteSelected() { editorState.deleteSelected() }
    function deleteSelectedRegion() { editorState.deleteSelectedRegion() }
    function deleteSelectedTrackRegions() { editorState.deleteSelectedTrackRegions() }
    function splitAtPlayhead() { editorState.splitAtPlayhead() }
    function _regionSnapshots(ranges) { return editorState._regionSnapshots(ranges) }
    function copySelectedClips() { editorState.copySelectedClips() }
    function cutSelectedClips() { editorState.cutSelectedClips() }
    function pasteClips() { editorState.pasteClips() }
    function duplicateSelectedClips() { editorState.duplicateSelectedClips() }
    function _selectedClipsByTrack() { return editorState._selectedClipsByTrack() }
    function canMergeSelectedClips() { return editorState.canMergeSelectedClips() }
    function mergeSelectedClips() { editorState.mergeSelectedClips() }
    function _mergeAllTargets() { return editorState._mergeAllTargets() }
    function mergeAllTrackClips() { editorState.mergeAllTrackClips() }
    function seekBy(delta) { editorState.seekBy(delta) }
    function addTrackAtStart() { editorState.addTrackAtStart() }
    function clearSelectedTracksAudio() { editorState.clearSelectedTracksAudio() }
    function normalizeSelection() { editorState.normalizeSelection() }
    function togglePlayback() { editorState.togglePlayback() }
    function toggleRecording() { editorState.toggleRecording() }

    function findTrackNameField(track) {
        const lane = timelineView.laneAt ? timelineView.laneAt(track) : null
        if (!lane)
            return null
        return lane.nameFieldItem || lane.nameField || null
    }

    // ---- Side views and windows
    function openRightTab(tab) { editorState.openRightTab(tab) }
    function closeRightTab(tab) { editorState.closeRightTab(tab) }
    function restartMenuBlockTimer() { editorState.restartMenuBlockTimer() }
    function openChapterEditor() { rightSidePanel.openChapters() }
    function openExport() { rightSidePanel.openExport() }
    function openPublish(editMode) { rightSidePanel.openPublish(editMode) }
    // The transcript pane's settings window and request, for the Tools menu;
    // the window is null until transcriptionSettings() has made it.
    readonly property var transcriptionSettingsDialog: transcriptionPanel.settingsWindow
    function transcriptionSettings() { return transcriptionPanel.makeSettingsWindow() }
    function transcribeSelectedTrack() { transcriptionPanel.triggerTranscription(selectedTrack) }
    function openTrackFx(track, name) { editorState.openTrackFx(track, name) }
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

    // ---- The editor's shared state, every view's typed appRoot. It asks the
    // window for what only the window has: its dialogs, panels and flows.
    EditorState {
        id: editorState
        timelineListWidth: timelineView.laneList ? timelineView.laneList.width : timelineView.width
        clipAreaWidth: timelineView.clipAreaWidth > 0
                       ? timelineView.clipAreaWidth
                       : Math.max(1, timelineListWidth - clipAreaLeftPx - 6)
        onNewProjectRequested: root.handleNewProject()
        onOpenProjectRequested: root.handleOpenProject()
        onSaveProjectRequested: root.handleSaveProject()
        onSaveAsProjectRequested: root.handleSaveAsProject()
        onImportAudioRequested: root._openWindow(root.importAudioDialog)
        onExportRequested: root.openExport()
        onPublishRequested: (editMode) => root.openPublish(editMode)
        onChapterEditorRequested: root.openChapterEditor()
        onChaptersJsonExportRequested: root.exportChaptersJson()
        onLibraryRequested: root.openLibrary()
        onQuitRequested: root.close()
        onWindowRequested: (name) => root._openWindow(root.dialog(name))
        onTranscriptionSettingsRequested: root._openWindow(root.transcriptionSettings())
        onTranscriptionRequested: (track) => transcriptionPanel.triggerTranscription(track)
        onTrackFxRequested: (track, name) => fxWindows.openTrackFx(track, name)
        onMasterFxRequested: (name) => fxWindows.openMasterFx(name)
        onTrackDeleteRequested: (tracks) => {
            if (root.confirmDeleteDialog)
                root.confirmDeleteDialog.askDelete(tracks)
            else
                console.warn("[TimelineView] No hay diálogo para confirmar el borrado de las pistas", tracks)
        }
        onTrackNameFocusRequested: (track) => {
            const field = root.findTrackNameField(track)
            if (field)
                field.forceActiveFocus()
        }
        onInfoRequested: (message) => { if (flows.showInfo) flows.showInfo(message) }
    }

    // ---- Frame
    menuBar: AppMenuBar { id: appMenuBar; appRoot: editorState }
    header: HeaderBar { id: headerBar; appRoot: editorState; visible: !root.showLibrary }
    footer: TransportBar { id: transportBar; appRoot: editorState; visible: !root.showLibrary }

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
                appRoot: editorState
                SplitView.fillHeight: true
                SplitView.minimumHeight: 100
            }
            TranscriptionPanel {
                id: transcriptionPanel
                appRoot: editorState
                readonly property bool shown: FeatureWhisper && root.isManuscriptVisible
                visible: shown
                SplitView.preferredHeight: shown ? 200 : 0
                SplitView.minimumHeight: shown ? 80 : 0
            }
        }
        RightSidePanel {
            id: rightSidePanel
            appRoot: editorState
            libraryView: root.libraryView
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

    // The busy badge sits in the menu bar's row, right of the menu titles:
    // the one strip of the window that holds no control, at any size of the
    // window, with the library or the editor shown and however the lanes are
    // scrolled. Its lines share the strip's one row; a refusal too long for
    // what is left is cut short rather than run over a title.
    JobBusyBadge {
        parent: appMenuBar
        height: appMenuBar.height - 4
        maxWidth: appMenuBar.width - appMenuBar.contentItem.implicitWidth - 20
        anchors.verticalCenter: parent.verticalCenter
        x: Math.max(appMenuBar.contentItem.implicitWidth + 12, appMenuBar.width - width - 8)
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
        appRoot: editorState
        chapterModel: ChapterModel
        x: root.clipAreaLeftPx
        y: 28
        z: 50
        width: Math.max(0, timelineView.width - root.clipAreaLeftPx - 6)
        height: Math.max(0, timelineView.height - 28 - (root.timelineZoom > 1.001 ? 14 : 0))
        visible: TrackModel.count > 0 && ChapterModel.count > 0
    }

    MainFlows { id: flows; appRoot: editorState; libraryView: root.libraryView }
    FxWindows { id: fxWindows }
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
