import QtQuick
import QtQuick.Controls

// A menu of the window's menu bar, as wide as its widest item: the style's
// menus keep a fixed width and cut longer texts short ("Copiar pistas /
// clips seleccio…"), in whichever language.
Menu {
    id: menu
    // The items declared in `entries` (an AppMenuItems) are made the first
    // time the menu is about to show, or make() is called: made with the bar,
    // the items of every menu and submenu were held from the start for menus
    // most sessions open a few times, if at all.
    property Component entries: null
    property bool made: false
    property AppMenuItems _made: null
    function make() {
        if (made || !entries)
            return
        made = true
        _made = entries.createObject(menu)
        if (!_made) {
            console.warn("[AppMenu] the items of", title, "could not be made")
            return
        }
        const leaveOut = Array.from(_made.leaveOut)
        const items = Array.from(_made.items)
        for (let i = 0; i < items.length; ++i) {
            const e = items[i]
            if (leaveOut.indexOf(e) >= 0)
                e.destroy()
            else if (e instanceof Menu)
                addMenu(e)
            else
                addItem(e)
        }
    }
    onAboutToShow: make()
    readonly property real widestItem: {
        let w = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item)
                w = Math.max(w, item.implicitWidth)
        }
        return w
    }
    width: Math.max(implicitWidth, Math.ceil(widestItem) + leftPadding + rightPadding)
}
