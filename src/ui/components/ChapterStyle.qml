import QtQml

// What the chapter views share: the colour that follows a chapter's row, and
// the start as m:ss.
QtObject {
    readonly property var colors: ["#0ea5e9", "#8b5cf6", "#e67e22", "#2ecc71",
                                   "#e74c3c", "#f1c40f", "#1abc9c", "#9b59b6"]

    function colorFor(row) {
        const r = Math.max(0, Math.floor(row))
        return colors[r % colors.length]
    }

    function timeText(sec) {
        const s = Math.max(0, Number(sec) || 0)
        const m = Math.floor(s / 60)
        const ss = Math.floor(s % 60)
        return m + ":" + (ss < 10 ? "0" : "") + ss
    }
}
