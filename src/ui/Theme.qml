pragma Singleton
import QtQuick

// The colours and fonts every view shares, read as Theme.<name> so that a
// misspelt name is a lint error rather than an undefined colour.
QtObject {
    readonly property color accent: "#e74c3c"
    readonly property color panelBg: "#2a2d31"
    readonly property color panelBg2: "#34383d"
    readonly property color textPri: "#ecf0f1"
    readonly property color textSec: "#95a5a6"
    readonly property color divider: "#3c4146"
    readonly property color btnBorder: "#1f2226"
    readonly property string cmdModifier: Qt.platform.os === "osx" ? "Cmd" : "Ctrl"
    // Start-up publishes the system's fixed-width family.
    readonly property string monoFont: FixedFontFamily
}
