import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.platform as Platform
import MorvIcons 1.0
import "TransportMath.js" as TransportMath
import MorvServices

// The window's footer: transport buttons, playback speed, the time display,
// the master chain's effects and the master meter. It is a view of the
// engine's state and calls the engine directly; only the levelling of a
// finished take goes through the edit history.
Rectangle {
    id: bar

    property EditorState appRoot

    // Master meter state: the last levels and the held peaks, linear.
    property real vuMasterL: 0
    property real vuMasterR: 0
    property real vuPeakL: 0
    property real vuPeakR: 0
    readonly property int peakHoldMs: 2000

    readonly property bool isPlaying: AudioEngine.isPlaying
    readonly property bool isRecording: AudioEngine.isRecording
    readonly property bool fxMenuOpen: _fxMenuOpen
    property bool _fxMenuOpen: false

    property alias backwardButton: backwardButton
    property alias playButton: playButton
    property alias stopButton: stopButton
    property alias recordButton: recordButton
    property alias forwardButton: forwardButton
    property alias speedSelector: speedSelector
    property alias timeText: timeText
    property alias fxIndicator: fxIndicator
    property alias masterFxMenu: masterFxMenu
    property alias masterMeter: masterMeter
    property alias vuPeakLTimer: vuPeakLTimer
    property alias vuPeakRTimer: vuPeakRTimer
    property alias recordPulse: recordPulse

    visible: appRoot ? !appRoot.showLibrary : true
    implicitHeight: 44
    color: "#1a1d21"
    border.width: 1
    border.color: Theme.divider

    // The engine's levels on every update tick: a side's peak is raised
    // whenever a level passes it and then held for two seconds from the last
    // raise, however the level moves below it meanwhile.
    function updateLevels(left, right) {
        vuMasterL = left
        vuMasterR = right
        if (left > vuPeakL) {
            vuPeakL = left
            vuPeakLTimer.restart()
        }
        if (right > vuPeakR) {
            vuPeakR = right
            vuPeakRTimer.restart()
        }
    }

    // Levels the takes once a recording has ended, as one undoable step.
    function levelTakes(totalFrames) {
        if (!(totalFrames > 0) || !appRoot || !appRoot.dynamicNormEnabled)
            return
        UndoManager.dynamicNormalizeAllTracks(appRoot.dynamicNormTargetLufs)
    }

    function togglePlay() {
        if (AudioEngine.isPlaying) {
            AudioEngine.stop()
            return
        }
        if (appRoot && appRoot.hasSelection)
            AudioEngine.seekTime(appRoot.selStart)
        AudioEngine.play()
    }

    function toggleRecord() {
        if (AudioEngine.isRecording)
            AudioEngine.stop()
        else
            AudioEngine.record()
    }

    function goToStart() {
        AudioEngine.seekTime(0)
        if (appRoot)
            appRoot.timelineScrollX = 0
    }

    Timer {
        id: vuPeakLTimer
        interval: bar.peakHoldMs
        onTriggered: bar.vuPeakL = 0
    }

    Timer {
        id: vuPeakRTimer
        interval: bar.peakHoldMs
        onTriggered: bar.vuPeakR = 0
    }

    Connections {
        target: AudioEngine
        function onLevelsChanged() {
            bar.updateLevels(AudioEngine.masterLeftLevel, AudioEngine.masterRightLevel)
        }
        function onRecordingStopped(totalFrames) {
            bar.levelTakes(totalFrames)
        }
    }
    // Another document (opened, new or restored) starts at its beginning:
    // the position the previous one stood at means nothing in it, and the
    // time display would go on showing it.
    Connections {
        target: TrackModel
        function onModelReset() { AudioEngine.seekTime(0) }
    }

    component Divider: Rectangle {
        Layout.preferredWidth: 1
        Layout.preferredHeight: 28
        Layout.alignment: Qt.AlignVCenter
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4

        TransportButton {
            id: backwardButton
            glyph: Icons.backward
            toolTipText: qsTr("Ir al inicio (Home)")
            onClicked: bar.goToStart()
        }

        TransportButton {
            id: playButton
            glyph: Icons.play
            toolTipText: bar.isPlaying ? qsTr("Pausar (Espacio)") : qsTr("Reproducir (Espacio)")
            available: TrackModel.count > 0 && !bar.isRecording
            glyphColor: bar.isPlaying ? "#2ecc71" : Theme.textPri
            base.color: bar.isPlaying ? Qt.rgba(0x2e / 255, 0xcc / 255, 0x71 / 255, 0.15) : "transparent"
            base.border.width: bar.isPlaying ? 1 : 0
            base.border.color: "#2ecc71"
            onClicked: bar.togglePlay()
        }

        TransportButton {
            id: stopButton
            glyph: Icons.stop
            toolTipText: qsTr("Detener")
            onClicked: AudioEngine.stop()
        }

        TransportButton {
            id: recordButton
            glyph: Icons.record
            toolTipText: TrackModel.armedCount > 0 ? qsTr("Grabar (%1+R)").arg(Theme.cmdModifier)
                                                   : qsTr("Arma al menos una pista")
            // While recording the button is the way to stop, so it stays usable.
            available: bar.isRecording || (TrackModel.armedCount > 0 && !bar.isPlaying)
            glyphColor: bar.isRecording ? "white" : Theme.accent
            base.color: bar.isRecording ? "#c0392b" : "transparent"
            onClicked: bar.toggleRecord()

            SequentialAnimation {
                id: recordPulse
                running: bar.isRecording
                loops: Animation.Infinite
                NumberAnimation { target: recordButton.base; property: "opacity"; from: 1.0; to: 0.5; duration: 650 }
                NumberAnimation { target: recordButton.base; property: "opacity"; from: 0.5; to: 1.0; duration: 650 }
                onRunningChanged: if (!running) recordButton.base.opacity = 1.0
            }
        }

        TransportButton {
            id: forwardButton
            glyph: Icons.forward
            toolTipText: qsTr("Ir al final (End)")
            onClicked: AudioEngine.seekTime(AudioEngine.totalTime)
        }

        Divider { color: Theme.divider }

        SpeedSelector {
            id: speedSelector
            Layout.preferredWidth: 64
            Layout.preferredHeight: 28
        }

        Rectangle {
            Layout.preferredWidth: 156
            Layout.preferredHeight: 32
            radius: 4
            color: "#111418"
            border.width: 1
            border.color: Theme.divider

            Text {
                id: timeText
                anchors.centerIn: parent
                text: TransportMath.timeText(AudioEngine.currentTime)
                font.family: Theme.monoFont
                font.pixelSize: 22
                font.bold: true
                color: Theme.textPri
            }
        }

        Divider { color: Theme.divider }

        Rectangle {
            id: fxIndicator

            readonly property int count: AudioEngine.activeMasterFxCount
            readonly property bool active: count > 0
            readonly property string label: active ? qsTr("FX %1").arg(count) : qsTr("FX")
            readonly property string toolTipText: active ? qsTr("%1 efectos master activos — click para ver").arg(count)
                                                         : qsTr("Efectos master — click para abrir")

            // With no effect on it is still a working button: the text stays
            // light and the box answers the pointer, as the other buttons do.
            readonly property color idleText: Theme.textPri
            Layout.preferredWidth: 64
            Layout.preferredHeight: 24
            radius: 4
            color: active ? (fxMouse.containsMouse ? "#d44333" : "#c0392b")
                          : (fxMouse.containsMouse ? "#3e4248" : "#34383d")
            border.width: 1
            border.color: active || fxMouse.containsMouse ? "#e74c3c" : "#4f545c"

            Row {
                anchors.centerIn: parent
                spacing: 3
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "graphic_eq"
                    font.family: Icons.fontFamily
                    font.pixelSize: 14
                    color: fxIndicator.active ? "white" : fxIndicator.idleText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: fxIndicator.label
                    font.pixelSize: 11
                    font.bold: true
                    color: fxIndicator.active ? "white" : fxIndicator.idleText
                }
            }

            MouseArea {
                id: fxMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: masterFxMenu.open()
            }

            ToolTip.visible: fxMouse.containsMouse && !bar.fxMenuOpen
            ToolTip.delay: 400
            ToolTip.text: toolTipText
        }

        MasterMeter {
            id: masterMeter
            Layout.fillWidth: true
            Layout.maximumWidth: 500
            Layout.preferredHeight: 28
            levelL: bar.vuMasterL
            levelR: bar.vuMasterR
            peakL: bar.vuPeakL
            peakR: bar.vuPeakR
        }
    }

    // One item per master effect: it opens the effect's window, and its check
    // mark mirrors whether the effect is on. A checkable native item flips its
    // own mark when chosen, which would cut it loose from the effect, so the
    // binding is put back after every choice.
    component FxItem: Platform.MenuItem {
        id: item
        property EditorState appRoot
        property string effectName
        readonly property bool effectEnabled: AudioEngine[effectName] ? AudioEngine[effectName].enabled : false
        checkable: true
        checked: effectEnabled
        onTriggered: {
            checked = Qt.binding(function() { return item.effectEnabled })
            if (appRoot)
                appRoot.openMasterFx(effectName)
        }
    }

    Platform.Menu {
        id: masterFxMenu
        onAboutToShow: bar._fxMenuOpen = true
        onAboutToHide: bar._fxMenuOpen = false

        FxItem { appRoot: bar.appRoot; text: qsTr("Trim / Ganancia…"); effectName: "trimGain" }
        Platform.MenuSeparator {}
        FxItem { appRoot: bar.appRoot; text: qsTr("Filtro paso alto…"); effectName: "highPassFilter" }
        FxItem { appRoot: bar.appRoot; text: qsTr("Filtro paso bajo…"); effectName: "lowPassFilter" }
        FxItem { appRoot: bar.appRoot; text: qsTr("Ecualizador…"); effectName: "equalizer" }
        Platform.MenuSeparator {}
        FxItem { appRoot: bar.appRoot; text: qsTr("Noise Reduction (Spectral)…"); effectName: "deNoiser" }
        FxItem { appRoot: bar.appRoot; text: qsTr("Deep Denoise…"); effectName: "deepFilter" }
        FxItem { appRoot: bar.appRoot; text: qsTr("De-esser…"); effectName: "deEsser" }
        FxItem { appRoot: bar.appRoot; text: qsTr("Puerta de ruido…"); effectName: "noiseGate" }
        Platform.MenuSeparator {}
        FxItem { appRoot: bar.appRoot; text: qsTr("Compresor…"); effectName: "compressor" }
        FxItem { appRoot: bar.appRoot; text: qsTr("Limitador…"); effectName: "limiter" }
        Platform.MenuSeparator {}
        FxItem { appRoot: bar.appRoot; text: qsTr("Auto-gain…"); effectName: "autoGain" }
        FxItem { appRoot: bar.appRoot; text: qsTr("Auto-duck…"); effectName: "autoDuck" }
    }
}
