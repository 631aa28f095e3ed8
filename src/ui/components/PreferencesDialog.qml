pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.platform as Platform
import MorvIcons 1.0
import "WindowPlacement.js" as Placement
import MorvServices

// Every control writes the window's setting as it changes; there is nothing to
// confirm or cancel.
ApplicationWindow {
    id: win
    property bool _placed: false
    property EditorState appRoot
    readonly property color accent: Theme.accent
    readonly property color textPri: Theme.textPri
    readonly property color textSec: Theme.textSec
    readonly property string monoFont: typeof FixedFontFamily !== "undefined" ? FixedFontFamily : "monospace"

    property alias languageCombo: languageCombo
    property alias dynamicNormCheck: dynamicNormCheck
    property alias lufsSlider: lufsSlider
    property alias lufsLabel: lufsLabel
    property alias rippleCheck: rippleCheck
    property alias returnPlayheadCheck: returnPlayheadCheck
    property alias sampleRateCombo: sampleRateCombo
    property alias bitDepthCombo: bitDepthCombo
    property alias projectsDirField: projectsDirField
    property alias chooseDirButton: chooseDirButton
    property alias clearDirButton: clearDirButton
    property alias folderDialog: folderDialog

    // The named loudness targets; a value within half a unit of one takes its name.
    function lufsTargetText(value) {
        const named = [[-16, "Podcast"], [-14, "Spotify"], [-19, "Apple"], [-23, "EBU R128"], [-24, "Broadcast US"]]
        for (let i = 0; i < named.length; ++i) {
            if (Math.abs(value - named[i][0]) < 0.5)
                return named[i][0] + " LUFS  " + named[i][1]
        }
        return value.toFixed(0) + " LUFS"
    }

    // The folder the library keeps its podcasts in when none is chosen.
    property Library libraryView: null
    readonly property string defaultProjectsDir: libraryView
                                                 ? libraryView.defaultBaseDir()
                                                 : FileHelper.homeDir() + "/MorvProjects"
    // A path under the home folder, written from "~" as people say it.
    function shownPath(path) {
        const home = FileHelper.homeDir()
        return home !== "" && (path === home || path.startsWith(home + "/")) ? "~" + path.slice(home.length) : path
    }

    function languageIndex(lang) {
        return lang === "es" ? 1 : lang === "en" ? 2 : 0
    }

    function open() {
        Placement.placeOnce(win, false)
        show()
        raise()
        requestActivate()
    }

    width: 560
    height: 680
    minimumWidth: 480
    minimumHeight: 500
    visible: false
    title: qsTr("Preferencias")
    color: "#22252a"
    palette.window: "#22252a"
    palette.windowText: "#ecf0f1"
    palette.text: "#ecf0f1"
    palette.base: "#2a2d32"
    palette.button: "#34383d"
    palette.buttonText: "#ecf0f1"
    palette.highlight: "#e74c3c"
    palette.highlightedText: "#ffffff"
    palette.disabled.windowText: "#6c7479"
    palette.disabled.text: "#6c7479"
    palette.disabled.buttonText: "#6c7479"

    header: Rectangle {
        height: 44
        color: "#2a2d32"
        Label {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 16
            text: qsTr("Preferencias")
            font.pixelSize: 16
            font.bold: true
            color: win.textPri
        }
        // A close button of the window's own: a desktop without a window
        // manager draws no title bar to close it from.
        Button {
            objectName: "windowCloseButton"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 12
            text: qsTr("Cerrar")
            onClicked: win.close()
        }
    }

    component SectionHeading: Label {
        color: win.accent
        font.pixelSize: 11
        font.bold: true
        Layout.topMargin: 12
    }

    component SectionFrame: Frame {
        Layout.fillWidth: true
        padding: 12
        background: Rectangle { color: "#2a2d32"; radius: 6 }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical: ScrollBarWhenNeeded {
            objectName: "windowScrollBar"
            parent: scroll
            x: scroll.width - width
            y: scroll.topPadding
            height: scroll.availableHeight
        }

        ColumnLayout {
            x: 16
            width: scroll.availableWidth - 32
            spacing: 6

            SectionHeading { text: qsTr("IDIOMA / LANGUAGE") }
            SectionFrame {
                RowLayout {
                    anchors.fill: parent
                    spacing: 10
                    Label { text: qsTr("Idioma de la aplicación:"); color: win.textPri }
                    ComboBox {
                        id: languageCombo
                        Layout.fillWidth: true
                        textRole: "text"
                        valueRole: "value"
                        model: [
                            { text: qsTr("Automático (según el sistema)"), value: "auto" },
                            { text: "Español", value: "es" },
                            { text: "English", value: "en" }
                        ]
                        currentIndex: win.languageIndex(LanguageManager.currentLanguage)
                        onActivated: (index) => LanguageManager.setLanguage(model[index].value)
                    }
                }
            }

            SectionHeading { text: qsTr("NORMALIZACIÓN DINÁMICA") }
            SectionFrame {
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 6
                    CheckBox {
                        id: dynamicNormCheck
                        text: qsTr("Normalización automática y dinámica")
                        checked: win.appRoot ? win.appRoot.dynamicNormEnabled : false
                        onToggled: win.appRoot.dynamicNormEnabled = checked
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        font.pixelSize: 10
                        color: win.textSec
                        text: qsTr("Analiza LUFS por clip (EBU R128) al parar la grabación y ajusta cada clip al nivel objetivo. Incluye limitador de picos (-1 dBTP) para evitar saturación.")
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Slider {
                            id: lufsSlider
                            Layout.fillWidth: true
                            from: -30
                            to: -10
                            stepSize: 1
                            snapMode: Slider.SnapAlways
                            value: win.appRoot ? win.appRoot.dynamicNormTargetLufs : -16
                            enabled: dynamicNormCheck.checked
                            opacity: enabled ? 1.0 : 0.4
                            onMoved: win.appRoot.dynamicNormTargetLufs = value
                            ToolTip.visible: pressed
                            ToolTip.text: value.toFixed(0) + " LUFS"
                        }
                        Label {
                            id: lufsLabel
                            Layout.preferredWidth: 190
                            text: win.lufsTargetText(lufsSlider.value)
                            font.family: win.monoFont
                            font.pixelSize: 13
                            color: win.textPri
                        }
                    }
                }
            }

            SectionHeading { text: qsTr("EDICIÓN") }
            SectionFrame {
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 6
                    CheckBox {
                        id: rippleCheck
                        Layout.fillWidth: true
                        text: qsTr("Modo ripple por defecto (imán activado al iniciar)")
                        checked: win.appRoot ? win.appRoot.rippleEdit : false
                        onToggled: win.appRoot.rippleEdit = checked
                    }
                    CheckBox {
                        id: returnPlayheadCheck
                        Layout.fillWidth: true
                        text: qsTr("Devolver el cursor a la posición de inicio al detener la reproducción")
                        checked: win.appRoot ? win.appRoot.returnPlayheadOnStop : false
                        onToggled: win.appRoot.returnPlayheadOnStop = checked
                    }
                }
            }

            SectionHeading { text: qsTr("EXPORTACIÓN / PROYECTO") }
            SectionFrame {
                GridLayout {
                    anchors.fill: parent
                    columns: 2
                    columnSpacing: 10
                    rowSpacing: 8

                    Label { text: qsTr("Sample rate:"); color: win.textPri }
                    ComboBox {
                        id: sampleRateCombo
                        Layout.fillWidth: true
                        textRole: "text"
                        valueRole: "value"
                        model: [
                            { text: qsTr("48000 Hz (recomendado)"), value: 48000 },
                            { text: qsTr("44100 Hz (CD)"), value: 44100 }
                        ]
                        currentIndex: win.appRoot && win.appRoot.prefSampleRate === 44100 ? 1 : 0
                        onActivated: (index) => win.appRoot.prefSampleRate = model[index].value
                    }

                    Label { text: qsTr("Bit depth (WAV):"); color: win.textPri }
                    ComboBox {
                        id: bitDepthCombo
                        Layout.fillWidth: true
                        textRole: "text"
                        valueRole: "value"
                        model: [
                            { text: qsTr("16 bits (PCM)"), value: 16 },
                            { text: qsTr("24 bits (PCM)"), value: 24 },
                            { text: qsTr("32 bits (float)"), value: 32 }
                        ]
                        currentIndex: !win.appRoot ? 1 : win.appRoot.prefBitDepth === 16 ? 0
                                                        : win.appRoot.prefBitDepth === 32 ? 2 : 1
                        onActivated: (index) => win.appRoot.prefBitDepth = model[index].value
                    }

                    Label { text: qsTr("Carpeta de proyectos:"); color: win.textPri }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        TextField {
                            id: projectsDirField
                            Layout.fillWidth: true
                            readOnly: true
                            text: win.appRoot ? win.appRoot.prefProjectsDir : ""
                            placeholderText: qsTr("(usa %1)").arg(win.shownPath(win.defaultProjectsDir))
                        }
                        Button {
                            id: chooseDirButton
                            text: qsTr("Elegir…")
                            onClicked: {
                                if (win.appRoot && win.appRoot.prefProjectsDir !== "")
                                    folderDialog.currentFolder = FileHelper.pathToUrl(win.appRoot.prefProjectsDir)
                                folderDialog.open()
                            }
                        }
                        Button {
                            id: clearDirButton
                            text: qsTr("Quitar")
                            enabled: projectsDirField.text !== ""
                            onClicked: win.appRoot.prefProjectsDir = ""
                        }
                    }
                }
            }
            Item { Layout.preferredHeight: 16 }
        }
    }

    Platform.FolderDialog {
        id: folderDialog
        title: qsTr("Carpeta por defecto para proyectos")
        onAccepted: win.appRoot.prefProjectsDir = FileHelper.urlToLocalFile(String(folder))
    }
}
