import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.platform as Platform
import MorvServices
import MorvIcons 1.0

// The controls panel of a lane: name, buttons, input routing, gain and pan.
// It changes nothing itself for what can be undone: it raises the lane's
// request signals, which the lane list turns into edit-history calls.
Rectangle {
    id: header
    // The lane (a TrackComponent) this header belongs to; untyped, since
    // that type holds this one and QML types may not refer to each other.
    required property var lane
    readonly property EditorState appRoot: lane.appRoot

    readonly property alias nameField: nameField
    readonly property alias deleteButton: deleteButton
    readonly property alias armButton: armButton
    readonly property alias muteButton: muteButton
    readonly property alias soloButton: soloButton
    readonly property alias fxButton: fxButton
    readonly property alias menuButton: menuButton
    // The three lists are the header's dearest parts to make and to draw
    // first: they are made after the lane, a few at a time between frames,
    // so that a document's lanes come in one frame. Null until then.
    readonly property var deviceCombo: deviceLoader.item
    readonly property var modeCombo: modeLoader.item
    readonly property var channelCombo: channelLoader.item
    readonly property alias gainKnob: gainKnob
    readonly property alias panKnob: panKnob
    readonly property alias gainReadout: gainReadout
    // Made the first time it opens: a lane's first frame has no need of it,
    // and each native menu with its items costs the icon theme's lookup.
    readonly property Platform.Menu trackMenu: _trackMenu
    property Platform.Menu _trackMenu: null
    readonly property alias reorderArea: reorderArea
    property bool fxActive: false
    property var channelOptions: []

    color: lane.isTrackSelected ? Qt.rgba(lane.trackColor.r, lane.trackColor.g, lane.trackColor.b, 0.06) : "transparent"
    clip: true

    // The options of the channel list for a device of n channels.
    function buildChannelOptions(n, mode) {
        if (!(n > 0))
            n = 2
        const out = []
        if (mode === 1) {
            for (let c = 0; c < n; ++c)
                out.push({ text: qsTr("Canal %1").arg(c + 1), value: c })
        } else if (n === 1) {
            out.push({ text: qsTr("Canal %1").arg(1), value: 0 })
        } else {
            for (let c = 0; c + 1 < n; ++c)
                out.push({ text: qsTr("Canales %1/%2").arg(c + 1).arg(c + 2), value: c })
        }
        return out
    }

    function gainDbText(v) {
        return (20 * Math.log10(Math.max(0.001, v))).toFixed(1)
    }

    function rebuildChannels() {
        const n = PipeWireManager.deviceChannelCount(lane.inputDeviceId)
        const opts = buildChannelOptions(n, lane.inputMode === 1 ? 1 : 0)
        channelOptions = opts
        if (!channelCombo)
            return
        let idx = 0
        for (let i = 0; i < opts.length; ++i) {
            if (opts[i].value === lane.inputChannelIndex) {
                idx = i
                break
            }
        }
        channelCombo.currentIndex = idx
    }

    // The row standing for the system default has no device id of its own;
    // a track routed to it keeps "default", so that arming does not swap in
    // the first device of the list.
    function deviceIdOfRow(row) {
        const id = deviceCombo.valueAt(row)
        return (id === undefined || id === null || id === "") ? "default" : String(id)
    }

    function syncDevice() {
        if (!deviceCombo)
            return
        const want = lane.inputDeviceId
        let idx = -1
        for (let i = 0; i < deviceCombo.count; ++i) {
            const id = deviceCombo.valueAt(i)
            if (id === want || (want === "default" && (id === "" || id === undefined))) {
                idx = i
                break
            }
        }
        deviceCombo.currentIndex = idx >= 0 ? idx : (deviceCombo.count > 0 ? 0 : -1)
    }

    function syncMode() {
        if (modeCombo)
            modeCombo.currentIndex = lane.inputMode === 1 ? 1 : 0
    }

    function refreshFx() {
        let chain = null
        try {
            chain = TrackModel.trackFxChain(lane.trackIndex)
        } catch (e) {
            // The chain's type is not known to the scene in every build.
            chain = null
        }
        _fxChain = chain
        fxActive = chain ? chain.hasActiveEffects() : false
    }

    function commitName() {
        if (nameField.text !== lane.trackName)
            lane.requestNameChange(nameField.text)
        nameField.focus = false
    }

    function openTrackMenu() {
        if (!_trackMenu)
            _trackMenu = trackMenuComponent.createObject(header, { owner: header })
        _trackMenu.open()
    }

    function duplicateTrack() {
        const d = TrackModel.getTrackData(lane.trackIndex)
        UndoManager.addTrack((d.name || "") + qsTr(" (copia)"))
        const n = TrackModel.count - 1
        TrackModel.updateInputDevice(n, d.inputDevice || "", d.inputDeviceName || "")
        TrackModel.updateInputChannel(n, d.inputMode || 0, d.inputChannelIndex || 0)
        TrackModel.updateGain(n, d.gain !== undefined ? d.gain : 1.0)
        TrackModel.updatePan(n, d.pan !== undefined ? d.pan : 0.0)
        if (d.color !== undefined)
            TrackModel.updateTrackColor(n, d.color)
    }

    // The lane's effect chain, whose changes keep fxActive current.
    property var _fxChain: null
    Connections {
        id: fxConnection
        target: header._fxChain
        ignoreUnknownSignals: true
        function onChanged() { header.fxActive = header._fxChain ? header._fxChain.hasActiveEffects() : false }
    }

    Connections {
        target: header.lane
        function onTrackIndexChanged() { header.refreshFx() }
        function onInputDeviceIdChanged() { header.syncDevice(); header.rebuildChannels() }
        function onInputModeChanged() { header.rebuildChannels(); header.syncMode() }
        function onInputChannelIndexChanged() { header.rebuildChannels() }
        function onTrackNameChanged() {
            if (!nameField.activeFocus && nameField.text !== header.lane.trackName)
                nameField.text = header.lane.trackName
        }
    }

    // The channel options are texts made here, not bindings: made again in
    // the language just chosen. The mode list's texts are new as well, which
    // puts the list back on its first row.
    Connections {
        target: typeof LanguageManager !== "undefined" ? LanguageManager : null
        function onLanguageChanged() {
            header.rebuildChannels()
            header.syncMode()
        }
    }

    Connections {
        target: PipeWireManager
        function onDevicesChanged() { Qt.callLater(header.rebuildChannels) }
        function onModelReset() { Qt.callLater(header.syncDevice) }
    }

    Component.onCompleted: {
        nameField.text = lane.trackName
        syncDevice()
        rebuildChannels()
        refreshFx()
    }

    // Presses on the panel's empty parts reorder the lane.
    MouseArea {
        id: reorderArea
        anchors.fill: parent
        preventStealing: true
        property real pressY: 0
        property int draggedIndex: -1
        property bool dragging: false
        onPressed: (mouse) => {
            pressY = mapToItem(null, mouse.x, mouse.y).y
            draggedIndex = header.lane.trackIndex
            dragging = false
        }
        onPositionChanged: (mouse) => {
            if (!pressed)
                return
            const y = mapToItem(null, mouse.x, mouse.y).y
            const dy = y - pressY
            if (!dragging && Math.abs(dy) > 10)
                dragging = true
            if (!dragging)
                return
            const h = header.lane.height
            if (dy < -0.4 * h && draggedIndex > 0) {
                TrackModel.moveTrack(draggedIndex, draggedIndex - 1)
                draggedIndex -= 1
                pressY = y
            } else if (dy > 0.4 * h && draggedIndex < TrackModel.count - 1) {
                TrackModel.moveTrack(draggedIndex, draggedIndex + 1)
                draggedIndex += 1
                pressY = y
            }
        }
        onReleased: dragging = false
    }

    component HeaderButton: Rectangle {
        id: btn
        property string label
        property string tip
        property color baseColor: "#3d4146"
        property color hoverColor: Qt.lighter(baseColor, 1.15)
        property color glyphColor: "#ecf0f1"
        property color borderColor: "#1f2226"
        readonly property alias hovered: btnMouse.containsMouse
        signal clicked()
        implicitWidth: 32
        implicitHeight: 28
        radius: 4
        color: btnMouse.containsMouse ? hoverColor : baseColor
        border.width: 1
        border.color: borderColor
        Text {
            anchors.centerIn: parent
            text: btn.label
            color: btn.glyphColor
            font.pixelSize: 12
            font.bold: true
        }
        MouseArea {
            id: btnMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: btn.clicked()
        }
        ToolTip.visible: btnMouse.containsMouse && tip !== ""
        ToolTip.delay: 600
        ToolTip.text: tip
    }

    component SmallLabel: Text {
        color: "#95a5a6"
        font.pixelSize: 10
        Layout.alignment: Qt.AlignVCenter
    }

    ColumnLayout {
        id: controls
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 8
        spacing: 6

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            TextField {
                id: nameField
                Layout.fillWidth: true
                Layout.preferredHeight: 28
                font.pixelSize: 13
                color: header.lane.textColor
                placeholderText: qsTr("Nombre de la pista")
                placeholderTextColor: header.lane.subtextColor
                selectByMouse: true
                background: Rectangle {
                    radius: 4
                    color: "#24272b"
                    border.width: nameField.activeFocus ? 2 : 1
                    border.color: nameField.activeFocus ? header.lane.accentColor : "#1f2226"
                }
                onAccepted: header.commitName()
                onEditingFinished: if (activeFocus || text !== header.lane.trackName) header.commitName()
                Keys.onTabPressed: (event) => {
                    header.commitName()
                    header.appRoot.focusTrackName(header.lane.trackIndex + 1)
                    event.accepted = true
                }
            }
            HeaderButton {
                id: deleteButton
                label: "✕"
                tip: qsTr("Eliminar pista")
                implicitWidth: 28
                hoverColor: "#c0392b"
                onClicked: header.lane.requestDelete()
            }
        }

        RowLayout {
            spacing: 6
            HeaderButton {
                id: armButton
                objectName: "armButton"
                label: "●"
                tip: header.lane.isArmed ? qsTr("Desarmar (no grabar)") : qsTr("Armar para grabar")
                baseColor: header.lane.isArmed ? Qt.rgba(0.91, 0.3, 0.24, 0.25) : "#3d4146"
                borderColor: header.lane.isArmed ? header.lane.accentColor : "#1f2226"
                glyphColor: header.lane.isArmed ? header.lane.accentColor : "#ecf0f1"
                onClicked: header.lane.requestArmToggle()
            }
            HeaderButton {
                id: muteButton
                label: "M"
                tip: qsTr("Silenciar")
                baseColor: header.lane.isMuted ? "#c0392b" : "#3d4146"
                onClicked: header.lane.requestMuteToggle()
            }
            HeaderButton {
                id: soloButton
                label: "S"
                tip: qsTr("Solo")
                baseColor: header.lane.isSolo ? "#f39c12" : "#3d4146"
                onClicked: header.lane.requestSoloToggle()
            }
            HeaderButton {
                id: fxButton
                label: "FX"
                tip: qsTr("Efectos de pista")
                implicitWidth: 36
                baseColor: header.fxActive ? "#c0392b" : "#3d4146"
                onClicked: header.appRoot.openTrackFx(header.lane.trackIndex, header.lane.trackName)
            }
            HeaderButton {
                id: menuButton
                label: "▾"
                tip: qsTr("Opciones de pista")
                implicitWidth: 24
                onClicked: header.openTrackMenu()
            }
        }

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            SmallLabel { text: "In" }
            Loader {
                id: deviceLoader
                Layout.fillWidth: true
                Layout.preferredHeight: 26
                asynchronous: true
                sourceComponent: ComboBox {
                    id: deviceList
                    // The header, given by the loader once made.
                    property var owner: null
                    objectName: "inputDeviceCombo"
                    font.pixelSize: 11
                    model: owner ? owner.lane.devicesModel : null
                    textRole: "deviceDescription"
                    valueRole: "deviceId"
                    onActivated: (row) => owner.lane.requestDeviceChange(owner.deviceIdOfRow(row), textAt(row))
                    onCountChanged: if (owner) Qt.callLater(deviceList.owner.syncDevice)
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: qsTr("Dispositivo de entrada")
                }
                onLoaded: {
                    item.owner = header
                    header.syncDevice()
                }
            }
        }

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            SmallLabel { text: "Ch" }
            Loader {
                id: modeLoader
                Layout.preferredWidth: 72
                Layout.preferredHeight: 26
                asynchronous: true
                sourceComponent: ComboBox {
                    property var owner: null
                    font.pixelSize: 11
                    model: [qsTr("Estéreo"), qsTr("Mono")]
                    onActivated: (row) => owner.lane.requestChannelChange(row, 0)
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: qsTr("Modo: estéreo o mono (un solo canal del dispositivo)")
                }
                onLoaded: {
                    item.owner = header
                    header.syncMode()
                }
            }
            Loader {
                id: channelLoader
                Layout.fillWidth: true
                Layout.preferredHeight: 26
                asynchronous: true
                sourceComponent: ComboBox {
                    property var owner: null
                    readonly property bool mono: !!owner && owner.lane.inputMode === 1
                    font.pixelSize: 11
                    model: owner ? owner.channelOptions : []
                    textRole: "text"
                    valueRole: "value"
                    onActivated: (row) => owner.lane.requestChannelChange(mono ? 1 : 0, owner.channelOptions[row].value)
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: mono ? qsTr("Canal físico del dispositivo (mono)")
                                       : qsTr("Par de canales del dispositivo (estéreo)")
                }
                onLoaded: {
                    item.owner = header
                    header.rebuildChannels()
                }
            }
        }

        RowLayout {
            spacing: 6
            SmallLabel { text: "Gain" }
            TrackKnob {
                id: gainKnob
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                from: 0.0
                to: 2.0
                defaultValue: 1.0
                value: header.lane.gain
                dotColor: header.lane.accentColor
                onMoved: (v) => header.lane.requestGainChange(v)
            }
            Text {
                id: gainReadout
                text: header.gainDbText(gainKnob.liveValue)
                color: header.lane.textColor
                font.family: Theme.monoFont
                font.pixelSize: 9
                Layout.preferredWidth: 30
                horizontalAlignment: Text.AlignRight
            }
            SmallLabel { text: "dB" }
            Item { Layout.preferredWidth: 8 }
            SmallLabel { text: "L" }
            TrackKnob {
                id: panKnob
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                from: -1.0
                to: 1.0
                defaultValue: 0.0
                value: header.lane.pan
                dotColor: "#e67e22"
                onMoved: (v) => header.lane.requestPanChange(v)
            }
            SmallLabel { text: "R" }
        }
    }

    Component {
        id: trackMenuComponent
        Platform.Menu {
            id: menu
            required property var owner
            onAboutToHide: menu.owner.appRoot.restartMenuBlockTimer()
            Platform.MenuItem {
                text: qsTr("Añadir Pista")
                onTriggered: UndoManager.addTrack("")
            }
            Platform.MenuItem {
                text: qsTr("Duplicar Pista")
                onTriggered: menu.owner.duplicateTrack()
            }
            Platform.MenuSeparator {}
            Platform.MenuItem {
                text: qsTr("Eliminar Pista")
                onTriggered: menu.owner.lane.requestDelete()
            }
        }
    }
}
