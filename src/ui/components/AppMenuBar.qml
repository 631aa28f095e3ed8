pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// The window's menus. No item carries a shortcut: the keys are the window's
// own shortcuts, listed in the shortcuts window.
MenuBar {
    id: bar
    property var appRoot

    readonly property alias fileMenu: fileMenu
    readonly property alias editMenu: editMenu
    readonly property alias effectsMenu: effectsMenu
    readonly property alias toolsMenu: toolsMenu
    readonly property alias helpMenu: helpMenu

    AppMenu {
        id: fileMenu
        title: qsTr("&Archivo")
        entries: Component {
            AppMenuItems {
                MenuItem { text: qsTr("Nuevo proyecto"); onTriggered: bar.appRoot.handleNewProject() }
                MenuItem { text: qsTr("Abrir proyecto…"); onTriggered: bar.appRoot.handleOpenProject() }
                MenuItem {
                    text: qsTr("Recuperar sesión no guardada…")
                    enabled: ProjectIO.hasRecoveryProject
                    onTriggered: bar.appRoot._openWindow(bar.appRoot.dialog("recovery"))
                }
                MenuSeparator {}
                MenuItem { text: qsTr("Guardar"); onTriggered: bar.appRoot.handleSaveProject() }
                MenuItem { text: qsTr("Guardar como…"); onTriggered: bar.appRoot.handleSaveAsProject() }
                MenuSeparator {}
                MenuItem { text: qsTr("Importar audio…"); onTriggered: bar.appRoot._openWindow(bar.appRoot.importAudioDialog) }
                MenuItem {
                    text: qsTr("Exportar episodio…")
                    enabled: TrackModel.count > 0
                    onTriggered: bar.appRoot.openExport()
                }
                MenuSeparator {}
                MenuItem { text: qsTr("Biblioteca de podcasts"); onTriggered: bar.appRoot.openLibrary() }
                MenuSeparator {}
                MenuItem { text: qsTr("Preferencias…"); onTriggered: bar.appRoot._openWindow(bar.appRoot.dialog("preferences")) }
                MenuItem { text: qsTr("Atajos de teclado…"); onTriggered: bar.appRoot._openWindow(bar.appRoot.dialog("shortcuts")) }
                MenuSeparator {}
                MenuItem { text: qsTr("Salir"); onTriggered: bar.appRoot.close() }
            }
        }
    }

    AppMenu {
        id: editMenu
        title: qsTr("&Editar")
        entries: Component {
            AppMenuItems {
                MenuItem { text: qsTr("Deshacer"); enabled: UndoManager.canUndo; onTriggered: UndoManager.undo() }
                MenuItem { text: qsTr("Rehacer"); enabled: UndoManager.canRedo; onTriggered: UndoManager.redo() }
                MenuSeparator {}
                MenuItem {
                    text: qsTr("Copiar pistas / clips seleccionados")
                    enabled: bar.appRoot.canCopy
                    onTriggered: bar.appRoot.copySelectedClips()
                }
                MenuItem {
                    text: qsTr("Pegar pistas / clips")
                    enabled: bar.appRoot.canPaste
                    onTriggered: bar.appRoot.pasteClips()
                }
                MenuItem {
                    text: qsTr("Duplicar clips seleccionados")
                    enabled: bar.appRoot.selectedClips.length > 0
                    onTriggered: bar.appRoot.duplicateSelectedClips()
                }
            }
        }
    }

    component FxItem: MenuItem {
        property string fxName
        onTriggered: bar.appRoot.openMasterFx(fxName)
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
                    onTriggered: bar.appRoot._openWindow(bar.appRoot.transcriptionSettings())
                }
                MenuItem {
                    id: transcribeItem
                    text: qsTr("Transcribir pista seleccionada")
                    enabled: bar.appRoot.selectedTrack >= 0 && typeof Transcription !== "undefined" && Transcription.available
                    onTriggered: if (bar.appRoot.transcribeSelectedTrack) bar.appRoot.transcribeSelectedTrack()
                }
                MenuItem {
                    id: autoTranscribeItem
                    text: qsTr("Auto-transcribir al mostrar manuscrito")
                    checkable: true
                    checked: bar.appRoot.autoTranscribeOnShow
                    onTriggered: bar.appRoot.autoTranscribeOnShow = !bar.appRoot.autoTranscribeOnShow
                }
                MenuItem {
                    id: manuscriptItem
                    text: bar.appRoot.isManuscriptVisible ? qsTr("Ocultar Manuscrito") : qsTr("Mostrar Manuscrito")
                    onTriggered: bar.appRoot.isManuscriptVisible = !bar.appRoot.isManuscriptVisible
                }
                MenuSeparator { id: whisperSeparator }

                AppMenu {
                    id: chaptersMenu
                    title: qsTr("Capítulos")
                    MenuItem { text: qsTr("Editor de capítulos…"); onTriggered: bar.appRoot.openChapterEditor() }
                    MenuSeparator {}
                    MenuItem {
                        text: qsTr("Añadir capítulo en cursor")
                        enabled: TrackModel.count > 0
                        onTriggered: UndoManager.addChapterAtSec(AudioEngine.currentTime)
                    }
                    MenuItem {
                        text: qsTr("Eliminar todos los capítulos")
                        enabled: ChapterModel.count > 0
                        onTriggered: UndoManager.clearChapters()
                    }
                    MenuSeparator {}
                    MenuItem {
                        text: qsTr("Exportar capítulos JSON (Podcasting 2.0)")
                        enabled: ChapterModel.count > 0
                        onTriggered: bar.appRoot.exportChaptersJson()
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
                MenuItem { text: qsTr("Buscar actualizaciones…"); onTriggered: SparkleUpdater.checkForUpdates() }
                MenuSeparator {}
                MenuItem { text: qsTr("Acerca de Morv Editor…"); onTriggered: bar.appRoot._openWindow(bar.appRoot.dialog("about")) }
            }
        }
    }
}
