pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "WindowPlacement.js" as Placement
import MorvServices

// The speech-model settings: recognition language, the model catalogue with
// downloads, removal and the active choice, and the size check. Created once
// with the main window and only shown and hidden.
ApplicationWindow {
    id: win
    property bool _placed: false
    objectName: "transcriptionSettingsWindow"
    title: qsTr("Transcripción Local (Whisper)")
    width: 560
    height: 580
    color: "#22252a"
    visible: false

    property var modelsList: []
    property bool checking: false
    property bool downloading: false
    property string statusText: ""
    property color statusColor: "#95a5a6"
    readonly property var languages: [
        { label: qsTr("Auto-detectar"), code: "auto" },
        { label: qsTr("Español"), code: "es" },
        { label: qsTr("Inglés"), code: "en" },
        { label: qsTr("Portugués"), code: "pt" },
        { label: qsTr("Francés"), code: "fr" },
        { label: qsTr("Alemán"), code: "de" },
        { label: qsTr("Italiano"), code: "it" },
        { label: qsTr("Japonés"), code: "ja" },
        { label: qsTr("Chino"), code: "zh" }
    ]

    palette.window: "#22252a"
    palette.windowText: "#ecf0f1"
    palette.text: "#ecf0f1"
    palette.buttonText: "#ecf0f1"
    palette.base: "#2a2d32"
    palette.button: "#34383d"
    palette.highlight: "#e74c3c"
    palette.highlightedText: "#ffffff"
    palette.toolTipBase: "#1a1d21"
    palette.toolTipText: "#ecf0f1"
    palette.disabled.windowText: "#6c7479"
    palette.disabled.text: "#6c7479"
    palette.disabled.buttonText: "#6c7479"

    function open() {
        refreshModels()
        Placement.placeOnce(win, false)
        show()
        raise()
        requestActivate()
    }
    function refreshModels() {
        modelsList = Transcription.modelsList
        downloading = Transcription.isDownloading()
    }
    function setStatus(text, colour) {
        statusText = text
        statusColor = colour
    }

    Component.onCompleted: refreshModels()

    Connections {
        target: Transcription
        function onModelStatusChanged() { win.refreshModels() }
        function onDownloadProgressChanged(prog) { downloadBar.value = prog }
        function onDownloadFinished(name) {
            win.setStatus(qsTr("Modelo '%1' descargado correctamente.").arg(name), "#2ecc71")
            Transcription.activeModel = name
        }
        function onDownloadError(msg) { win.setStatus(msg, "#e74c3c") }
        function onModelCheckResult(message, hasUpdates) {
            win.setStatus(message, hasUpdates ? "#f39c12" : "#2ecc71")
            win.checking = false
        }
    }

    // A close button of the window's own: a desktop without a window manager
    // draws no title bar to close it from.
    footer: Rectangle {
        height: 44
        color: "#2a2d32"
        Button {
            objectName: "windowCloseButton"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 12
            text: qsTr("Cerrar")
            onClicked: win.close()
        }
    }

    ScrollView {
        id: scroller
        objectName: "settingsScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical: ScrollBarWhenNeeded {
            parent: scroller
            x: scroller.width - width
            y: scroller.topPadding
            height: scroller.availableHeight
        }

        ColumnLayout {
            x: 16
            width: scroller.availableWidth - 32
            spacing: 16

            Item { Layout.preferredHeight: 0 }
            Label {
                text: qsTr("Transcripción Local")
                font.pixelSize: 18
                font.bold: true
            }
            Label {
                objectName: "engineLine"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: !Transcription.available ? "#e74c3c" : (Transcription.hasGpu ? "#2ecc71" : "#f39c12")
                text: {
                    if (!Transcription.available) {
                        if (Qt.platform.os === "osx")
                            return qsTr("⚠ whisper.cpp no encontrado. Instálalo con:\n  brew install whisper.cpp\no compílalo desde fuente con -DGGML_METAL=ON")
                        return qsTr("⚠ whisper.cpp no encontrado. Compílalo desde fuente con -DGGML_VULKAN=ON;\nen Debian instala antes:\n  sudo apt install build-essential cmake libvulkan-dev glslc")
                    }
                    let t = qsTr("Motor whisper.cpp disponible.") + "\n"
                          + qsTr("GPU: %1 (%2)").arg(Transcription.gpuName).arg(Transcription.gpuBackend)
                    if (!Transcription.hasGpu)
                        t += "\n" + qsTr("⚠ Sin aceleración GPU. La transcripción será más lenta.")
                    return t
                }
            }
            RowLayout {
                spacing: 10
                Label { text: qsTr("Idioma:") }
                ComboBox {
                    id: languageBox
                    objectName: "languageBox"
                    Layout.preferredWidth: 200
                    model: win.languages
                    textRole: "label"
                    Component.onCompleted: {
                        const i = win.languages.findIndex(l => l.code === Transcription.language)
                        currentIndex = i >= 0 ? i : 0
                    }
                    onActivated: index => Transcription.language = win.languages[index].code
                }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: "#3c4146" }
            Label {
                text: qsTr("Modelos disponibles")
                font.pixelSize: 14
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.pixelSize: 10
                color: "#95a5a6"
                text: qsTr("Los modelos se descargan desde Hugging Face y se almacenan en:\n%1").arg(Transcription.modelsDir)
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: win.modelsList
                    delegate: Rectangle {
                        id: card
                        required property var modelData
                        readonly property bool isActive: modelData.active
                        readonly property bool isDownloaded: modelData.downloaded
                        objectName: "modelCard_" + modelData.name
                        Layout.fillWidth: true
                        implicitHeight: Math.max(cardText.implicitHeight, buttons.implicitHeight) + 20
                        radius: 6
                        color: isActive ? Qt.rgba(0.2, 0.6, 0.9, 0.16)
                                        : cardMouse.containsMouse ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(1, 1, 1, 0.04)
                        border.width: isActive ? 1.5 : 0.8
                        border.color: isActive ? "#3498db" : cardMouse.containsMouse ? "#555" : "#3c4146"

                        MouseArea {
                            id: cardMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: card.isDownloaded && !card.isActive ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: if (card.isDownloaded && !card.isActive) Transcription.activeModel = card.modelData.name
                        }
                        ColumnLayout {
                            id: cardText
                            anchors { left: parent.left; right: buttons.left; verticalCenter: parent.verticalCenter; leftMargin: 12; rightMargin: 8 }
                            spacing: 2
                            Label {
                                text: card.modelData.displayName
                                font.pixelSize: 14
                                font.bold: true
                            }
                            Label {
                                Layout.fillWidth: true
                                text: card.modelData.description + " (~" + card.modelData.sizeMB + " MB)"
                                font.pixelSize: 11
                                color: "#bdc3c7"
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                        Column {
                            id: buttons
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter; rightMargin: 10 }
                            width: 100
                            spacing: 4
                            Button {
                                objectName: "modelAction_" + card.modelData.name
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 90
                                height: 28
                                text: card.isDownloaded ? (card.isActive ? qsTr("Activo ✓") : qsTr("Usar")) : qsTr("Descargar")
                                enabled: !win.downloading && !(card.isDownloaded && card.isActive)
                                onClicked: {
                                    if (card.isDownloaded) {
                                        Transcription.activeModel = card.modelData.name
                                    } else {
                                        // An error reported at once replaces this line.
                                        win.setStatus(qsTr("Descargando %1…").arg(card.modelData.displayName), "#f39c12")
                                        Transcription.downloadModel(card.modelData.name)
                                    }
                                }
                            }
                            Button {
                                id: deleteButton
                                objectName: "modelDelete_" + card.modelData.name
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 90
                                height: 22
                                visible: card.isDownloaded && !card.isActive
                                text: qsTr("Eliminar")
                                font.pixelSize: 11
                                hoverEnabled: true
                                contentItem: Text {
                                    text: deleteButton.text
                                    font: deleteButton.font
                                    color: deleteButton.hovered ? "#e74c3c" : "#c0392b"
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                }
                                onClicked: Transcription.deleteModel(card.modelData.name)
                            }
                        }
                    }
                }
            }

            Button {
                objectName: "checkUpdatesButton"
                Layout.alignment: Qt.AlignRight
                text: win.checking ? qsTr("Verificando…") : qsTr("Buscar actualizaciones")
                enabled: !win.checking && !win.downloading
                onClicked: {
                    win.checking = true
                    win.setStatus(qsTr("Verificando modelos descargados…"), "#f39c12")
                    Transcription.checkModelUpdates()
                }
            }
            ColumnLayout {
                objectName: "downloadSection"
                Layout.fillWidth: true
                visible: win.downloading
                spacing: 4
                Label { text: qsTr("Descargando modelo…"); color: "#f39c12" }
                ProgressBar {
                    id: downloadBar
                    objectName: "downloadBar"
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                }
            }
            Label {
                objectName: "statusLine"
                Layout.fillWidth: true
                text: win.statusText
                color: win.statusColor
                font.pixelSize: 11
                wrapMode: Text.Wrap
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: "#3c4146" }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.pixelSize: 10
                font.italic: true
                color: "#7f8c8d"
                text: qsTr("Los modelos Whisper procesan todo el audio localmente. Ningún dato de audio sale de tu máquina.")
            }
            Item { Layout.preferredHeight: 0 }
        }
    }
    onDownloadingChanged: if (downloading) downloadBar.value = Transcription.downloadProgress()
}
