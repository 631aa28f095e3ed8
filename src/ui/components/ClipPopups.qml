import QtQuick

// The clip menu and the two clip dialogs, each made the first time it is
// asked for and kept after, as children of `host`: hidden, a menu and a
// window cost their whole tree of items.
QtObject {
    id: popups
    property Item host
    property var menu: null
    property var fadeDialog: null
    property var declickWindow: null

    // The one of that kind ("menu", "fade", "declick"); null for any other.
    function get(kind) {
        if (kind === "menu") {
            if (!menu)
                menu = menuMaker.createObject(host)
            return menu
        }
        if (kind === "fade") {
            if (!fadeDialog)
                fadeDialog = fadeMaker.createObject(host)
            return fadeDialog
        }
        if (kind === "declick") {
            if (!declickWindow)
                declickWindow = declickMaker.createObject(host)
            return declickWindow
        }
        return null
    }

    readonly property Component menuMaker: Component { ClipContextMenu {} }
    readonly property Component fadeMaker: Component { ClipFadeDialog {} }
    readonly property Component declickMaker: Component { ClipDeclickWindow {} }
}
