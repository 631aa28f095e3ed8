pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvServices

// The effect windows of the main window: the one per-track effects window
// and one window per master effect, each made the first time it is asked
// for and kept from then on, so the nineteen of them cost nothing until used.
// Master settings are those of the running engine and are stored nowhere.
Item {
    id: fxw
    objectName: "fxWindows"
    FxControl { id: fxCtl }
    // The per-track effects window, null until trackFxWindow() has made it.
    property var trackFxDialog: null
    function trackFxWindow() {
        if (!trackFxDialog) {
            trackFxDialog = trackFxMaker.createObject(fxw)
            if (!trackFxDialog)
                console.warn("[FxWindows] the track effects window could not be made")
        }
        return trackFxDialog
    }
    // The maker of each master effect window, by the engine's property name;
    // "truncateSilence" names the silence-truncation window.
    readonly property var _masterMakers: ({
        trimGain: trimWindow, phaseInvert: phaseWindow, highPassFilter: hpWindow, lowPassFilter: lpWindow,
        notchFilter: notchWindow, deNoiser: nrWindow, deepFilter: deepWindow, noiseGate: gateWindow,
        expander: expWindow, compressor: compWindow, deEsser: essWindow, equalizer: eqWindow,
        autoGain: agWindow, autoDuck: duckWindow, stereoWidener: widthWindow, monoMixer: monoWindow,
        limiter: limWindow, truncateSilence: truncWindow
    })
    readonly property var _madeWindows: ({})
    // The window of a master effect by name, made on first use; null for a
    // name that is none.
    function masterWindow(name) {
        const maker = typeof name === "string" ? _masterMakers[name] : undefined
        if (!maker || typeof maker.createObject !== "function")
            return null
        let w = _madeWindows[name]
        if (!w) {
            w = maker.createObject(fxw)
            if (!w) {
                console.warn("[FxWindows] the window of", name, "could not be made")
                return null
            }
            _madeWindows[name] = w
        }
        return w
    }
    // Every master window by name, as if all existed: reading one makes it.
    // An indexed loop, and each getter made by a function of its own: the
    // script engine of this Qt release can crash collecting garbage with
    // closures that capture a loop's variables.
    readonly property var masterWindows: {
        const all = {}
        const names = Object.keys(_masterMakers)
        for (let i = 0; i < names.length; ++i)
            Object.defineProperty(all, names[i], { enumerable: true, get: _windowGetter(names[i]) })
        return all
    }
    function _windowGetter(name) { return () => fxw.masterWindow(name) }

    function openTrackFx(track, name) {
        const w = trackFxWindow()
        if (!w)
            return
        w.trackIndex = track
        w.trackName = name || ""
        w.open()
    }
    function openMasterFx(name) {
        const w = masterWindow(name)
        if (!w) {
            console.warn("[FxWindows] no master effect window named", name)
            return false
        }
        w.open()
        return true
    }

    Component {
        id: trackFxMaker
        TrackFxDialog {}
    }

    component KnobWindow: MasterFxWindow {
        id: kw
        property alias fx: panel.fx
        property alias heading: panel.fxName
        property alias accent: panel.accentColor
        property alias knobs: panel.knobs
        margins: 10
        FxKnobPanel { id: panel; anchors.fill: parent }
    }

    Component {
        id: trimWindow
        KnobWindow {
            id: trimWin; objectName: "trimGainWindow"
            title: qsTr("Trim / Ganancia"); width: 340; height: 180
            fx: AudioEngine.trimGain; heading: "Trim / Ganancia"; accent: "#cccccc"
            knobs: [ { prop: "gainDb", label: "GAIN", from: -24, to: 24, unit: " dB", color: "#ffffff", decimals: 1, defaultValue: 0 } ]
        }
    }
    Component {
        id: monoWindow
        KnobWindow {
            id: monoWin; objectName: "monoMixerWindow"
            title: qsTr("Mono Mixer"); width: 300; height: 130
            fx: AudioEngine.monoMixer; heading: "Mezcla mono"; accent: "#95a5a6"; knobs: []
        }
    }
    Component {
        id: widthWindow
        KnobWindow {
            id: widthWin; objectName: "stereoWidenerWindow"
            title: qsTr("Stereo Widener"); width: 300; height: 180
            fx: AudioEngine.stereoWidener; heading: "Ensanchador estéreo"; accent: "#1abc9c"
            knobs: [ { prop: "width", label: "WIDTH", from: 0, to: 2, unit: "", color: "#1abc9c", decimals: 2, defaultValue: 1.0 } ]
        }
    }
    Component {
        id: lpWindow
        KnobWindow {
            id: lpWin; objectName: "lowPassFilterWindow"
            title: qsTr("Filtro Paso Bajo"); width: 300; height: 180
            fx: AudioEngine.lowPassFilter; heading: "Corte de Agudos"; accent: "#3498db"
            knobs: [ { prop: "cutoffHz", label: "CUTOFF", from: 1000, to: 20000, unit: " Hz", color: "#3498db", decimals: 0, defaultValue: 20000 } ]
        }
    }
    Component {
        id: notchWindow
        KnobWindow {
            id: notchWin; objectName: "notchFilterWindow"
            title: qsTr("Filtro Notch"); width: 380; height: 180
            fx: AudioEngine.notchFilter; heading: "Filtro Notch"; accent: "#8e44ad"
            knobs: [ { prop: "frequency", label: "FREQ", from: 20, to: 20000, unit: " Hz", color: "#9b59b6", decimals: 0, defaultValue: 1000 },
                     { prop: "q", label: "Q", from: 0.5, to: 30, unit: "", color: "#6c3483", decimals: 1, defaultValue: 1.0 } ]
        }
    }
    Component {
        id: essWindow
        KnobWindow {
            id: essWin; objectName: "deEsserWindow"
            title: qsTr("De-esser"); width: 460; height: 180
            fx: AudioEngine.deEsser; heading: "De-esser"; accent: "#f1c40f"
            knobs: fxCtl.knobTable["De-esser (Sibilantes)"].knobs
        }
    }
    Component {
        id: expWindow
        KnobWindow {
            id: expWin; objectName: "expanderWindow"
            title: qsTr("Expander"); width: 460; height: 180
            fx: AudioEngine.expander; heading: "Expansor"; accent: "#9b59b6"
            knobs: fxCtl.knobTable["Expansor"].knobs
        }
    }
    Component {
        id: agWindow
        KnobWindow {
            id: agWin; objectName: "autoGainWindow"
            title: qsTr("Auto-Gain"); width: 380; height: 180
            fx: AudioEngine.autoGain; heading: "Ganancia automática"; accent: "#2ecc71"
            knobs: fxCtl.knobTable["Ganancia automática"].knobs
        }
    }
    Component {
        id: hpWindow
        KnobWindow {
            id: hpWin; objectName: "highPassFilterWindow"
            title: qsTr("Filtro Paso Alto"); width: 300; height: 180
            fx: AudioEngine.highPassFilter; heading: "Corte de Graves"; accent: "#e67e22"
            knobs: [ { prop: "cutoffHz", label: "CUTOFF", from: 20, to: 500, unit: " Hz", color: "#e67e22", decimals: 0, defaultValue: 20 } ]
        }
    }

    Component {
        id: gateWindow
        MasterFxWindow {
            id: gateWin; objectName: "noiseGateWindow"
            title: qsTr("Puerta de Ruido"); width: 300; height: 360; closeBar: false
            NoiseGatePanel { anchors.fill: parent; fx: AudioEngine.noiseGate; onCloseRequested: gateWin.close() }
        }
    }
    Component {
        id: duckWindow
        MasterFxWindow {
            id: duckWin; objectName: "autoDuckWindow"
            title: qsTr("Autoduck"); width: 440; height: 380
            AutoDuckPanel { anchors.fill: parent; fx: AudioEngine.autoDuck }
        }
    }
    Component {
        id: eqWindow
        MasterFxWindow {
            id: eqWin; objectName: "equalizerWindow"
            title: qsTr("Ecualizador"); width: 500; height: 340; margins: 12
            EqualizerPanel { anchors.fill: parent; fx: AudioEngine.equalizer; showHeader: true }
        }
    }

    Component {
        id: phaseWindow
        MasterFxWindow {
            id: phaseWin; objectName: "phaseInvertWindow"
            title: qsTr("Inversión de Fase"); width: 380; height: 450
            // Local states read once: no other view changes the master inverter.
            property bool fxOn: AudioEngine.phaseInvert ? AudioEngine.phaseInvert.enabled : false
            property bool invL: AudioEngine.phaseInvert ? AudioEngine.phaseInvert.invertLeft : true
            property bool invR: AudioEngine.phaseInvert ? AudioEngine.phaseInvert.invertRight : true
            Component.onCompleted: { fxOn = fxOn; invL = invL; invR = invR }
            ColumnLayout {
                anchors.fill: parent
                spacing: 16
                RowLayout {
                    spacing: 10
                    Rectangle {
                        objectName: "phaseToggle"
                        implicitWidth: 80; implicitHeight: 32; radius: 4
                        color: phaseWin.fxOn ? Qt.rgba(0.83, 0.33, 0.33, 0.3) : Qt.rgba(1, 1, 1, 0.08)
                        border.color: phaseWin.fxOn ? "#d45454" : "#3c4146"
                        Text {
                            anchors.centerIn: parent
                            text: phaseWin.fxOn ? qsTr("ON") : qsTr("OFF")
                            color: phaseWin.fxOn ? "#d45454" : "#95a5a6"; font.pixelSize: 13; font.bold: true
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: { phaseWin.fxOn = !phaseWin.fxOn; AudioEngine.phaseInvert.setEnabled(phaseWin.fxOn) }
                        }
                    }
                    Text { text: "Inversión de Fase"; color: "#ecf0f1"; font.pixelSize: 14; font.bold: true }
                }
                RowLayout {
                    spacing: 20
                    Repeater {
                        model: [ { side: "L", prop: "invL", setter: "setInvertLeft" },
                                 { side: "R", prop: "invR", setter: "setInvertRight" } ]
                        Rectangle {
                            required property var modelData
                            readonly property bool inv: phaseWin[modelData.prop]
                            objectName: "phase" + modelData.side
                            implicitWidth: 130; implicitHeight: 36; radius: 4
                            color: inv ? Qt.rgba(0.83, 0.33, 0.33, 0.2) : Qt.rgba(1, 1, 1, 0.08)
                            border.color: inv ? "#d45454" : "#3c4146"
                            Text {
                                anchors.centerIn: parent
                                text: parent.inv ? (parent.modelData.side === "L" ? qsTr("⟁ L Invertido") : qsTr("⟁ R Invertido"))
                                                 : (parent.modelData.side === "L" ? qsTr("L Normal") : qsTr("R Normal"))
                                color: parent.inv ? "#d45454" : "#95a5a6"; font.pixelSize: 12
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: {
                                    phaseWin[parent.modelData.prop] = !parent.inv
                                    AudioEngine.phaseInvert[parent.modelData.setter](phaseWin[parent.modelData.prop])
                                }
                            }
                        }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: qsTr("Invierte la polaridad de los canales seleccionados. Útil para corregir problemas de fase en grabaciones multi-micrófono.")
                    color: "#95a5a6"; font.pixelSize: 10
                }
                Item { Layout.fillHeight: true }
            }
        }
    }

    Component {
        id: limWindow
        MasterFxWindow {
            id: limWin; objectName: "limiterWindow"
            title: qsTr("Limitador Master"); width: 340; height: 180; margins: 10
            readonly property bool on: AudioEngine.limiterEnabled
            readonly property real gr: AudioEngine.limiterGainReduction
            ColumnLayout {
                anchors.fill: parent
                spacing: 14
                RowLayout {
                    spacing: 10
                    Rectangle {
                        objectName: "limiterBadge"
                        implicitWidth: 48; implicitHeight: 22; radius: 4
                        color: limWin.on ? Qt.rgba(0.91, 0.3, 0.24, 0.22) : Qt.rgba(1, 1, 1, 0.06)
                        border.color: limWin.on ? "#e74c3c" : "#484e56"
                        Text {
                            anchors.centerIn: parent
                            text: limWin.on ? "ON" : "OFF"
                            color: limWin.on ? "#e74c3c" : "#666"; font.pixelSize: 10; font.bold: true; font.letterSpacing: 1
                        }
                        MouseArea { anchors.fill: parent; onClicked: AudioEngine.limiterEnabled = !AudioEngine.limiterEnabled }
                    }
                    Text { text: "Limitador Master"; color: "#e8eaed"; font.pixelSize: 13; font.bold: true }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: "#2a2d32" }
                RowLayout {
                    spacing: 10
                    Column {
                        width: 82; height: 90; spacing: 2
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: AudioEngine.limiterThresholdDb.toFixed(1) + " dB"
                            font.family: FixedFontFamily; font.pixelSize: 9; color: "#e74c3c"
                        }
                        MetalKnob {
                            objectName: "limiterThreshold"
                            anchors.horizontalCenter: parent.horizontalCenter
                            size: 52; from: -20; to: 0; dotColor: "#e74c3c"; defaultValue: -10
                            value: AudioEngine.limiterThresholdDb
                            label: ""
                            onMoved: (v) => AudioEngine.limiterThresholdDb = v
                        }
                        Text { anchors.horizontalCenter: parent.horizontalCenter; y: -20; text: "THRESH"; font.pixelSize: 8; font.bold: true; color: "#555" }
                    }
                    Column {
                        width: 82; height: 90; spacing: 6
                        Text {
                            objectName: "limiterGrText"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: !limWin.on ? "off" : (limWin.gr < -0.1 ? limWin.gr.toFixed(1) + " dB" : "0.0 dB")
                            font.family: FixedFontFamily; font.pixelSize: 9; color: "#666"
                        }
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 60; height: 14; radius: 3; color: "#111"; border.color: "#333"
                            Rectangle {
                                objectName: "limiterGrFill"
                                x: 2; y: 2; height: parent.height - 4
                                width: (parent.width - 4) * Math.min(1, Math.abs(limWin.gr) / 20)
                                radius: 2
                                color: Math.abs(limWin.gr) > 6 ? "#e74c3c" : Math.abs(limWin.gr) > 2 ? "#f39c12" : "#2ecc71"
                                Behavior on width { NumberAnimation { duration: 60 } }
                            }
                        }
                        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "GR METER"; font.pixelSize: 8; font.bold: true; color: "#555" }
                    }
                }
            }
        }
    }

    Component {
        id: compWindow
        MasterFxWindow {
            id: compWin; objectName: "compressorWindow"
            title: qsTr("Compresor"); width: 380; height: 480; color: "#2a2d32"
            // The window's own flag and amount, read once when it is made.
            property bool active: false
            property real amount: 0
            property real gr: 0
            Component.onCompleted: {
                active = AudioEngine.compEnabled
                amount = fxCtl.compressorAmountFor(AudioEngine.compThresholdDb)
            }
            function applyAmount(v) {
                amount = v
                if (!active)
                    return
                const s = fxCtl.compressorSettings(v)
                AudioEngine.compThresholdDb = s.thresholdDb
                AudioEngine.compRatio = s.ratio
                AudioEngine.compMakeupDb = s.makeupDb
                AudioEngine.compAttackMs = s.attackMs
                AudioEngine.compReleaseMs = s.releaseMs
            }
            function toggle() {
                active = !active
                AudioEngine.compEnabled = active
                if (active)
                    applyAmount(amount)
            }
            Timer {
                interval: 50; repeat: true
                running: compWin.visible && compWin.active
                onTriggered: compWin.gr = AudioEngine.compGainReduction
            }
            ColumnLayout {
                anchors.fill: parent
                spacing: 12
                RowLayout {
                    spacing: 10
                    OnOffButton { objectName: "compToggle"; on: compWin.active; onClicked: compWin.toggle() }
                    Text { text: "Compresor"; color: "#ecf0f1"; font.pixelSize: 14; font.bold: true }
                }
                Item {
                    Layout.fillWidth: true
                    implicitHeight: 160
                    BigMetalKnob {
                        objectName: "compKnob"
                        anchors.centerIn: parent
                        size: 140
                        value: compWin.amount
                        valueText: fxCtl.compressorAmountText(compWin.amount)
                        onMoved: (v) => compWin.applyAmount(v)
                        onDoubleClicked: compWin.applyAmount(0)
                    }
                    Text { x: 30; anchors.bottom: parent.bottom; text: "OFF"; color: "#95a5a6"; font.pixelSize: 12; font.bold: true }
                    Text { anchors.right: parent.right; anchors.rightMargin: 30; anchors.bottom: parent.bottom; text: "MAX"; color: "#95a5a6"; font.pixelSize: 12; font.bold: true }
                }
                CompressionMeter {
                    objectName: "compMeter"
                    Layout.fillWidth: true
                    implicitHeight: 180
                    reduction: compWin.active ? compWin.gr : 0
                }
                Item { Layout.fillHeight: true }
            }
        }
    }

    Component {
        id: deepWindow
        MasterFxWindow {
            id: deepWin; objectName: "deepFilterWindow"
            title: qsTr("Deep Denoise"); width: 320; height: 320
            DeepDenoisePanel { anchors.left: parent.left; anchors.right: parent.right; fx: AudioEngine.deepFilter }
        }
    }

    Component {
        id: truncWindow
        MasterFxWindow {
            id: truncWin; objectName: "truncateSilenceWindow"
            title: qsTr("Truncar silencio"); width: 460; height: 300
            property string status: ""
            property int lastTotal: 0
            // Truncations still running as jobs, and what the finished ones found.
            property int pendingTracks: 0
            property int pendingTotal: 0
            function report(total) {
                lastTotal = total
                status = qsTr("%1 regiones de silencio procesadas.").arg(total)
            }
            function apply(threshold, minMs, maxMs) {
                let total = 0
                let pending = 0
                const first = trackBox.currentIndex <= 0 ? 0 : trackBox.currentIndex - 1
                const last = trackBox.currentIndex <= 0 ? TrackModel.count - 1 : first
                for (let i = first; i <= last; ++i) {
                    const n = UndoManager.truncateSilence(i, threshold, minMs / 1000, maxMs / 1000)
                    if (n < 0)
                        ++pending
                    else
                        total += n
                }
                pendingTracks = pending
                pendingTotal = total
                if (pending > 0)
                    status = ""
                else
                    report(total)
            }
            Connections {
                target: UndoManager
                function onSilenceTruncated(trackIndex, count) {
                    if (truncWin.pendingTracks <= 0)
                        return
                    truncWin.pendingTotal += count
                    if (--truncWin.pendingTracks === 0)
                        truncWin.report(truncWin.pendingTotal)
                }
            }
            ColumnLayout {
                anchors.fill: parent
                spacing: 14
                RowLayout {
                    Text { text: qsTr("Pista objetivo:"); color: "#ccc"; font.pixelSize: 12; font.bold: true }
                    ComboBox {
                        id: trackBox
                        objectName: "truncateTrack"
                        Layout.fillWidth: true
                        property int _rev: 0
                        Connections { target: TrackModel; function onCountChanged() { trackBox._rev++ } }
                        model: {
                            trackBox._rev
                            const out = [qsTr("Todas las pistas")]
                            for (let i = 0; i < TrackModel.count; ++i) {
                                const d = TrackModel.getTrackData(i)
                                out.push(qsTr("Pista %1: %2").arg(i + 1).arg(d && d.name ? d.name : qsTr("Sin nombre")))
                            }
                            return out
                        }
                    }
                }
                TruncateSilencePanel {
                    Layout.fillWidth: true
                    onApplyRequested: (t, mn, mx) => truncWin.apply(t, mn, mx)
                }
                Text {
                    objectName: "truncateStatus"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: truncWin.status
                    color: truncWin.lastTotal > 0 ? "#2ecc71" : "#f39c12"
                    font.pixelSize: 11
                }
                Item { Layout.fillHeight: true }
            }
        }
    }

    Component {
        id: nrWindow
        NoiseReductionWindow { id: nrWin; objectName: "deNoiserWindow" }
    }
}
