pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvServices

// The export panel's form: the audio choices, the episode's metadata and
// cover, and the buttons. The choices live in the panel; the text fields
// are filled from it by refill() and write every change back to it.
ScrollView {
    id: form
    property var panel

    readonly property alias formatCombo: formatCombo
    readonly property alias ffmpegWarning: ffmpegWarning
    readonly property alias sampleRateCombo: sampleRateCombo
    readonly property alias bitDepthCombo: bitDepthCombo
    readonly property alias normalizeCheck: normalizeCheck
    readonly property alias lufsCombo: lufsCombo
    readonly property alias lufsLabel: lufsLabel
    readonly property alias titleField: titleField
    readonly property alias podcasterField: podcasterField
    readonly property alias podcastField: podcastField
    readonly property alias seasonSpin: seasonSpin
    readonly property alias episodeSpin: episodeSpin
    readonly property alias descriptionArea: descriptionArea
    readonly property alias coverPreview: coverPreview
    readonly property alias chooseCoverButton: chooseCoverButton
    readonly property alias removeCoverButton: removeCoverButton
    readonly property alias coverError: coverError
    readonly property alias cancelButton: cancelButton
    readonly property alias exportButton: exportButton
    readonly property alias refusal: refusal

    clip: true
    contentWidth: availableWidth
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    function refill() {
        titleField.text = panel.title
        podcasterField.text = panel.podcaster
        podcastField.text = panel.podcast
        descriptionArea.text = panel.description
        seasonSpin.value = panel.season
        episodeSpin.value = panel.episode
        for (const f of [titleField, podcasterField, podcastField])
            f.cursorPosition = 0
    }

    component RowLabel: Label {
        color: form.panel.textSec
        font.pixelSize: 12
        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
    }
    component Choice: ComboBox {
        Layout.fillWidth: true
        textRole: "label"
        valueRole: "value"
        font.pixelSize: 12
    }
    component Field: TextField {
        Layout.fillWidth: true
        font.pixelSize: 12
        selectByMouse: true
    }

    ColumnLayout {
        width: form.availableWidth
        spacing: 10

        GridLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.bottomMargin: 0
            columns: 2
            columnSpacing: 10
            rowSpacing: 8

            Label {
                Layout.columnSpan: 2
                text: qsTr("Exportar episodio")
                color: form.panel.textPri
                font.pixelSize: 16
                font.bold: true
            }

            RowLabel { text: qsTr("Formato:") }
            Choice {
                id: formatCombo
                objectName: "exportFormatCombo"
                model: form.panel.formats
                currentIndex: form.panel.formatIndex
                onActivated: (index) => form.panel.formatIndex = index
            }

            Label {
                id: ffmpegWarning
                objectName: "exportFfmpegWarning"
                Layout.columnSpan: 2
                Layout.fillWidth: true
                visible: form.panel.ffmpegMissingForFormat
                text: qsTr("⚠️ ffmpeg no está instalado. Para exportar a este formato debes instalar ffmpeg o seleccionar M4A o WAV (nativos sin dependencias).")
                color: "#e67e22"
                font.pixelSize: 11
                wrapMode: Text.WordWrap
            }

            RowLabel { text: qsTr("Sample rate:") }
            Choice {
                id: sampleRateCombo
                objectName: "exportSampleRateCombo"
                model: form.panel.sampleRates
                currentIndex: form.panel.sampleRateIndex
                onActivated: (index) => form.panel.sampleRateIndex = index
            }

            RowLabel { text: qsTr("Bit depth:"); visible: form.panel.selectedFormat === "wav" }
            Choice {
                id: bitDepthCombo
                objectName: "exportBitDepthCombo"
                visible: form.panel.selectedFormat === "wav"
                model: form.panel.bitDepths
                currentIndex: form.panel.bitDepthIndex
                onActivated: (index) => form.panel.bitDepthIndex = index
            }

            CheckBox {
                id: normalizeCheck
                objectName: "exportNormalizeCheck"
                Layout.columnSpan: 2
                text: qsTr("Normalizar a LUFS")
                font.pixelSize: 12
                checked: form.panel.normalize
                onToggled: form.panel.normalize = checked
            }

            RowLabel { id: lufsLabel; text: qsTr("Objetivo:"); visible: form.panel.normalize }
            Choice {
                id: lufsCombo
                objectName: "exportLufsCombo"
                visible: form.panel.normalize
                model: form.panel.lufsTargets
                currentIndex: form.panel.lufsIndex
                onActivated: (index) => form.panel.lufsIndex = index
            }

            Rectangle {
                Layout.columnSpan: 2
                Layout.fillWidth: true
                Layout.topMargin: 6
                Layout.preferredHeight: 1
                color: form.panel.divider
            }
            Label {
                Layout.columnSpan: 2
                text: qsTr("METADATOS")
                color: form.panel.accent
                font.pixelSize: 12
                font.bold: true
            }

            RowLabel { text: qsTr("Título:") }
            Field {
                id: titleField
                objectName: "exportTitleField"
                onTextChanged: form.panel.title = text
            }
            RowLabel { text: qsTr("Podcaster:") }
            Field {
                id: podcasterField
                objectName: "exportPodcasterField"
                onTextChanged: form.panel.podcaster = text
            }
            RowLabel { text: qsTr("Podcast:") }
            Field {
                id: podcastField
                objectName: "exportPodcastField"
                onTextChanged: form.panel.podcast = text
            }
            RowLabel { text: qsTr("Temporada:") }
            SpinBox {
                id: seasonSpin
                objectName: "exportSeasonSpin"
                from: 0
                to: 999
                editable: true
                font.pixelSize: 12
                onValueChanged: form.panel.season = value
            }
            RowLabel { text: qsTr("Episodio:") }
            SpinBox {
                id: episodeSpin
                objectName: "exportEpisodeSpin"
                from: 0
                to: 9999
                editable: true
                font.pixelSize: 12
                onValueChanged: form.panel.episode = value
            }
            RowLabel {
                text: qsTr("Descripción:")
                Layout.alignment: Qt.AlignRight | Qt.AlignTop
                Layout.topMargin: 6
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: 60
                background: Rectangle {
                    color: "#1f2226"
                    radius: 2
                    border.color: descriptionArea.activeFocus ? form.panel.accent : form.panel.divider
                }
                TextArea {
                    id: descriptionArea
                    objectName: "exportDescriptionArea"
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 12
                    selectByMouse: true
                    onTextChanged: form.panel.description = text
                }
            }
            RowLabel {
                text: qsTr("Portada:")
                Layout.alignment: Qt.AlignRight | Qt.AlignTop
                Layout.topMargin: 4
            }
            RowLayout {
                spacing: 10
                Rectangle {
                    id: coverPreview
                    objectName: "exportCoverPreview"
                    readonly property bool hasImage: coverImage.status === Image.Ready
                    Layout.preferredWidth: 64
                    Layout.preferredHeight: 64
                    radius: 4
                    color: "#1f2226"
                    border.color: form.panel.divider
                    clip: true
                    Image {
                        id: coverImage
                        anchors.fill: parent
                        anchors.margins: 1
                        source: form.panel.coverPath !== "" ? FileHelper.pathToUrl(form.panel.coverPath) : ""
                        fillMode: Image.PreserveAspectCrop
                        sourceSize.width: 128
                        sourceSize.height: 128
                        asynchronous: true
                        cache: false
                    }
                    Label {
                        anchors.centerIn: parent
                        visible: form.panel.coverPath === ""
                        text: qsTr("sin\nportada")
                        horizontalAlignment: Text.AlignHCenter
                        color: form.panel.textSec
                        font.pixelSize: 10
                    }
                }
                ColumnLayout {
                    spacing: 4
                    Button {
                        id: chooseCoverButton
                        objectName: "exportChooseCoverButton"
                        text: qsTr("Elegir…")
                        font.pixelSize: 12
                        onClicked: form.panel.chooseCover()
                    }
                    Button {
                        id: removeCoverButton
                        objectName: "exportRemoveCoverButton"
                        text: qsTr("Quitar")
                        font.pixelSize: 12
                        enabled: form.panel.coverPath !== ""
                        onClicked: form.panel.removeCover()
                    }
                }
            }
            Item { visible: coverError.visible }
            Label {
                id: coverError
                objectName: "exportCoverError"
                Layout.fillWidth: true
                visible: text !== ""
                text: form.panel.coverErrorText
                wrapMode: Text.Wrap
                color: "#e74c3c"
                font.pixelSize: 11
            }
        }

        Label {
            id: refusal
            objectName: "exportRefusal"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            visible: text !== ""
            text: form.panel.refusalText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignRight
            color: "#f39c12"
            font.pixelSize: 11
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 6
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                id: cancelButton
                objectName: "exportCancelButton"
                text: qsTr("Cancelar")
                font.pixelSize: 12
                onClicked: form.panel.close()
            }
            Button {
                id: exportButton
                objectName: "exportStartButton"
                text: qsTr("Exportar…")
                font.pixelSize: 12
                highlighted: true
                enabled: !form.panel.ffmpegMissingForFormat && !form.panel.isExporting
                onClicked: form.panel.startExport()
            }
        }
    }
}
