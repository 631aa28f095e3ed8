import QtQuick
import QtQuick.Controls
import QtTest
import MorvServices

// Where the busy badge shows in the main window: over no control, whatever
// the window's size, the number of lanes and how far they are scrolled, in
// the editor and over the library, in either language and with a long text.
TestCase {
    id: tc
    name: "BadgePlace"
    when: windowShown

    property var win: null

    function makeWindow(lang, width, height, tracks, library) {
        LanguageManager.setLanguage(lang)
        TestSupport.setSettingsValue("app/showLibraryOnStart", library)
        ProjectIO.discardRecovery()
        ProjectIO.newProject()
        while (TrackModel.count > 0)
            TrackModel.removeTrack(TrackModel.count - 1)
        UndoManager.clear()
        const comp = Qt.createComponent("qrc:/src/ui/main.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        win = comp.createObject(null, { width: width, height: height })
        verify(win)
        tryCompare(win, "visible", true)
        for (let i = 0; i < tracks; ++i)
            UndoManager.addTrack("")
        if (!library) {
            const list = win.timelineView.laneList
            tryCompare(list, "count", tracks)
            // Scrolled to the bottom, once the last lane is made there.
            tryVerify(() => {
                list.positionViewAtEnd()
                const lane = win.timelineView.laneAt(tracks - 1)
                return lane && lane.header && lane.header.gainKnob && list.atYEnd
            })
        }
        tryCompare(win, "width", width)
        tryCompare(win, "height", height)
        waitForRendering(win.contentItem)
        return win
    }

    property int windowsGone: 0
    function cleanup() {
        if (win) {
            const before = windowsGone
            const sentinel = Qt.createQmlObject("import QtQuick; QtObject { property var watcher; "
                                                + "Component.onDestruction: ++watcher.windowsGone }", win)
            sentinel.watcher = tc
            win._forceQuit = true
            win.destroy()
            tryVerify(() => windowsGone > before, 5000, "window destroyed")
            win = null
        }
        LanguageManager.setLanguage("es")
        TestSupport.setSettingsValue("app/showLibraryOnStart", false)
    }

    // The part of an item the window shows, in window coordinates: its
    // rectangle cut by every clipping item above it (a lane scrolled out of
    // the list's view shows nothing).
    function shownRect(item) {
        const p = item.mapToItem(null, 0, 0)
        let r = { x: p.x, y: p.y, w: item.width, h: item.height }
        for (let a = item.parent; a; a = a.parent) {
            if (!a.clip)
                continue
            const q = a.mapToItem(null, 0, 0)
            const x0 = Math.max(r.x, q.x), y0 = Math.max(r.y, q.y)
            const x1 = Math.min(r.x + r.w, q.x + a.width), y1 = Math.min(r.y + r.h, q.y + a.height)
            r = { x: x0, y: y0, w: Math.max(0, x1 - x0), h: Math.max(0, y1 - y0) }
        }
        return r
    }
    function overlaps(a, b) {
        return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0
            && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h
    }
    function contains(a, b) {
        return a.x <= b.x && a.y <= b.y && a.x + a.w >= b.x + b.w && a.y + a.h >= b.y + b.h
    }
    // What a user can press, drag or type into: mouse areas, buttons (the
    // menu titles among them), lists to choose from, text fields, sliders
    // and scroll bars.
    function isControl(item) {
        if (!item.visible || !item.enabled)
            return false
        return item.acceptedButtons !== undefined
            || (item.checkable !== undefined && item.pressed !== undefined)
            || (item.currentIndex !== undefined && item.popup !== undefined)
            || item.cursorPosition !== undefined
            || (item.stepSize !== undefined && item.position !== undefined)
    }
    function isWithin(item, ancestor) {
        for (let a = item; a; a = a.parent)
            if (a === ancestor)
                return true
        return false
    }
    // The controls the badge is drawn over. A surface the badge lies
    // entirely on (the menu bar it sits in, a background that clears the
    // selection) is under it, not hidden by it.
    function controlsUnder(badge) {
        const b = shownRect(badge)
        const hidden = []
        function walk(item) {
            if (!item || !item.visible || item === badge)
                return
            if (isControl(item) && !isWithin(badge, item)) {
                const r = shownRect(item)
                if (overlaps(r, b) && !contains(r, b))
                    hidden.push(String(item) + " " + item.objectName + " at " + Math.round(r.x) + "," + Math.round(r.y)
                                + (item.text !== undefined ? " \"" + item.text + "\"" : ""))
            }
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(win.contentItem.parent)
        return hidden
    }

    function test_hidesNoControl_data() {
        const rows = []
        for (const size of [[960, 600], [1368, 800], [1920, 1050]]) {
            for (const tracks of [1, 8]) {
                for (const lang of ["es", "en"])
                    rows.push({ tag: size[0] + "x" + size[1] + ", " + tracks + " tracks, " + lang,
                                width: size[0], height: size[1], tracks: tracks, lang: lang, library: false })
            }
        }
        rows.push({ tag: "over the library, es", width: 960, height: 600, tracks: 0, lang: "es", library: true })
        return rows
    }
    function test_hidesNoControl(data) {
        makeWindow(data.lang, data.width, data.height, data.tracks, data.library)
        const badge = findChild(win, "jobBusyBadge")
        verify(badge)
        // A job's label with its share done, and the longest refusal the
        // badge is given, for the last of eight tracks.
        const texts = [qsTranslate("JobBusyBadge", "%1: %2 %").arg(qsTranslate("ProjectIO", "Guardando proyecto…")).arg(87),
                       qsTranslate("UndoManager", "La pista %1 está ocupada: espera a que termine la operación en curso.")
                       .arg(8)]
        for (let i = 0; i < texts.length; ++i) {
            badge.refuse(texts[i])
            tryVerify(() => badge.visible)
            waitForRendering(win.contentItem)
            const hidden = controlsUnder(badge)
            verify(hidden.length === 0, "the badge hides " + hidden.join("; "))
            // Whole in the window, text and all.
            const r = shownRect(badge)
            verify(r.x >= 0 && r.y >= 0 && r.x + r.w <= win.width && r.w === badge.width && r.h === badge.height,
                   JSON.stringify(r))
            if (i === 1)
                TestSupport.saveScreenshot(win, "badgeplace_" + data.tag.replace(/[^0-9a-z]+/g, "_"))
        }
    }
}
