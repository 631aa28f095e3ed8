pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import MorvServices
import MorvIcons 1.0

// The timeline area: ruler, the lanes over TrackModel, the playhead over all
// of them, the horizontal scroll bar, the layer dragged clips are drawn in and
// the drop target that turns audio files into new tracks.
LaneHost {
    id: view
    property EditorState appRoot
    readonly property bool hasTracks: TrackModel.count > 0
    readonly property real clipAreaWidth: {
        void laneList.count
        const first = laneList.count > 0 ? laneList.itemAtIndex(0) : null
        if (first)
            return first.clipAreaWidth
        return Math.max(1, laneList.width - (appRoot ? appRoot.clipAreaLeftPx : 340) - 6)
    }
    property alias dragOverlayItem: dragLayer
    laneList: laneList
    property alias ruler: ruler
    property alias playhead: playhead
    property alias scrollBar: scrollBar
    property alias dropArea: dropArea
    property alias emptyText: emptyText

    // The clip menu and the two clip dialogs, one of each for all the lanes,
    // made the first time a lane asks for one and kept after: a hidden menu
    // and window in every lane cost memory for each lane, and a lane the
    // list drops as it scrolls would take its open dialog with it.
    popups: ClipPopups { host: view }
    readonly property var clipMenu: popups.menu
    readonly property var fadeDialog: popups.fadeDialog
    readonly property var declickWindow: popups.declickWindow
    function clipPopup(kind) { return popups.get(kind) }
    // The lane of a row, or null while it has none.
    function laneAt(trackIndex) {
        if (trackIndex < 0 || trackIndex >= laneList.count)
            return null
        return laneList.itemAtIndex(trackIndex)
    }

    function importDroppedUrls(urls) {
        for (let i = 0; i < urls.length; ++i) {
            const url = urls[i].toString()
            if (!UndoManager.importAudioFile(-1, url, 0))
                console.warn("[Drop] Falló la importación de:", url)
        }
    }

    // The hint with its quoted words (« », “ ” or " ") made a link.
    function hintWithLink(hint) {
        const esc = (t) => t.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
        const m = /(«[^»]*»|“[^”]*”|"[^"]*")/.exec(hint)
        if (!m)
            return esc(hint)
        return esc(hint.slice(0, m.index)) + "<a href=\"addTrack\">" + esc(m[1]) + "</a>"
                + esc(hint.slice(m.index + m[1].length))
    }

    // The empty background: a click there clears the track selection.
    MouseArea {
        anchors.fill: parent
        onClicked: view.appRoot.clearTrackSelection()
    }

    DropArea {
        id: dropArea
        anchors.fill: parent
        onEntered: (drag) => {
            if (!drag.hasUrls)
                drag.accepted = false
        }
        onDropped: (drop) => {
            if (!drop.hasUrls)
                return
            view.importDroppedUrls(drop.urls)
            drop.acceptProposedAction()
        }
        Rectangle {
            anchors.fill: parent
            visible: dropArea.containsDrag
            color: Qt.rgba(0.91, 0.3, 0.24, 0.08)
            border.width: 2
            border.color: Theme.accent
        }
    }

    Column {
        id: emptyText
        anchors.centerIn: parent
        visible: !view.hasTracks
        spacing: 6
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("No hay pistas.")
            color: "#95a5a6"
            font.pixelSize: 15
        }
        // The quoted words of the hint are the control they name: a click on
        // them inserts a track as the header's button does.
        Text {
            id: addTrackHint
            objectName: "addTrackHint"
            anchors.horizontalCenter: parent.horizontalCenter
            readonly property string hint: qsTr("Pulsa «+ Añadir pista» o arrastra un archivo de audio aquí.")
            text: view.hintWithLink(hint)
            textFormat: Text.StyledText
            color: "#7a8389"
            linkColor: Theme.accent
            font.pixelSize: 12
            onLinkActivated: view.appRoot.addTrackAtStart()
            HoverHandler { cursorShape: addTrackHint.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor }
        }
    }

    Ruler {
        id: ruler
        appRoot: view.appRoot
        leftOffsetPx: view.appRoot.clipAreaLeftPx
        width: parent.width
        visible: view.hasTracks
    }

    ListView {
        id: laneList
        y: ruler.height
        width: parent.width
        height: Math.max(0, parent.height - ruler.height - (scrollBar.visible ? scrollBar.height : 0))
        visible: view.hasTracks
        clip: true
        spacing: 4
        boundsBehavior: Flickable.StopAtBounds
        model: TrackModel
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        delegate: TrackComponent {
            id: laneDelegate
            // The roles, by their model names (several match lane properties).
            required property int index
            required property var model

            width: ListView.view.width
            appRoot: view.appRoot
            laneHost: view
            trackIndex: index
            trackName: model.name
            trackColor: model.color
            isMuted: model.muted
            isSolo: model.solo
            isArmed: model.armed
            inputDeviceId: model.inputDevice
            inputDeviceName: model.inputDeviceName
            inputMode: model.inputMode
            inputChannelIndex: model.inputChannelIndex
            gain: model.gain
            pan: model.pan
            duration: model.duration
            hasAudio: model.hasAudio
            accentColor: Theme.accent
            panelColor: Theme.panelBg2
            textColor: Theme.textPri
            subtextColor: Theme.textSec
            dividerColor: Theme.divider
            devicesModel: PipeWireManager
            dragOverlayItem: dragLayer

            onRequestArmToggle: UndoManager.toggleArmed(index)
            onRequestMuteToggle: UndoManager.toggleMute(index)
            onRequestSoloToggle: UndoManager.toggleSolo(index)
            onRequestDelete: {
                view.appRoot.askDeleteTracks([index])
            }
            onRequestClearAudio: {
                UndoManager.clearAudio(index)
                AudioEngine.seekTime(0)
                view.appRoot.timelineScrollX = 0
            }
            onRequestNameChange: (newName) => UndoManager.renameTrack(index, newName)
            onRequestGainChange: (value) => UndoManager.setGain(index, value)
            onRequestPanChange: (value) => UndoManager.setPan(index, value)
            onRequestDeviceChange: (devId, devName) => TrackModel.updateInputDevice(index, devId, devName)
            onRequestChannelChange: (mode, channelIndex) => TrackModel.updateInputChannel(index, mode, channelIndex)
        }
    }

    // Dragged clips draw their ghost here, above every lane.
    Item {
        id: dragLayer
        x: view.appRoot.clipAreaLeftPx
        y: laneList.y
        width: Math.max(0, view.width - x)
        height: laneList.height
        clip: true
        z: 5
    }

    TimelineScrollBar {
        id: scrollBar
        appRoot: view.appRoot
        anchors.bottom: parent.bottom
        width: parent.width
        visible: view.hasTracks && view.appRoot.timelineZoom > 1.001
    }

    Playhead {
        id: playhead
        appRoot: view.appRoot
        frame: view
        z: 6
        x: view.appRoot.clipAreaLeftPx + viewX - width / 2
        y: 0
        height: ruler.height + laneList.height
        visible: view.hasTracks && viewX >= -10 && viewX <= laneList.width - view.appRoot.clipAreaLeftPx + 10
    }
}
