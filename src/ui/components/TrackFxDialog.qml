pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvEffects 1.0
import "WindowPlacement.js" as Placement
import MorvServices

// The effect chain of one track: the list of effects with their switches, the
// selected effect's controls, and presets of the whole chain.
Window {
    id: dlg
    property bool _placed: false
    FxControl { id: fxCtl }
    property int trackIndex: -1
    property string trackName: ""
    property var fxChain: null
    property int selectedFx: -1
    readonly property string presetsDir: FileHelper.configDir() + "/fx-presets"
    property alias presetStore: presets
    property alias saveDialog: saveDlg
    property alias loadDialog: loadDlg
    property var presetNames: []

    width: 580
    height: 480
    color: "#22252a"
    flags: Qt.Window
    palette.window: "#22252a"
    palette.windowText: "#ecf0f1"
    palette.text: "#ecf0f1"
    palette.base: "#2a2d32"
    palette.button: "#34383d"
    palette.buttonText: "#ecf0f1"
    palette.highlight: "#e74c3c"
    palette.highlightedText: "#ffffff"
    palette.toolTipBase: "#1a1d21"
    palette.toolTipText: "#ecf0f1"
    palette.disabled.windowText: "#6c7479"
    palette.disabled.text: "#6c7479"
    palette.disabled.buttonText: "#6c7479"
    title: qsTr("FX: Pista %1").arg(trackIndex + 1) + " \"" + trackName + "\""

    onTrackIndexChanged: _bind()

    // The chain of the track at trackIndex in the document open now; the
    // chain of another track, or of another document, selects nothing.
    function _bind() {
        const chain = trackIndex >= 0 && trackIndex < TrackModel.count ? TrackModel.trackFxChain(trackIndex) : null
        if (chain === fxChain)
            return
        selectedFx = -1
        fxChain = chain
    }
    // A track removed, inserted or moved: the window keeps to its track
    // wherever it went, and lets go and closes when the track is gone.
    function _followTrack() {
        if (!fxChain)
            return
        const row = TrackModel.indexOfFxChain(fxChain)
        if (row < 0)
            _release()
        else
            trackIndex = row
    }
    // Another document (opened, new or restored): the window shows the track
    // now at its row, or lets go and closes when the document has none.
    function _followDocument() {
        if (trackIndex < 0)
            return
        if (trackIndex >= TrackModel.count) {
            _release()
            return
        }
        // The row's keys exist only at run time; destructured, the tools leave them be.
        const { name } = TrackModel.getTrackData(trackIndex)
        trackName = name || ""
        _bind()
    }
    function _release() {
        selectedFx = -1
        fxChain = null
        trackIndex = -1
        trackName = ""
        close()
    }
    // The model tells before it lets a chain go, so the window never holds
    // one that no track plays.
    Connections {
        target: TrackModel
        function onModelReset() { dlg._followDocument() }
        function onRowsRemoved() { dlg._followTrack() }
        function onRowsInserted() { dlg._followTrack() }
        function onRowsMoved() { dlg._followTrack() }
    }

    function open() {
        _bind()
        Placement.placeOnce(dlg, true)
        show()
        raise()
        requestActivate()
    }

    function _viewFor() {
        if (!selectedEffect)
            return null
        switch (selectedName) {
        case "Compresor": return compressionView
        case "Puerta de ruido": return gateView
        case "Ecualizador": return eqView
        case "Reductor de ruido": return denoiseView
        case "Deep Denoise": return deepView
        case "Inversión de fase": return phaseView
        case "Auto Duck": return duckView
        default: return knobView
        }
    }
    function _rebuildView() {
        const ok = fxChain && selectedFx >= 0 && selectedFx < fxChain.effectCount()
        selectedName = ok ? fxChain.effectName(selectedFx) : ""
        selectedEffect = ok ? fxChain.effectAt(selectedFx) : null
        const component = _viewFor()
        if (component)
            view.replace(null, component, {}, StackView.Immediate)
        else
            view.clear(StackView.Immediate)
    }
    property alias currentView: view.currentItem

    // Set before the view is rebuilt, so a new view never sees the old effect.
    property string selectedName: ""
    property var selectedEffect: null

    FxPresetStore { id: presets; folder: dlg.presetsDir }

    function savePreset(name) {
        const n = (name || "").trim()
        if (n === "" || !fxChain)
            return false
        return presets.save(n, JSON.stringify(fxChain.toJson(), null, 2))
    }
    function refreshPresets() { presetNames = presets.names() }
    function loadPreset(name) {
        const text = presets.load(name)
        if (text !== "" && fxChain) {
            try {
                fxChain.mergeJson(JSON.parse(text))
            } catch (e) {
                // A damaged preset changes nothing.
            }
        }
        loadDlg.close()
    }
    function deletePreset(name) {
        presets.remove(name)
        refreshPresets()
    }

    // Every check box follows the chain through one counter bumped on `changed`.
    property int _chainRevision: 0
    Connections {
        target: dlg.fxChain
        function onChanged() { dlg._chainRevision++ }
    }

    RowLayout {
        width: dlg.width
        height: dlg.height
        spacing: 0

        Rectangle {
            // Wide enough for the longest effect name beside the scroll bar.
            Layout.preferredWidth: 196
            Layout.fillHeight: true
            color: "#1a1d21"

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 8
                spacing: 4

                Text { text: qsTr("Efectos"); color: "#ecf0f1"; font.pixelSize: 13; font.bold: true }

                ListView {
                    id: fxList
                    objectName: "fxList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBarWhenNeeded { objectName: "fxListScrollBar" }
                    model: dlg.fxChain ? dlg.fxChain.effectCount() : 0
                    delegate: Rectangle {
                        id: row
                        required property int index
                        readonly property bool fxOn: { dlg._chainRevision; return dlg.fxChain ? dlg.fxChain.effectEnabled(index) : false }
                        objectName: "fxRow_" + index
                        // Clear of the scroll bar, so it never covers a name.
                        width: fxList.width - (fxList.ScrollBar.vertical.visible ? fxList.ScrollBar.vertical.width : 0)
                        height: 28
                        radius: 3
                        color: dlg.selectedFx === index ? Qt.rgba(0.2, 0.6, 0.86, 0.15) : "transparent"
                        border.color: dlg.selectedFx === index ? "#3498db" : "transparent"
                        MouseArea {
                            anchors.fill: parent
                            onClicked: dlg.selectedFx = row.index
                        }
                        Rectangle {
                            id: box
                            objectName: "fxCheck_" + row.index
                            x: 6
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16; height: 16; radius: 3
                            color: row.fxOn ? "#e74c3c" : "#2b2f34"
                            border.color: row.fxOn ? "#e74c3c" : "#555"
                            Text {
                                anchors.centerIn: parent
                                text: "✓"; visible: row.fxOn
                                color: "white"; font.pixelSize: 11; font.bold: true
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: if (dlg.fxChain) dlg.fxChain.setEffectEnabled(row.index, !row.fxOn)
                            }
                        }
                        Text {
                            objectName: "fxName_" + row.index
                            anchors.left: box.right
                            anchors.leftMargin: 8
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            elide: Text.ElideRight
                            text: dlg.fxChain ? dlg.fxChain.effectName(row.index) : ""
                            color: row.fxOn ? "#ecf0f1" : "#7f8c8d"
                            font.pixelSize: 12
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Button {
                        objectName: "presetSave"
                        Layout.fillWidth: true
                        text: qsTr("Guardar")
                        onClicked: saveDlg.open()
                    }
                    Button {
                        objectName: "presetLoad"
                        Layout.fillWidth: true
                        text: qsTr("Cargar")
                        onClicked: { dlg.refreshPresets(); loadDlg.open() }
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Flickable {
                id: rightSide
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: width
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBarWhenNeeded { objectName: "fxViewScrollBar" }
                readonly property real availableWidth: width
                readonly property real availableHeight: height
                contentHeight: pane.height

                Item {
                    id: pane
                    width: rightSide.availableWidth
                    height: Math.max(rightSide.availableHeight, view.currentItem ? view.currentItem.implicitHeight + 32 : 0)

                    Text {
                        visible: dlg.selectedFx < 0
                        anchors.centerIn: parent
                        width: parent.width - 40
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: qsTr("Selecciona un efecto de la lista para ver sus parámetros.")
                        color: "#7f8c8d"
                        font.pixelSize: 12
                    }

                    // One view at a time, as tall as it needs. A StackView rather
                    // than a Loader: Qt 6.4's Loader cannot make the components of
                    // a file declared "pragma ComponentBehavior: Bound", as this one is.
                    StackView {
                        id: view
                        objectName: "fxView"
                        x: 16; y: 16
                        width: parent.width - 32
                        height: currentItem ? currentItem.implicitHeight : 0
                        // Rebuilt on every change of selection, so a view reads its
                        // starting values (the compression amount) afresh.
                        Connections {
                            target: dlg
                            function onSelectedFxChanged() { dlg._rebuildView() }
                            function onFxChainChanged() { dlg._rebuildView() }
                        }
                    }
                }
            }

            // A close button of the window's own: a desktop without a window
            // manager draws no title bar to close it from.
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 8
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "windowCloseButton"
                    text: qsTr("Cerrar")
                    onClicked: dlg.close()
                }
            }
        }
    }

    Component {
        id: knobView
        FxKnobPanel {
            readonly property var spec: fxCtl.knobTable[dlg.selectedName]
            fx: dlg.selectedEffect
            fxName: dlg.selectedName
            accentColor: spec ? spec.accent : "#2ecc71"
            knobs: spec ? spec.knobs : []
        }
    }
    Component {
        id: phaseView
        FxKnobPanel {
            fx: dlg.selectedEffect
            fxName: "Inversión de fase"
            accentColor: "#e74c3c"
            knobs: [ { prop: "invertLeft", label: "Invertir canal L", isBool: true },
                     { prop: "invertRight", label: "Invertir canal R", isBool: true } ]
        }
    }
    Component {
        id: gateView
        NoiseGatePanel {
            fx: dlg.selectedEffect
            onCloseRequested: dlg.close()
        }
    }
    Component {
        id: eqView
        EqualizerPanel { fx: dlg.selectedEffect }
    }
    Component {
        id: duckView
        AutoDuckPanel {
            fx: dlg.selectedEffect
            tip: qsTr("💡 Asigna pistas manualmente o usa Auto-detectar (voz=siguiente pista, música=esta pista).")
            // The mixers duck the track that owns this chain, keyed by its
            // control track: the next track becomes the voice, this one the music.
            onAutoRequested: {
                if (!fx || dlg.trackIndex < 0)
                    return
                const n = Math.max(1, TrackModel.count)
                fx.setControlTrack((dlg.trackIndex + 1) % n)
                fx.setTargetTrack(dlg.trackIndex)
            }
        }
    }
    Component {
        id: compressionView
        ColumnLayout {
            id: comp
            readonly property var fx: dlg.selectedEffect
            readonly property bool fxOn: fx ? fx.enabled : false
            property real amount: fxCtl.compressorAmountFor(fx ? fx.thresholdDb : 0)
            property real gr: 0
            spacing: 12
            function applyAmount(v) {
                amount = v
                if (!fx || !fx.enabled)
                    return
                const s = fxCtl.compressorSettings(v)
                fx.setThresholdDb(s.thresholdDb)
                fx.setRatio(s.ratio)
                fx.setAutoMakeup(true)
                fx.setAttackMs(s.attackMs)
                fx.setReleaseMs(s.releaseMs)
            }
            Component.onCompleted: amount = fxCtl.compressorAmountFor(fx ? fx.thresholdDb : 0)
            // gainReduction is never announced; the meter reads it each tick.
            Timer {
                interval: 50; repeat: true
                running: dlg.visible && comp.fxOn
                onTriggered: comp.gr = comp.fx ? comp.fx.gainReduction : 0
            }
            onFxOnChanged: if (!fxOn) gr = 0
            RowLayout {
                spacing: 10
                Text { text: qsTr("Compresor"); color: "#ecf0f1"; font.pixelSize: 14; font.bold: true }
                Item { Layout.fillWidth: true }
                OnOffButton {
                    objectName: "compOnOff"
                    on: comp.fxOn
                    onClicked: {
                        if (!comp.fx) return
                        comp.fx.setEnabled(!comp.fx.enabled)
                        if (comp.fx.enabled) comp.applyAmount(comp.amount)
                    }
                }
            }
            CompressionMeter {
                Layout.fillWidth: true
                implicitHeight: 160
                reduction: comp.fxOn ? comp.gr : 0
            }
            Item {
                Layout.fillWidth: true
                implicitHeight: 140
                BigMetalKnob {
                    objectName: "compAmount"
                    anchors.centerIn: parent
                    size: 110
                    value: comp.amount
                    valueText: fxCtl.compressorAmountText(comp.amount)
                    onMoved: (v) => comp.applyAmount(v)
                    onDoubleClicked: comp.applyAmount(0)
                }
                Text { x: 30; anchors.bottom: parent.bottom; text: "OFF"; color: "#95a5a6"; font.pixelSize: 12; font.bold: true }
                Text { anchors.right: parent.right; anchors.rightMargin: 30; anchors.bottom: parent.bottom; text: "MAX"; color: "#95a5a6"; font.pixelSize: 12; font.bold: true }
            }
        }
    }
    Component {
        id: denoiseView
        ColumnLayout {
            id: dn
            readonly property var fx: dlg.selectedEffect
            readonly property bool fxOn: fx ? fx.enabled : false
            spacing: 12
            RowLayout {
                Text { text: qsTr("Reductor de Ruido"); color: "#ecf0f1"; font.pixelSize: 14; font.bold: true }
                Item { Layout.fillWidth: true }
                OnOffButton {
                    objectName: "denoiseOnOff"
                    on: dn.fxOn
                    onClicked: if (dn.fx) dn.fx.setEnabled(!dn.fx.enabled)
                }
            }
            SpectralDisplay {
                Layout.fillWidth: true
                implicitHeight: 160
                active: dn.fxOn
                source: dn.fx
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: dn.fx ? Math.round(dn.fx.reduction * 100) + "%" : "—"
                color: "#3498db"; font.pixelSize: 12; font.bold: true
            }
            BigMetalKnob {
                objectName: "denoiseReduction"
                Layout.alignment: Qt.AlignHCenter
                size: 110
                activeColor: "#3498db"
                value: dn.fx ? dn.fx.reduction : 1
                onMoved: (v) => {
                    fxCtl.callSetter(dn.fx, "reduction", v)
                    value = Qt.binding(() => dn.fx ? dn.fx.reduction : 1)
                }
            }
            Text { objectName: "denoiseReductionCaption"; Layout.alignment: Qt.AlignHCenter; text: qsTr("Reducción"); color: "#aaa"; font.pixelSize: 12 }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Utiliza el botón 'Capturar' en el menú principal para crear el perfil de ruido inicial.")
                color: "#777"; font.pixelSize: 11
            }
        }
    }
    Component {
        id: deepView
        DeepDenoisePanel { fx: dlg.selectedEffect }
    }

    ModalDialog {
        id: saveDlg
        objectName: "presetSaveDialog"
        title: qsTr("Guardar preset")
        width: 320
        standardButtons: Dialog.Save | Dialog.Cancel
        property alias nameField: nameField
        ColumnLayout {
            anchors.fill: parent
            Label { text: qsTr("Nombre del preset:") }
            TextField {
                id: nameField
                objectName: "presetName"
                Layout.fillWidth: true
                placeholderText: qsTr("Mi preset")
                onAccepted: saveDlg.accept()
            }
        }
        onOpened: nameField.forceActiveFocus()
        onAccepted: {
            dlg.savePreset(nameField.text)
            nameField.text = ""
        }
    }

    ModalDialog {
        id: loadDlg
        objectName: "presetLoadDialog"
        title: qsTr("Cargar preset")
        width: 360
        height: 320
        standardButtons: Dialog.Cancel
        ColumnLayout {
            anchors.fill: parent
            Label {
                text: dlg.presetNames.length === 0 ? qsTr("No hay presets guardados.") : qsTr("Selecciona un preset:")
            }
            ListView {
                objectName: "presetList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBarWhenNeeded {}
                model: dlg.presetNames
                delegate: RowLayout {
                    id: presetRow
                    required property string modelData
                    width: ListView.view.width
                    Label { Layout.fillWidth: true; text: presetRow.modelData; elide: Text.ElideRight }
                    Button { text: qsTr("Cargar"); onClicked: dlg.loadPreset(presetRow.modelData) }
                    Button {
                        text: "✕"
                        palette.buttonText: "#e74c3c"
                        onClicked: dlg.deletePreset(presetRow.modelData)
                    }
                }
            }
        }
    }
}
