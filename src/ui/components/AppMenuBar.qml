pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import MorvServices

// The window's menus. No item carries a shortcut: the keys are the window's
// own shortcuts, listed in the shortcuts window.
//
// Which menu is open is read from the menus themselves, never kept beside
// them: however a menu closed (Escape, a press elsewhere, a chosen item),
// the next click on a title opens its menu at once. The style's MenuBar kept
// a flag of its own, which a menu closed by Escape while the pointer rested
// on its title left set, so that the next click only closed what was
// already gone.
Control {
    id: bar
    property EditorState appRoot

    readonly property alias fileMenu: fileMenu
    readonly property alias editMenu: editMenu
    readonly property alias effectsMenu: effectsMenu
    readonly property alias toolsMenu: toolsMenu
    readonly property alias helpMenu: helpMenu

    // The menus in the order of their titles.
    readonly property list<AppMenu> menus: [fileMenu, editMenu, effectsMenu, toolsMenu, helpMenu]
    readonly property int count: menus.length
    function menuAt(index) { return index >= 0 && index < menus.length ? menus[index] : null }
    // The menu of the bar drawn open now, or null.
    readonly property AppMenu openMenu: {
        for (let i = 0; i < menus.length; ++i)
            if (menus[i].visible)
                return menus[i]
        return null
    }

    // A click on a title: its menu opens, or closes when it was open.
    function toggle(menu) {
        if (menu.visible) {
            closeMenus()
            return
        }
        closeMenus()
        menu.open()
    }

    // Every open menu of the bar, its open submenus first.
    function closeMenus() {
        function close(menu) {
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (item && item.subMenu && item.subMenu.visible)
                    close(item.subMenu)
            }
            if (menu.visible)
                menu.close()
        }
        for (let i = 0; i < menus.length; ++i)
            close(menus[i])
    }

    // What a chosen item does, once its menu is off the screen: run at
    // once, a modal file dialog, or an open that holds the window, would
    // have the menu drawn over the window until it ended. An item triggered
    // with no menu open (by a script) runs at once.
    function run(action) {
        if (!openMenu) {
            action()
            return
        }
        closeMenus()
        _pending = _pending.concat([action])
        _frames = 0
        const w = Window.window
        if (w)
            w.update()
        frameFallback.restart()
    }
    property var _pending: []
    property int _frames: 0
    function _runPending() {
        frameFallback.stop()
        const actions = _pending
        _pending = []
        for (const action of actions)
            action()
    }
    // Two frames after the close: the first may have been under way before
    // it, the second has drawn the window without the menu.
    Connections {
        target: bar.Window.window
        enabled: bar._pending.length > 0
        function onFrameSwapped() {
            if (++bar._frames >= 2)
                bar._runPending()
            else
                bar.Window.window.update()
        }
    }
    // A window that draws no frames (hidden, not exposed) still runs it.
    Timer {
        id: frameFallback
        interval: 250
        onTriggered: bar._runPending()
    }

    padding: 0
    background: Rectangle {
        implicitHeight: 20
        color: bar.palette.window
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Qt.darker(bar.palette.window, 1.2)
        }
    }

    contentItem: Row {
        Repeater {
            model: bar.menus
            delegate: MenuBarItem {
                required property AppMenu modelData
                // The menu opens under its title, and a press on the title
                // leaves it to the click (MenuBarItem sets both).
                menu: modelData
                highlighted: modelData.visible || hovered
                onClicked: bar.toggle(modelData)
                // With a menu open, the pointer moving onto another title
                // opens that one instead, as menu bars do.
                onHoveredChanged: {
                    if (hovered && bar.openMenu && bar.openMenu !== modelData) {
                        bar.closeMenus()
                        modelData.open()
                    }
                }
            }
        }
    }

    AppMenu {
        id: fileMenu
        title: qsTr("&Archivo")
        entries: Component {
            AppMenuItems {
                MenuItem { text: qsTr("Nuevo proyecto"); onTriggered: bar.run(() => bar.appRoot.handleNewProject()) }
                MenuItem { text: qsTr("Abrir proyecto…"); onTriggered: bar.run(() => bar.appRoot.handleOpenProject()) }
                MenuItem {
                    text: qsTr("Recuperar sesión no guardada…")
                    enabled: ProjectIO.hasRecoveryProject
                    onTriggered: bar.run(() => bar.appRoot.openWindow("recovery"))
                }
                MenuSeparator {}
                MenuItem { text: qsTr("Guardar"); onTriggered: bar.run(() => bar.appRoot.handleSaveProject()) }
                MenuItem { text: qsTr("Guardar como…"); onTriggered: bar.run(() => bar.appRoot.handleSaveAsProject()) }
                MenuSeparator {}
                MenuItem { text: qsTr("Importar audio…"); onTriggered: bar.run(() => bar.appRoot.openImportAudio()) }
                MenuItem {
                    text: qsTr("Exportar episodio…")
                    enabled: TrackModel.count > 0
                    onTriggered: bar.run(() => bar.appRoot.openExport())
                }
                MenuSeparator {}
                MenuItem { text: qsTr("Biblioteca de podcasts"); onTriggered: bar.run(() => bar.appRoot.openLibrary()) }
                MenuSeparator {}
                MenuItem { text: qsTr("Preferencias…"); onTriggered: bar.run(() => bar.appRoot.openWindow("preferences")) }
                MenuItem { text: qsTr("Atajos de teclado…"); onTriggered: bar.run(() => bar.appRoot.openWindow("shortcuts")) }
                MenuSeparator {}
                MenuItem { text: qsTr("Salir"); onTriggered: bar.run(() => bar.appRoot.quit()) }
            }
        }
    }

    AppMenu {
        id: editMenu
        title: qsTr("&Editar")
        entries: Component {
            AppMenuItems {
                MenuItem { text: qsTr("Deshacer"); enabled: UndoManager.canUndo; onTriggered: bar.run(() => UndoManager.undo()) }
                MenuItem { text: qsTr("Rehacer"); enabled: UndoManager.canRedo; onTriggered: bar.run(() => UndoManager.redo()) }
                MenuSeparator {}
                MenuItem {
                    text: qsTr("Copiar pistas / clips seleccionados")
                    enabled: bar.appRoot.canCopy
                    onTriggered: bar.run(() => bar.appRoot.copySelectedClips())
                }
                MenuItem {
                    text: qsTr("Pegar pistas / clips")
                    enabled: bar.appRoot.canPaste
                    onTriggered: bar.run(() => bar.appRoot.pasteClips())
                }
                MenuItem {
                    text: qsTr("Duplicar clips seleccionados")
                    enabled: bar.appRoot.selectedClips.length > 0
                    onTriggered: bar.run(() => bar.appRoot.duplicateSelectedClips())
                }
            }
        }
    }

    component FxItem: MenuItem {
        property string fxName
        onTriggered: bar.run(() => bar.appRoot.openMasterFx(fxName))
    }

    AppMenu {
        id: effectsMenu
        title: qsTr("E&fectos")
        entries: Component {
            AppMenuItems {
                AppMenu {
                    title: qsTr("Utilidades")
                    FxItem { text: qsTr("Trim / Ganancia…"); fxName: "trimGain" }
                    FxItem { text: qsTr("Inversión de fase…"); fxName: "phaseInvert" }
                    FxItem { text: qsTr("Mono mixer…"); fxName: "monoMixer" }
                    FxItem { text: qsTr("Stereo widener…"); fxName: "stereoWidener" }
                }
                AppMenu {
                    title: qsTr("Filtros")
                    FxItem { text: qsTr("Filtro paso alto…"); fxName: "highPassFilter" }
                    FxItem { text: qsTr("Filtro paso bajo…"); fxName: "lowPassFilter" }
                    FxItem { text: qsTr("Filtro notch…"); fxName: "notchFilter" }
                    FxItem { text: qsTr("Ecualizador…"); fxName: "equalizer" }
                }
                AppMenu {
                    title: qsTr("Reducción de ruido")
                    FxItem { text: qsTr("Noise Reduction (Spectral)…"); fxName: "deNoiser" }
                    FxItem { text: qsTr("Deep Denoise (AI)…"); fxName: "deepFilter" }
                    FxItem { text: qsTr("Puerta de ruido…"); fxName: "noiseGate" }
                    FxItem { text: qsTr("De-esser…"); fxName: "deEsser" }
                    MenuSeparator {}
                    FxItem { text: qsTr("Truncar silencio…"); fxName: "truncateSilence" }
                }
                AppMenu {
                    title: qsTr("Dinámica")
                    FxItem { text: qsTr("Compresor…"); fxName: "compressor" }
                    FxItem { text: qsTr("Expander…"); fxName: "expander" }
                    FxItem { text: qsTr("Limitador…"); fxName: "limiter" }
                }
                AppMenu {
                    title: qsTr("Automatización")
                    FxItem { text: qsTr("Auto-gain…"); fxName: "autoGain" }
                    FxItem { text: qsTr("Autoduck…"); fxName: "autoDuck" }
                }
            }
        }
    }

    AppMenu {
        id: toolsMenu
        title: qsTr("He&rramientas")
        entries: Component {
            AppMenuItems {

                // The transcription items exist only in builds with transcription;
                // the others leave them out (below).
                MenuItem {
                    id: whisperSettingsItem
                    text: qsTr("Transcripción local (Whisper)…")
                    onTriggered: bar.run(() => bar.appRoot.openTranscriptionSettings())
                }
                MenuItem {
                    id: transcribeItem
                    text: qsTr("Transcribir pista seleccionada")
                    enabled: bar.appRoot.selectedTrack >= 0 && typeof Transcription !== "undefined" && Transcription.available
                    onTriggered: bar.run(() => bar.appRoot.transcribeSelectedTrack())
                }
                MenuItem {
                    id: autoTranscribeItem
                    text: qsTr("Auto-transcribir al mostrar manuscrito")
                    checkable: true
                    checked: bar.appRoot.autoTranscribeOnShow
                    onTriggered: bar.run(() => bar.appRoot.autoTranscribeOnShow = !bar.appRoot.autoTranscribeOnShow)
                }
                MenuItem {
                    id: manuscriptItem
                    text: bar.appRoot.isManuscriptVisible ? qsTr("Ocultar Manuscrito") : qsTr("Mostrar Manuscrito")
                    onTriggered: bar.run(() => bar.appRoot.isManuscriptVisible = !bar.appRoot.isManuscriptVisible)
                }
                MenuSeparator { id: whisperSeparator }

                AppMenu {
                    id: chaptersMenu
                    title: qsTr("Capítulos")
                    MenuItem { text: qsTr("Editor de capítulos…"); onTriggered: bar.run(() => bar.appRoot.openChapterEditor()) }
                    MenuSeparator {}
                    MenuItem {
                        text: qsTr("Añadir capítulo en cursor")
                        enabled: TrackModel.count > 0
                        onTriggered: bar.run(() => UndoManager.addChapterAtSec(AudioEngine.currentTime))
                    }
                    MenuItem {
                        text: qsTr("Eliminar todos los capítulos")
                        enabled: ChapterModel.count > 0
                        onTriggered: bar.run(() => UndoManager.clearChapters())
                    }
                    MenuSeparator {}
                    MenuItem {
                        text: qsTr("Exportar capítulos JSON (Podcasting 2.0)")
                        enabled: ChapterModel.count > 0
                        onTriggered: bar.run(() => bar.appRoot.exportChaptersJson())
                    }
                }

                leaveOut: FeatureWhisper ? [] : [whisperSettingsItem, transcribeItem, autoTranscribeItem, manuscriptItem,
                                                 whisperSeparator]
            }
        }
    }

    AppMenu {
        id: helpMenu
        title: qsTr("Ay&uda")
        entries: Component {
            AppMenuItems {
                MenuItem { text: qsTr("Buscar actualizaciones…"); onTriggered: bar.run(() => SparkleUpdater.checkForUpdates()) }
                MenuSeparator {}
                MenuItem { text: qsTr("Acerca de Morv Editor…"); onTriggered: bar.run(() => bar.appRoot.openWindow("about")) }
            }
        }
    }
}
