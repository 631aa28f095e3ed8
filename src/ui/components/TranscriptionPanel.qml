pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvServices
import MorvIcons 1.0

// The transcript pane under the timeline: the selected track's segments as
// chips that follow the playhead and the search, or the state of a run.
// It also owns what starts a transcription (the overwrite question) and the
// model settings window, so they live exactly as long as the main window.
Rectangle {
    id: panel
    objectName: "transcriptionPanel"
    required property EditorState appRoot
    property int trackIndex: appRoot ? appRoot.selectedTrack : -1
    property bool hasData: false
    property bool transcribing: false
    property real progress: 0
    property var segments: []
    property string searchQuery: ""

    // The model settings window, made by makeSettingsWindow() the first time
    // it is wanted and kept from then on; null until then.
    property var settingsWindow: null
    function makeSettingsWindow() {
        if (!settingsWindow) {
            settingsWindow = settingsMaker.createObject(panel)
            if (!settingsWindow)
                console.warn("[TranscriptionPanel] the settings window could not be made")
        }
        return settingsWindow
    }
    readonly property alias confirmDialog: confirmDlg

    color: Theme.panelBg

    function refresh() {
        if (trackIndex < 0) {
            hasData = false
            transcribing = false
            segments = []
            return
        }
        transcribing = Transcription.isTranscribing(trackIndex)
        hasData = Transcription.hasTranscription(trackIndex)
        progress = Transcription.transcriptionProgress(trackIndex)
        segments = hasData ? Transcription.transcriptionSegments(trackIndex) : []
    }
    function triggerTranscription(idx) {
        if (idx < 0)
            return
        if (Transcription.hasTranscription(idx)) {
            confirmDlg.pendingIndex = idx
            confirmDlg.open()
        } else {
            Transcription.transcribeTrack(idx)
        }
    }
    function checkAutoTranscribe() {
        const sel = appRoot.selectedTrack
        if (appRoot.autoTranscribeOnShow && appRoot.isManuscriptVisible && sel >= 0
                && !Transcription.hasTranscription(sel) && !Transcription.isTranscribing(sel))
            Transcription.transcribeTrack(sel)
    }
    function allText() {
        let joined = ""
        for (const s of segments)
            joined += (s.text || "") + " "
        console.log("[Manuscript] Copiando texto:", joined.length, "caracteres")
        return joined.trim()
    }

    Component.onCompleted: refresh()
    onTrackIndexChanged: refresh()

    Connections {
        target: Transcription
        function onTranscriptionStateChanged(idx) {
            if (idx !== panel.trackIndex)
                return
            panel.refresh()
            if (panel.transcribing || panel.hasData)
                panel.appRoot.isManuscriptVisible = true
        }
        function onTranscriptionFinished(idx) {
            if (idx !== panel.trackIndex)
                return
            panel.refresh()
            if (panel.hasData)
                panel.appRoot.isManuscriptVisible = true
        }
        function onTranscriptionProgressChanged(idx, prog) {
            if (idx !== panel.trackIndex)
                return
            panel.transcribing = true
            panel.progress = prog
        }
    }
    Connections {
        target: panel.appRoot
        function onIsManuscriptVisibleChanged() { panel.checkAutoTranscribe() }
        function onSelectedTrackChanged() { panel.checkAutoTranscribe() }
        function onAutoTranscribeOnShowChanged() { panel.checkAutoTranscribe() }
    }

    component GlyphButton: ToolButton {
        id: gb
        property string glyph
        property string tip
        property color hoverColor: Theme.textPri
        implicitWidth: 28
        implicitHeight: 28
        hoverEnabled: true
        background: Rectangle { radius: 4; color: gb.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent" }
        contentItem: Text {
            text: gb.glyph
            font.family: "Material Symbols Outlined"
            font.pixelSize: 18
            color: gb.hovered ? gb.hoverColor : Theme.textSec
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        ToolTip.visible: hovered && tip !== ""
        ToolTip.delay: 500
        ToolTip.text: tip
    }

    Rectangle {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 32
        color: Theme.panelBg2
        Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 1; color: Theme.divider }

        RowLayout {
            anchors { fill: parent; leftMargin: 10; rightMargin: 6 }
            spacing: 8
            Label {
                text: "Manuscript"
                font.bold: true
                color: Theme.accent
            }
            Label {
                visible: panel.trackIndex >= 0
                text: qsTr("- Pista %1").arg(panel.trackIndex + 1)
                color: Theme.textSec
                font.pixelSize: 11
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                id: searchBox
                objectName: "manuscriptSearch"
                visible: panel.hasData && !panel.transcribing
                implicitWidth: 200
                implicitHeight: 24
                radius: 4
                color: "#111418"
                RowLayout {
                    anchors { fill: parent; leftMargin: 6; rightMargin: 2 }
                    spacing: 4
                    Text {
                        text: "\ue8b6"
                        font.family: "Material Symbols Outlined"
                        font.pixelSize: 16
                        color: Theme.textSec
                    }
                    TextField {
                        id: searchField
                        objectName: "manuscriptSearchField"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        placeholderText: qsTr("Buscar...")
                        color: Theme.textPri
                        placeholderTextColor: Theme.textSec
                        font.pixelSize: 12
                        padding: 0
                        background: null
                        onTextChanged: {
                            panel.searchQuery = text.toLowerCase()
                            console.log("[Manuscript] Buscando:", panel.searchQuery)
                        }
                    }
                    GlyphButton {
                        objectName: "manuscriptSearchClear"
                        visible: searchField.text !== ""
                        glyph: "\ue5cd"
                        implicitWidth: 20
                        implicitHeight: 20
                        onClicked: { searchField.text = ""; panel.searchQuery = "" }
                    }
                }
            }
            GlyphButton {
                objectName: "manuscriptCopy"
                visible: searchBox.visible
                glyph: "\ue14d"
                tip: qsTr("Copiar todo el texto")
                onClicked: Transcription.copyToClipboard(panel.allText())
            }
            GlyphButton {
                objectName: "manuscriptClose"
                glyph: "\ue5cd"
                hoverColor: Theme.accent
                tip: qsTr("Cerrar Manuscrito (Ctrl+M)")
                onClicked: panel.appRoot.isManuscriptVisible = false
            }
        }
    }

    Item {
        id: body
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }

        // A run in progress.
        Item {
            anchors.fill: parent
            visible: panel.transcribing
            Rectangle {
                objectName: "manuscriptProgressStrip"
                anchors { left: parent.left; top: parent.top }
                height: 2
                width: parent.width * panel.progress
                color: Theme.accent
                Behavior on width { NumberAnimation { duration: 200 } }
            }
            Column {
                anchors.centerIn: parent
                spacing: 8
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    BusyIndicator { width: 24; height: 24; running: panel.transcribing }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Transcribiendo… %1%").arg(Math.round(panel.progress * 100))
                        color: Theme.textPri
                    }
                }
                Button {
                    objectName: "manuscriptCancel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    flat: true
                    text: qsTr("Cancelar")
                    onClicked: Transcription.cancelTranscription(panel.trackIndex)
                }
            }
        }

        // Nothing to show yet.
        Column {
            anchors.centerIn: parent
            visible: !panel.transcribing && !panel.hasData
            spacing: 10
            Label {
                objectName: "manuscriptEmptyLine"
                anchors.horizontalCenter: parent.horizontalCenter
                text: panel.trackIndex < 0 ? qsTr("Selecciona una pista para ver o generar su transcripción.")
                                           : qsTr("No hay transcripción para la pista seleccionada.")
                color: Theme.textSec
            }
            Button {
                objectName: "manuscriptTranscribe"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: panel.trackIndex >= 0 && Transcription.available
                text: qsTr("Transcribir pista")
                onClicked: panel.triggerTranscription(panel.trackIndex)
            }
        }

        // The transcript.
        Flickable {
            id: chipsView
            objectName: "manuscriptChips"
            anchors { fill: parent; margins: 14 }
            visible: panel.hasData && !panel.transcribing
            clip: true
            contentWidth: width
            contentHeight: chipFlow.height
            flickableDirection: Flickable.VerticalFlick
            ScrollBar.vertical: ScrollBar {}

            Flow {
                id: chipFlow
                width: Math.min(800, chipsView.width)
                x: (chipsView.width - width) / 2
                spacing: 6
                Repeater {
                    id: chipRepeater
                    model: panel.segments
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        required property int index
                        readonly property real startSec: modelData.startSec || 0
                        readonly property real endSec: modelData.endSec || 0
                        readonly property string chipText: modelData.text || ""
                        readonly property real now: AudioEngine.currentTime
                        // Both ends count, so neighbours share their boundary.
                        readonly property bool active: now >= startSec && now <= endSec
                        readonly property bool matching: panel.searchQuery !== ""
                                                         && chipText.toLowerCase().indexOf(panel.searchQuery) >= 0
                        objectName: "chip" + index
                        width: Math.min(chipLabel.implicitWidth + 12, chipFlow.width)
                        height: chipLabel.implicitHeight + 8
                        radius: 4
                        color: active ? Theme.accent
                                      : matching ? "#f1c40f"
                                                 : chipMouse.containsMouse ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                        border.width: matching ? 1 : 0
                        border.color: "#f39c12"
                        Text {
                            id: chipLabel
                            x: 6
                            y: 4
                            width: Math.min(implicitWidth, chipFlow.width - 12)
                            text: chip.chipText
                            wrapMode: Text.Wrap
                            font.pixelSize: 15
                            font.bold: chip.matching
                            color: chip.active ? "#ffffff" : chip.matching ? "#000000" : Theme.textPri
                        }
                        MouseArea {
                            id: chipMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: AudioEngine.seekTime(chip.startSec)
                        }
                    }
                }
            }
        }
    }

    ModalDialog {
        id: confirmDlg
        objectName: "overwriteTranscriptDialog"
        parent: Overlay.overlay
        property int pendingIndex: -1
        width: 380
        title: qsTr("Sobrescribir transcripción")
        standardButtons: Dialog.Yes | Dialog.No
        Column {
            width: parent.width
            spacing: 8
            Label {
                width: parent.width
                font.bold: true
                wrapMode: Text.WordWrap
                text: qsTr("Esta pista ya tiene una transcripción generada.")
            }
            Label {
                width: parent.width
                wrapMode: Text.WordWrap
                text: qsTr("¿Deseas volver a transcribirla? Se eliminará la transcripción anterior permanentemente.")
            }
        }
        onAccepted: {
            if (pendingIndex >= 0)
                Transcription.transcribeTrack(pendingIndex)
            pendingIndex = -1
        }
        onRejected: pendingIndex = -1
    }

    Component {
        id: settingsMaker
        TranscriptionSettings {}
    }
}
