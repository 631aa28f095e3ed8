import QtQuick

// One clip of a lane: header (title, menu button, drag), wave zone (time
// selection, seek, envelope points), trim handles, level overlays.
Item {
    id: ci
    objectName: "clipItem"
    property var area
    property var appRoot
    property var lane
    property var clipData: ({})

    readonly property ClipMath math: area.math
    readonly property int trackIndex: area.trackIndex
    readonly property color trackColor: area.trackColor
    readonly property int index: clipData.clipIndex !== undefined ? clipData.clipIndex : 0
    readonly property real clipStartSec: clipData.startSec || 0
    readonly property real clipEndSec: clipData.endSec || 0
    readonly property real clipStartFrame: clipData.startFrame || 0
    readonly property real clipLengthFrame: clipData.lengthFrame || 0
    readonly property real clipSampleRate: clipData.sampleRate > 0 ? clipData.sampleRate : 48000
    readonly property real mapLengthSec: clipData.lengthSec || 0
    property real liveLengthSec: 0
    property real liveLengthFrame: 0
    readonly property real clipLenSec: liveLengthSec
    readonly property bool isRecordingClip: AudioEngine.isRecording
                                            && TrackModel.recordingClipIndex(trackIndex) === index
    readonly property bool isSelected: !!appRoot && !!appRoot.selectedClips
                                       && appRoot.isClipSelected(trackIndex, index)
    property real _trimLeftOffset: 0
    property real _trimRightOffset: 0
    readonly property int clipHeaderHeight: 22

    // Live values: shown while the user edits, until the clip list refills.
    property real _liveGain: clipData.gain !== undefined ? clipData.gain : 1.0
    property bool _liveMuted: !!clipData.muted
    property real _liveFadeInSec: clipData.fadeInSec || 0
    property real _liveFadeOutSec: clipData.fadeOutSec || 0
    property int dragNodeIndex: -1
    property real dragNodeSec: 0
    property real dragNodeGain: 0
    readonly property var envelopePoints: clipData.envelope || []
    readonly property var liveEnvelope: {
        const pts = []
        for (let i = 0; i < envelopePoints.length; ++i)
            pts.push(i === dragNodeIndex ? { x: dragNodeSec, y: dragNodeGain }
                                         : { x: envelopePoints[i].x, y: envelopePoints[i].y })
        return pts
    }
    readonly property bool isGainModified: envelopePoints.length > 0 || _liveFadeInSec > 0
                                           || _liveFadeOutSec > 0 || Math.abs(_liveGain - 1) > 1e-4
    readonly property real waveHeight: Math.max(0, height - clipHeaderHeight)
    readonly property real gainY: math.gainY(_liveGain, clipHeaderHeight, waveHeight)
    readonly property real fadeInPx: mapLengthSec > 0 ? _liveFadeInSec / mapLengthSec * width : 0
    readonly property real fadeOutPx: mapLengthSec > 0 ? _liveFadeOutSec / mapLengthSec * width : 0
    property real peakDb: -120
    readonly property real trackGain: lane && lane.gain !== undefined ? lane.gain : 1.0
    readonly property real visibleLeft: Math.max(0, area.scrollX - x)
    readonly property real visibleRight: Math.min(width, area.scrollX + area.width - x)

    // Drag state (header).
    property bool headerPressed: false
    property bool dragging: false
    property real pressX: 0
    property real pressY: 0
    property real pressYInLane: 0
    property var ghost: null
    property real ghostStartX: 0
    property real dragDx: 0
    property real dragDy: 0

    function resetLive() {
        liveLengthSec = clipEndSec - clipStartSec
        liveLengthFrame = clipLengthFrame
    }
    function secAtClipX(px) { return appRoot.viewXToSec(x + px - area.scrollX) }

    x: math.clipX(clipStartFrame, clipSampleRate, area.displaySec, area.innerWidth) + _trimLeftOffset
    width: Math.max(isRecordingClip ? 1 : 10,
                    math.clipWidth(liveLengthFrame, clipSampleRate, area.displaySec, area.innerWidth, 0)
                    - _trimLeftOffset + _trimRightOffset)
    y: 3
    height: Math.max(0, area.height - 6)
    z: isSelected ? 2 : 1
    opacity: isRecordingClip && liveLengthFrame <= 0 ? 0
           : dragging ? 0.15 : headerPressed ? 0.85 : isSelected ? 0.9 : 0.7

    onClipDataChanged: resetLive()
    onIsRecordingClipChanged: if (!isRecordingClip) resetLive()
    Component.onCompleted: {
        resetLive()
        peakDb = TrackModel.computeClipPeakDb(trackIndex, index)
    }
    Component.onDestruction: if (ghost) ghost.destroy()

    Connections {
        target: TrackModel
        function onTrackPeaksUpdated(i) {
            if (i !== ci.trackIndex || ci.isRecordingClip)
                return
            const maps = TrackModel.clipsOf(ci.trackIndex)
            if (ci.index < maps.length) {
                ci.liveLengthSec = maps[ci.index].endSec - maps[ci.index].startSec
                ci.liveLengthFrame = maps[ci.index].lengthFrame
            }
        }
    }
    Connections {
        target: AudioEngine
        // The count arrives with the engine's time tick, so the right edge
        // and the playhead move in the same frame.
        function onSamplesRecordedChanged() {
            const n = AudioEngine.samplesRecorded
            if (!ci.isRecordingClip || n <= 0)
                return
            ci.liveLengthSec = n / ci.clipSampleRate
            ci.liveLengthFrame = n
            if (wave.item)
                wave.item.update()
        }
    }

    Rectangle {
        id: body
        anchors.fill: parent
        radius: 3
        color: Qt.rgba(ci.trackColor.r, ci.trackColor.g, ci.trackColor.b, ci.isSelected ? 0.55 : 0.35)
        border.width: ci.isSelected ? 2 : 1
        border.color: ci.trackColor
    }

    Loader {
        id: wave
        x: 2 - ci._trimLeftOffset
        y: 2 + ci.clipHeaderHeight
        width: Math.max(1, ci.width - 4 + ci._trimLeftOffset - ci._trimRightOffset)
        height: Math.max(1, ci.height - 4 - ci.clipHeaderHeight)
        source: "ClipWaveform.qml"
        onStatusChanged: if (status === Loader.Error) sourceComponent = wavePlaceholder
        onLoaded: if (item.clipItem !== undefined) item.clipItem = ci
    }
    Component {
        id: wavePlaceholder
        Rectangle { color: Qt.rgba(1, 1, 1, 0.06) }
    }

    // Header: title, menu button; press selects, drag moves (to other lanes).
    Rectangle {
        id: header
        objectName: "clipHeader"
        width: parent.width
        height: ci.clipHeaderHeight
        radius: 3
        color: ci.headerPressed || ci.dragging ? ci.trackColor : Qt.darker(ci.trackColor, 1.35)
        Behavior on color { ColorAnimation { duration: 100 } }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Qt.rgba(0, 0, 0, 0.5) }

        MouseArea {
            id: headerMouse
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onPressed: (mouse) => {
                if (mouse.button === Qt.RightButton) {
                    ci.appRoot.selectClip(ci.trackIndex, ci.index, false)
                    ci.area.openClipMenu(ci.index)
                    return
                }
                const additive = (mouse.modifiers & Qt.ControlModifier) !== 0
                if (!ci.isSelected || additive)
                    ci.appRoot.selectClip(ci.trackIndex, ci.index, additive)
                ci.headerPressed = true
                ci.dragging = false
                ci.pressX = mouse.x
                ci.pressY = mouse.y
                ci.pressYInLane = ci.lane ? mapToItem(ci.lane, mouse.x, mouse.y).y : mouse.y
                ci.dragDx = 0
                ci.dragDy = 0
            }
            onPositionChanged: (mouse) => {
                if (!ci.headerPressed)
                    return
                const dx = mouse.x - ci.pressX
                const dy = mouse.y - ci.pressY
                if (!ci.dragging) {
                    if (Math.abs(dx) <= 4 && Math.abs(dy) <= 4)
                        return
                    ci.startDrag()
                }
                ci.moveDrag(dx, dy)
            }
            onReleased: (mouse) => { if (mouse.button === Qt.LeftButton) ci.endDrag() }
            onCanceled: ci.endDrag()
            onDoubleClicked: (mouse) => {
                if (mouse.button === Qt.LeftButton)
                    ci.appRoot.setSelection(ci.clipStartSec, ci.clipEndSec)
            }
            onWheel: (wheel) => ci.appRoot.handleWheel(wheel, ci.x + wheel.x - ci.area.scrollX)
        }

        Text {
            id: title
            visible: ci.width > 35
            readonly property real menuX: menuButton.visible ? menuButton.x : ci.width
            x: Math.min(ci.visibleLeft + 6, Math.max(6, menuX - implicitWidth - 6))
            width: Math.max(0, Math.min(implicitWidth, menuX - 4 - x))
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            font.pixelSize: 10
            font.bold: true
            color: "white"
            style: Text.Outline
            styleColor: Qt.rgba(0, 0, 0, 0.6)
            text: (ci.lane && ci.lane.trackName ? ci.lane.trackName : qsTr("Audio")) + " #" + (ci.index + 1)
        }

        Text {
            id: menuButton
            visible: ci.width > 40
            x: ci.math.clamp(ci.visibleRight - width - 6, 6, ci.width - width - 6)
            anchors.verticalCenter: parent.verticalCenter
            text: "···"
            font.pixelSize: 12
            font.bold: true
            color: menuMouse.containsMouse ? "white" : Qt.rgba(1, 1, 1, 0.7)
            MouseArea {
                id: menuMouse
                anchors.fill: parent
                anchors.margins: -4
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onPressed: {
                    ci.appRoot.selectClip(ci.trackIndex, ci.index, false)
                    ci.area.openClipMenu(ci.index)
                }
            }
        }
    }

    function startDrag() {
        dragging = true
        const overlay = lane ? lane.dragOverlayItem : null
        const st = area.dragState()
        if (st)
            st.begin(trackIndex)
        if (!overlay)
            return
        const p = mapToItem(overlay, 0, 0)
        ghostStartX = p.x
        ghost = ghostComponent.createObject(overlay, { x: p.x, y: p.y, width: width, height: height })
    }
    function moveDrag(dx, dy) {
        dragDy = dy
        const overlay = lane ? lane.dragOverlayItem : null
        if (!ghost || !overlay) {
            dragDx = dx
            return
        }
        ghost.x = Math.max(-area.scrollX, ghostStartX + dx)
        const dest = area.trackIndexFromDragY(trackIndex, pressYInLane + dy)
        ghost.y = area.trackItemYInOverlay(dest, overlay) + 9
        dragDx = ghost.x - ghostStartX
        area.showTrackDropIndicator(dest, dest !== trackIndex)
    }
    function endDrag() {
        if (!headerPressed)
            return
        headerPressed = false
        if (!dragging)
            return
        const pps = area.displaySec > 0 ? area.innerWidth / area.displaySec : 0
        const deltaSec = pps > 0 ? dragDx / pps : 0
        const dest = area.trackIndexFromDragY(trackIndex, pressYInLane + dragDy)
        const deltaTrack = dest - trackIndex
        const sel = appRoot.selectedClips && appRoot.selectedClips.length > 0
                  ? appRoot.selectedClips : [{ track: trackIndex, clip: index }]
        const g = ghost
        ghost = null
        dragging = false
        dragDx = 0
        dragDy = 0
        area.showTrackDropIndicator(-1, false)
        if (deltaSec !== 0 || deltaTrack !== 0) {
            UndoManager.moveMultipleClips(sel, deltaSec, deltaTrack)
            appRoot.clearClipSelection()
        }
        if (g)
            g.destroy()
    }
    Component {
        id: ghostComponent
        ClipDragGhost { clipItem: ci }
    }

    // Wave zone: time selection, seek, envelope points.
    MouseArea {
        id: waveZone
        objectName: "clipWaveZone"
        y: ci.clipHeaderHeight
        width: parent.width
        height: ci.waveHeight
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.IBeamCursor
        property real anchorSec: 0
        property bool selecting: false
        property bool active: false

        onPressed: (mouse) => {
            active = false
            if (mouse.button === Qt.RightButton) {
                ci.area.openClipMenu(ci.index)
                return
            }
            const m = mouse.modifiers
            const alt = (m & Qt.AltModifier) !== 0
            const ctrlShift = (m & Qt.ControlModifier) && (m & Qt.ShiftModifier)
            if (alt || ctrlShift) {
                const L = ci.mapLengthSec
                const t = ci.width > 0 && L > 0 ? mouse.x / ci.width * L : 0
                const g = ci.math.clamp(2 * (1 - mouse.y / Math.max(1, ci.waveHeight)), 0, 2)
                UndoManager.addEnvelopeNode(ci.trackIndex, ci.index, t, g)
                return
            }
            active = true
            const s = ci.secAtClipX(mouse.x)
            const r = ci.appRoot
            if ((m & Qt.ShiftModifier) && r.hasSelection) {
                const startNearer = Math.abs(s - r.selStart) < Math.abs(s - r.selEnd)
                anchorSec = startNearer ? r.selEnd : r.selStart
                selecting = true
                r.setSelection(anchorSec, s)
                return
            }
            anchorSec = s
            selecting = false
            r.clearSelection()
            r.clearTrackSelection()
            r.clearClipSelection()
            r.forceSelectTrack(ci.trackIndex)
        }
        onPositionChanged: (mouse) => {
            if (!active || !pressed)
                return
            const s = ci.secAtClipX(mouse.x)
            if (!selecting && Math.abs(s - anchorSec) > 0.03)
                selecting = true
            if (selecting)
                ci.appRoot.setSelection(anchorSec, s)
        }
        onReleased: (mouse) => {
            if (active && !selecting) {
                AudioEngine.seekTime(TrackModel.findNearestClipEdge(anchorSec, 15 * ci.area.secPerPixel))
                ci.appRoot.isUserInteracting = false
            }
            active = false
            selecting = false
        }
        onDoubleClicked: (mouse) => {
            if (mouse.button !== Qt.LeftButton || (mouse.modifiers & (Qt.AltModifier | Qt.ControlModifier)))
                return
            AudioEngine.seekTime(ci.secAtClipX(mouse.x))
            AudioEngine.play()
        }
        onWheel: (wheel) => ci.appRoot.handleWheel(wheel, ci.x + wheel.x - ci.area.scrollX)
    }

    ClipEnvelope {
        id: levels
        anchors.fill: parent
        clipItem: ci
        visible: ci.width > 0 && ci.height > 0
                 && (ci.isGainModified || waveZone.containsMouse || waveZone.pressed
                     || gainHandle.containsMouse || gainHandle.pressed)
    }

    // Gain handle: drag the clip gain between 0 and 2.
    MouseArea {
        id: gainHandle
        width: 16
        height: 16
        x: ci.fadeInPx + (ci.width - ci.fadeOutPx - ci.fadeInPx) / 2 - width / 2
        y: ci.gainY - height / 2
        hoverEnabled: true
        visible: ci.envelopePoints.length === 0
                 && (ci.isGainModified || waveZone.containsMouse || waveZone.pressed || containsMouse || pressed)
        cursorShape: Qt.SizeVerCursor
        property real lastY: 0
        property real lastGain: 1
        onPressed: (mouse) => {
            lastY = mapToItem(ci, mouse.x, mouse.y).y
            lastGain = ci._liveGain
        }
        onPositionChanged: (mouse) => {
            if (!pressed)
                return
            const yy = mapToItem(ci, mouse.x, mouse.y).y
            ci._liveGain = ci.math.clamp(lastGain - ((yy - lastY) / Math.max(1, ci.waveHeight)) * 2, 0, 2)
            lastY = yy
            lastGain = ci._liveGain
        }
        onReleased: {
            const mapGain = ci.clipData.gain !== undefined ? ci.clipData.gain : 1.0
            if (Math.abs(ci._liveGain - mapGain) > 1e-4)
                UndoManager.setClipGain(ci.trackIndex, ci.index, ci._liveGain)
        }
        Rectangle {
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 5
            color: parent.containsMouse || parent.pressed ? "white" : Qt.rgba(1, 1, 1, 0.8)
            border.color: "black"
            border.width: 1
        }
    }

    // Envelope points: drag to move, Alt+click (or Ctrl+Shift+click) to remove.
    Repeater {
        id: envelopeNodes
        model: ci.envelopePoints.length
        delegate: MouseArea {
            id: node
            required property int index
            readonly property var point: ci.liveEnvelope[index] || { x: 0, y: 1 }
            width: 14
            height: 14
            x: (ci.mapLengthSec > 0 ? point.x / ci.mapLengthSec * ci.width : 0) - width / 2
            y: ci.clipHeaderHeight + ci.waveHeight * (1 - point.y / 2) - height / 2
            z: 5
            hoverEnabled: true
            property real startX: 0
            property real startY: 0
            property real startT: 0
            property real startG: 0
            property bool moving: false
            onPressed: (mouse) => {
                const m = mouse.modifiers
                moving = false
                if ((m & Qt.AltModifier) || ((m & Qt.ControlModifier) && (m & Qt.ShiftModifier))) {
                    UndoManager.removeEnvelopeNode(ci.trackIndex, ci.index, index)
                    return
                }
                const p = mapToItem(ci, mouse.x, mouse.y)
                startX = p.x
                startY = p.y
                startT = ci.envelopePoints[index].x
                startG = ci.envelopePoints[index].y
                moving = true
            }
            onPositionChanged: (mouse) => {
                if (!moving || !pressed)
                    return
                const p = mapToItem(ci, mouse.x, mouse.y)
                const L = ci.mapLengthSec
                ci.dragNodeSec = ci.math.clamp(startT + (p.x - startX) * L / Math.max(1, ci.width), 0, L)
                ci.dragNodeGain = ci.math.clamp(startG - (p.y - startY) / Math.max(0.5, ci.waveHeight / 2), 0, 2)
                ci.dragNodeIndex = index
            }
            onReleased: {
                if (!moving)
                    return
                moving = false
                const wasDragged = ci.dragNodeIndex === index
                const t = ci.dragNodeSec
                const g = ci.dragNodeGain
                ci.dragNodeIndex = -1
                if (wasDragged && (Math.abs(t - startT) > 1e-4 || Math.abs(g - startG) > 1e-4))
                    UndoManager.setEnvelopeNode(ci.trackIndex, ci.index, index, t, g)
            }
            Rectangle {
                anchors.centerIn: parent
                width: 10
                height: 10
                radius: 5
                color: node.containsMouse || node.pressed ? "white" : Qt.rgba(0.2, 0.6, 1.0, 0.9)
                border.color: "black"
                border.width: 1
            }
        }
    }

    // Trim handles: the edges follow the pointer; the model is trimmed on release.
    Repeater {
        model: 2
        delegate: MouseArea {
            required property int index
            readonly property bool isLeft: index === 0
            x: isLeft ? 0 : ci.width - width
            y: ci.clipHeaderHeight
            width: 10
            height: ci.waveHeight
            z: 4
            cursorShape: Qt.SizeHorCursor
            property real pressListX: 0
            property real widthAtPress: 0
            onPressed: (mouse) => {
                pressListX = mapToItem(ci.parent, mouse.x, 0).x
                widthAtPress = ci.width
            }
            onPositionChanged: (mouse) => {
                if (!pressed)
                    return
                const dx = mapToItem(ci.parent, mouse.x, 0).x - pressListX
                if (isLeft)
                    ci._trimLeftOffset = ci.math.trimLeft(dx, ci.clipStartSec, ci.area.secPerPixel, widthAtPress)
                else
                    ci._trimRightOffset = ci.math.trimRight(dx, widthAtPress)
            }
            onReleased: {
                const offset = isLeft ? ci._trimLeftOffset : ci._trimRightOffset
                const delta = offset * ci.area.secPerPixel
                ci._trimLeftOffset = 0
                ci._trimRightOffset = 0
                if (Math.abs(delta) > 0.001)
                    UndoManager.trimClip(ci.trackIndex, ci.index, isLeft ? delta : 0, isLeft ? 0 : delta)
            }
        }
    }

    ClipGainBadge {
        id: infoBar
        clipItem: ci
        z: 6
        y: ci.clipHeaderHeight + 3
        x: Math.min(ci.visibleLeft + 3, Math.max(3, ci.width - width - 3))
        visible: ci.width > 60 && !ci.isRecordingClip
    }

    Rectangle {
        anchors.fill: parent
        visible: ci._liveMuted
        color: Qt.rgba(0, 0, 0, 0.4)
        radius: 3
        z: 3
        Text {
            anchors.centerIn: parent
            visible: ci.width > 80
            text: "MUTED"
            font.bold: true
            font.pixelSize: 11
            color: "white"
        }
    }
}
