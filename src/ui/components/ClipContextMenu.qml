pragma ComponentBehavior: Bound
import QtQuick
import Qt.labs.platform 1.1 as P
import MorvServices

// The menu of a clip (lane.contextClipIndex >= 0) or of an empty part of a
// lane: selection, fades, envelope, and the track-level audio commands.
P.Menu {
    id: cm
    property var area
    property EditorState appRoot
    property var lane
    property alias fadeInMenu: fadeInMenu
    property alias fadeOutMenu: fadeOutMenu

    readonly property int track: area ? area.trackIndex : -1
    readonly property int clipIndex: lane && lane.contextClipIndex !== undefined ? lane.contextClipIndex : -1
    readonly property bool forClip: clipIndex >= 0
    readonly property bool hasAudio: !!lane && !!lane.hasAudio
    readonly property var clipMap: {
        const l = area ? area.clipList : []
        for (let i = 0; i < l.length; ++i)
            if (l[i].clipIndex === clipIndex)
                return l[i]
        return null
    }
    readonly property real shownFadeIn: clipMap ? clipMap.fadeInSec : 0
    readonly property real shownFadeOut: clipMap ? clipMap.fadeOutSec : 0
    readonly property var selectedHere: {
        const out = []
        const sel = appRoot && appRoot.selectedClips ? appRoot.selectedClips : []
        for (let i = 0; i < sel.length; ++i)
            if (sel[i].track === track)
                out.push(sel[i].clip)
        return out
    }
    readonly property string lufsText: Number(appRoot && appRoot.dynamicNormTargetLufs !== undefined ? appRoot.dynamicNormTargetLufs : -16).toFixed(1)
    readonly property var fadePresets: [0.1, 0.25, 0.5, 1.0, 2.0, 3.0, 5.0]

    function setFadeIn(v) { UndoManager.setClipFades(track, clipIndex, v, TrackModel.clipFadeOutSec(track, clipIndex)) }
    function setFadeOut(v) { UndoManager.setClipFades(track, clipIndex, TrackModel.clipFadeInSec(track, clipIndex), v) }
    function rangeOfAction() {
        if (appRoot.hasSelection)
            return [appRoot.selStart, appRoot.selEnd]
        const d = lane && lane.duration !== undefined ? lane.duration : TrackModel.getTrackData(track).duration
        return [0, d || 0]
    }
    function removeHum() {
        const r = rangeOfAction()
        const f = TrackModel.detectHumFrequency(track, r[0], r[1])
        const chain = TrackModel.trackFxChain(track)
        if (!chain || !chain.notchFilter)
            return
        chain.notchFilter.setFrequency(f)
        chain.notchFilter.setEnabled(true)
        appRoot.showInfo(qsTr("Zumbido detectado y atenuado a %1 Hz.").arg(f.toFixed(1)))
    }
    // The merge renumbers the track's clips: the selection is renumbered with
    // it, so it names the merged clip and a following Delete removes what is
    // shown selected rather than whatever now holds the old numbers.
    function mergeKeepingSelection() {
        const merged = selectedHere.slice()
        const before = TrackModel.clipsOf(track)
        let start = Infinity
        for (const i of merged)
            if (i >= 0 && i < before.length)
                start = Math.min(start, before[i].startFrame)
        const others = appRoot.selectedClips.filter(s => s.track !== track)
        UndoManager.mergeClips(track, merged)
        const after = TrackModel.clipsOf(track)
        let mergedIndex = -1
        for (let i = 0; i < after.length; ++i)
            if (after[i].startFrame === start && (mergedIndex < 0 || after[i].lengthFrame > after[mergedIndex].lengthFrame))
                mergedIndex = i
        appRoot.clearClipSelection()
        if (mergedIndex >= 0)
            appRoot.selectClip(track, mergedIndex, false)
        for (const s of others)
            appRoot.selectClip(s.track, s.clip, true)
    }

    onAboutToHide: if (appRoot) appRoot.restartMenuBlockTimer()

    P.MenuItem { text: qsTr("Seleccionar pista"); onTriggered: cm.appRoot.selectTrack(cm.track, false) }
    P.MenuSeparator {}
    P.MenuItem {
        text: qsTr("Eliminar selección  (Supr)")
        enabled: !!cm.appRoot && cm.appRoot.hasSelection
        onTriggered: cm.appRoot.deleteSelectedRegion()
    }
    P.MenuItem {
        text: qsTr("Quitar selección  (Esc)")
        enabled: !!cm.appRoot && cm.appRoot.hasSelection
        onTriggered: cm.appRoot.clearSelection()
    }
    P.MenuSeparator {}
    P.MenuItem { text: qsTr("Dividir clip en el cursor  (S)"); onTriggered: cm.appRoot.splitAtPlayhead() }
    P.MenuItem {
        objectName: "fadeInToggle"
        enabled: cm.forClip
        text: cm.shownFadeIn > 0 ? qsTr("Quitar Fade In (%1 s)").arg(cm.shownFadeIn.toFixed(2)) : qsTr("Fade In (0.50 s)")
        onTriggered: cm.setFadeIn(TrackModel.clipFadeInSec(cm.track, cm.clipIndex) > 0 ? 0 : 0.5)
    }
    P.Menu {
        id: fadeInMenu
        title: qsTr("Ajustar Fade In")
        enabled: cm.forClip
        Instantiator {
            model: cm.fadePresets
            delegate: P.MenuItem {
                required property real modelData
                text: modelData.toFixed(2) + " s"
                onTriggered: cm.setFadeIn(modelData)
            }
            onObjectAdded: (i, o) => fadeInMenu.insertItem(i, o)
            onObjectRemoved: (i, o) => fadeInMenu.removeItem(o)
        }
        P.MenuSeparator {}
        P.MenuItem {
            text: qsTr("Personalizado...")
            onTriggered: cm.area.openCustomFadeDialog(cm.track, cm.clipIndex, true)
        }
    }
    P.MenuItem {
        objectName: "fadeOutToggle"
        enabled: cm.forClip
        text: cm.shownFadeOut > 0 ? qsTr("Quitar Fade Out (%1 s)").arg(cm.shownFadeOut.toFixed(2)) : qsTr("Fade Out (0.50 s)")
        onTriggered: cm.setFadeOut(TrackModel.clipFadeOutSec(cm.track, cm.clipIndex) > 0 ? 0 : 0.5)
    }
    P.Menu {
        id: fadeOutMenu
        title: qsTr("Ajustar Fade Out")
        enabled: cm.forClip
        Instantiator {
            model: cm.fadePresets
            delegate: P.MenuItem {
                required property real modelData
                text: modelData.toFixed(2) + " s"
                onTriggered: cm.setFadeOut(modelData)
            }
            onObjectAdded: (i, o) => fadeOutMenu.insertItem(i, o)
            onObjectRemoved: (i, o) => fadeOutMenu.removeItem(o)
        }
        P.MenuSeparator {}
        P.MenuItem {
            text: qsTr("Personalizado...")
            onTriggered: cm.area.openCustomFadeDialog(cm.track, cm.clipIndex, false)
        }
    }
    P.MenuItem {
        text: qsTr("Quitar automatización de volumen")
        enabled: cm.forClip && !!cm.clipMap && !!cm.clipMap.envelope && cm.clipMap.envelope.length > 0
        onTriggered: UndoManager.clearClipEnvelope(cm.track, cm.clipIndex)
    }
    P.MenuSeparator {}
    P.MenuItem {
        text: qsTr("Borrar audio de esta pista")
        enabled: cm.hasAudio
        onTriggered: if (cm.lane.requestClearAudio) cm.lane.requestClearAudio()
    }
    P.MenuItem {
        text: qsTr("Eliminar espacios de esta pista")
        enabled: cm.hasAudio
        onTriggered: UndoManager.removeGaps(cm.track)
    }
    P.MenuItem { text: qsTr("Eliminar espacios de todas las pistas"); onTriggered: UndoManager.removeGaps(-1) }
    P.MenuSeparator {}
    P.Menu {
        title: qsTr("Normalizar")
        P.MenuItem {
            text: qsTr("Clip dinámicamente (%1 LUFS)").arg(cm.lufsText)
            enabled: cm.forClip
            onTriggered: UndoManager.dynamicNormalizeClip(cm.track, cm.clipIndex, cm.appRoot.dynamicNormTargetLufs)
        }
        P.MenuItem {
            text: qsTr("Clip a pico (-1.0 dB)")
            enabled: cm.forClip
            onTriggered: UndoManager.normalizeClipPeak(cm.track, cm.clipIndex, -1.0)
        }
        P.MenuSeparator {}
        P.MenuItem {
            text: qsTr("Pista dinámicamente (%1 LUFS)").arg(cm.lufsText)
            enabled: cm.hasAudio
            onTriggered: UndoManager.dynamicNormalizeTrack(cm.track, cm.appRoot.dynamicNormTargetLufs)
        }
        P.MenuItem {
            text: qsTr("Pista a pico (-1.0 dB)")
            enabled: cm.hasAudio
            onTriggered: UndoManager.normalizeTrackPeak(cm.track, -1.0)
        }
    }
    P.MenuItem {
        text: qsTr("Autodetectar y eliminar zumbido (Hum)")
        enabled: cm.hasAudio
        onTriggered: cm.removeHum()
    }
    P.MenuItem {
        text: qsTr("Eliminar clics (De-Clicker)...")
        enabled: cm.hasAudio
        onTriggered: {
            const r = cm.rangeOfAction()
            cm.area.openDeclickWindow(cm.track, r[0], r[1])
        }
    }
    P.MenuSeparator {}
    P.MenuItem {
        objectName: "mergeKeep"
        text: qsTr("Unir clips (mantener selección)")
        enabled: cm.selectedHere.length > 1
        onTriggered: cm.mergeKeepingSelection()
    }
    P.MenuItem {
        objectName: "mergeClear"
        text: qsTr("Unir clips (deseleccionar)")
        enabled: cm.selectedHere.length >= 2
        onTriggered: {
            UndoManager.mergeClips(cm.track, cm.selectedHere)
            cm.appRoot.clearClipSelection()
        }
    }
    P.MenuItem {
        text: qsTr("Unir todos los clips de la pista")
        enabled: cm.hasAudio
        onTriggered: UndoManager.mergeAllClips(cm.track)
    }
    P.MenuSeparator {}
    P.MenuItem {
        text: qsTr("Mover pista arriba")
        enabled: cm.track > 0
        onTriggered: UndoManager.moveTrack(cm.track, cm.track - 1)
    }
    P.MenuItem {
        text: qsTr("Mover pista abajo")
        enabled: cm.track >= 0 && cm.track < TrackModel.count - 1
        onTriggered: UndoManager.moveTrack(cm.track, cm.track + 1)
    }
}
