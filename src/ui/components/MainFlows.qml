pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Qt.labs.platform as Platform
import MorvServices

// What the File menu, the header buttons and closing the window set in motion,
// and the main window's secondary windows. Holds no document state of its own:
// the project is ProjectIO's, the pending quit and forced quit are the window's.
Item {
    id: flows
    objectName: "mainFlows"
    property EditorState appRoot
    // The podcast library the File menu goes back to.
    property Library libraryView: null
    // Covers the window (drawing nothing) so that the confirmations centre on it.
    anchors.fill: parent

    property alias openFileDialog: openFileDialog
    property alias saveFileDialog: saveFileDialog
    property alias importAudioDialog: importAudioDialog
    property alias confirmDeleteDialog: confirmDeleteDialog
    property alias closeConfirmDialog: closeConfirmDialog
    property alias confirmDiscardDialog: confirmDiscardDialog
    // The secondary windows, each made the first time dialog() is asked for
    // it and kept from then on: made hidden at start, each held its whole
    // tree of items for a window most sessions never open. Null until made.
    property var recoveryDialog: null
    property var errorDialog: null
    property var infoDialog: null
    property var aboutDialog: null
    property var shortcutsDialog: null
    property var preferencesDialog: null
    readonly property var _dialogMakers: ({
        recovery: recoveryMaker, error: errorMaker, info: infoMaker,
        about: aboutMaker, shortcuts: shortcutsMaker, preferences: preferencesMaker
    })
    // The window of that name ("recovery", "error", "info", "about",
    // "shortcuts", "preferences"), made on first use; null for any other name.
    function dialog(name) {
        const maker = typeof name === "string" && _dialogMakers.hasOwnProperty(name) ? _dialogMakers[name] : null
        if (!maker)
            return null
        const key = name + "Dialog"
        if (!flows[key]) {
            const w = maker.createObject(flows)
            if (!w) {
                console.warn("[MainFlows] the window", name, "could not be made")
                return null
            }
            flows[key] = w
        }
        return flows[key]
    }

    readonly property bool recording: AudioEngine.isRecording

    function startFolder() {
        return appRoot && appRoot.prefProjectsDir
                ? appRoot.prefProjectsDir
                : FileHelper.urlToLocalFile(Platform.StandardPaths.writableLocation(
                      Platform.StandardPaths.DocumentsLocation))
    }

    function showError(message) {
        const w = dialog("error")
        if (!w)
            return
        w.message = message
        w.open()
    }

    function showInfo(message) {
        const w = dialog("info")
        if (!w)
            return
        w.message = message
        w.open()
    }

    function showEditor() {
        if (appRoot)
            appRoot.showLibrary = false
    }

    function showLibraryScreen() {
        if (!appRoot)
            return
        appRoot.showLibrary = true
        if (libraryView)
            libraryView.refreshPodcasts()
    }

    // A take is the only copy of what is being recorded: replacing, reopening
    // or saving the document under it would lose it or save half of it.
    function refuseOpenWhileRecording() {
        if (!recording)
            return false
        showError(qsTr("No se puede abrir ni crear un proyecto mientras se graba"))
        return true
    }

    function refuseSaveWhileRecording() {
        if (!recording)
            return false
        showError(qsTr("No se puede guardar mientras se graba"))
        return true
    }

    function startNewProject() {
        if (refuseOpenWhileRecording())
            return
        if (!ProjectIO.newProject()) {
            showError(ProjectIO.lastError())
            return
        }
        UndoManager.clear()
        showEditor()
    }

    // What the discard confirmation waits to do: "new", "open" or "library".
    function carryOut(action) {
        if (action === "new")
            startNewProject()
        else if (action === "open")
            openFileDialog.open()
        else if (action === "library")
            showLibraryScreen()
    }

    function runPendingAction() {
        const action = confirmDiscardDialog.pendingAction
        confirmDiscardDialog.pendingAction = ""
        carryOut(action)
    }

    // The flow of an answer has ended with its action: the confirmation's
    // pending action goes, unless the question was asked again meanwhile
    // and is waiting with that asking's own.
    function settlePendingAction(action) {
        if (!confirmDiscardDialog.visible && confirmDiscardDialog.pendingAction === action)
            confirmDiscardDialog.pendingAction = ""
    }

    function askDiscard(action) {
        confirmDiscardDialog.ask(action)
    }

    function handleNewProject() {
        if (refuseOpenWhileRecording())
            return
        if (ProjectIO.isDirty)
            askDiscard("new")
        else
            startNewProject()
    }

    function handleOpenProject() {
        if (refuseOpenWhileRecording())
            return
        if (ProjectIO.isDirty)
            askDiscard("open")
        else
            openFileDialog.open()
    }

    // A save asked for while a job runs waits for it inside ProjectIO.save(),
    // with the window going on; Ctrl+S pressed again meanwhile is the same
    // request (edits are refused until the save is done), not a second save
    // to refuse in an error window.
    property bool _saveUnderWay: false

    function handleSaveProject() {
        if (refuseSaveWhileRecording())
            return
        if (ProjectIO.currentPath === "") {
            saveFileDialog.open()
            return
        }
        if (_saveUnderWay)
            return
        const quitAsked = appRoot ? appRoot._quitAfterSave : false
        _saveUnderWay = true
        const saved = ProjectIO.save()
        _saveUnderWay = false
        if (!saved) {
            showError(ProjectIO.lastError())
            return
        }
        // The closing confirmation was answered "Guardar" while this save
        // waited: that quit is due now that the document is saved.
        if (!quitAsked && appRoot && appRoot._quitAfterSave && !ProjectIO.isDirty) {
            appRoot._quitAfterSave = false
            _doForceQuit()
        }
    }

    function handleSaveAsProject() {
        if (refuseSaveWhileRecording())
            return
        saveFileDialog.open()
    }

    function openLibrary() {
        if (ProjectIO.isDirty)
            askDiscard("library")
        else
            showLibraryScreen()
    }

    function _doForceQuit() {
        appRoot._forceQuit = true
        appRoot.quit()
    }

    function handleClosing(close) {
        if (appRoot._forceQuit) {
            close.accepted = true
            return
        }
        if (AudioEngine.isRecording)
            AudioEngine.stop()
        if (!ProjectIO.isDirty) {
            close.accepted = true
            return
        }
        close.accepted = false
        closeConfirmDialog.open()
    }

    function offerRecoveryAtStart() {
        const w = ProjectIO.hasRecoveryProject ? dialog("recovery") : null
        if (w)
            w.open()
    }

    function restoreRecovery() {
        if (refuseOpenWhileRecording())
            return
        if (ProjectIO.recoverProject()) {
            UndoManager.clear()
            showEditor()
        } else {
            showError(ProjectIO.lastError())
        }
    }

    // Whichever way a project was opened (the File menu, the library, the
    // command line, a restore): the sources it could not read are named.
    Connections {
        target: ProjectIO
        function onSourcesUnreadable(message) { flows.showError(message) }
    }

    // The Widgets file dialogs run modally inside these calls, so each flow
    // has ended by the time open() returns.
    QtObject {
        id: openFileDialog
        function open() {
            const path = FileHelper.getOpenFileName(qsTr("Abrir proyecto"), flows.startFolder(),
                                                    qsTr("Proyectos Morv (*.morvproj)"))
            if (path === "")
                return
            if (flows.refuseOpenWhileRecording())
                return
            if (!ProjectIO.open(path)) {
                flows.showError(ProjectIO.lastError())
                return
            }
            UndoManager.clear()
            flows.showEditor()
        }
    }

    // open(thenAction): the discard confirmation's action that a good save
    // carries out; without one, the confirmation's pending action.
    QtObject {
        id: saveFileDialog
        function open(thenAction) {
            const proposed = ProjectIO.currentPath !== ""
                    ? ProjectIO.currentPath
                    : flows.startFolder() + "/untitled.morvproj"
            let path = FileHelper.getSaveFileName(qsTr("Guardar proyecto como"), proposed,
                                                  qsTr("Proyectos Morv (*.morvproj)"), "morvproj")
            if (path === "") {
                flows.appRoot._quitAfterSave = false
                return
            }
            if (!path.endsWith(".morvproj"))
                path += ".morvproj"
            // A take may have started while the dialog was open.
            if (flows.refuseSaveWhileRecording()) {
                flows.appRoot._quitAfterSave = false
                return
            }
            if (!ProjectIO.save(path)) {
                flows.showError(ProjectIO.lastError())
                flows.appRoot._quitAfterSave = false
                return
            }
            if (flows.appRoot._quitAfterSave) {
                flows.appRoot._quitAfterSave = false
                flows._doForceQuit()
                return
            }
            if (thenAction === undefined) {
                flows.runPendingAction()
            } else {
                flows.settlePendingAction(thenAction)
                flows.carryOut(thenAction)
            }
        }
    }

    QtObject {
        id: importAudioDialog
        function open() {
            const paths = FileHelper.getOpenFileNames(
                        qsTr("Importar audio"), FileHelper.homeDir(),
                        qsTr("Audio (*.wav *.mp3 *.flac *.ogg *.opus *.m4a *.aac);;Todos los archivos (*)"))
            for (let i = 0; i < paths.length; ++i) {
                // Without a selected track each file gets a new one (-1).
                const target = flows.appRoot && flows.appRoot.selectedTrack !== undefined
                        ? flows.appRoot.selectedTrack : -1
                if (!UndoManager.importAudioFile(target, paths[i], AudioEngine.currentTime))
                    console.warn("[Import] Falló la importación de:", paths[i])
            }
        }
    }

    CloseConfirmDialog {
        id: closeConfirmDialog
        onSaveChosen: {
            flows.appRoot._quitAfterSave = true
            const hadPath = ProjectIO.currentPath !== ""
            flows.handleSaveProject()
            if (hadPath && !ProjectIO.isDirty)
                flows._doForceQuit()
        }
        onDiscardChosen: flows._doForceQuit()
    }

    // Each answer's flow runs once the question is off the screen, with the
    // action the question was asked for.
    DiscardConfirmDialog {
        id: confirmDiscardDialog
        onSaveChosen: (action) => {
            if (flows.refuseSaveWhileRecording()) {
                flows.settlePendingAction(action)
                return
            }
            if (ProjectIO.currentPath === "") {
                flows.saveFileDialog.open(action)
                flows.settlePendingAction(action)
                return
            }
            if (!ProjectIO.save()) {
                flows.showError(ProjectIO.lastError())
                flows.settlePendingAction(action)
                return
            }
            flows.settlePendingAction(action)
            flows.carryOut(action)
        }
        onDiscardChosen: (action) => {
            flows.settlePendingAction(action)
            flows.carryOut(action)
        }
    }

    DeleteConfirmDialog {
        id: confirmDeleteDialog
        onDeleted: {
            AudioEngine.seekTime(0)
            if (flows.appRoot && flows.appRoot.timelineScrollX !== undefined)
                flows.appRoot.timelineScrollX = 0
        }
    }

    Component {
        id: recoveryMaker
        RecoveryDialog {
            onRecoverChosen: flows.restoreRecovery()
            onDiscardChosen: ProjectIO.discardRecovery()
        }
    }
    Component {
        id: errorMaker
        MessageWindow { title: qsTr("Error") }
    }
    Component {
        id: infoMaker
        MessageWindow { title: qsTr("Información") }
    }
    Component {
        id: aboutMaker
        AboutDialog {}
    }
    Component {
        id: shortcutsMaker
        ShortcutsDialog {}
    }
    Component {
        id: preferencesMaker
        PreferencesDialog { appRoot: flows.appRoot; libraryView: flows.libraryView }
    }
}
