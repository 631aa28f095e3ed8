import QtQuick
import QtQuick.Controls

// A menu of the window's menu bar, as wide as its widest item: the style's
// menus keep a fixed width and cut longer texts short ("Copiar pistas /
// clips seleccio…"), in whichever language.
Menu {
    id: menu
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
