pragma ComponentBehavior: Bound
import QtQuick

// The lane's input level: two bars on black, filled from the bottom on a
// scale that gives the loud end more room.
Rectangle {
    id: meter
    property real levelLeft: 0
    property real levelRight: 0
    color: "#000000"

    // Share of the bar's height for a linear level.
    function fraction(v) {
        if (!(v > 0.0001))
            return 0
        const d = 20 * Math.log10(v)
        if (d <= -60)
            return 0
        if (d >= 0)
            return 1
        if (d < -40)
            return (d + 60) / 20 * 0.30
        if (d < -20)
            return 0.30 + (d + 40) / 20 * 0.35
        if (d < -9)
            return 0.65 + (d + 20) / 11 * 0.20
        return 0.85 + (d + 9) / 9 * 0.15
    }

    function barColor(f) {
        return f > 0.9 ? "#e74c3c" : (f > 0.7 ? "#f39c12" : "#2ecc71")
    }

    Repeater {
        model: 2
        delegate: Rectangle {
            id: bar
            required property int index
            readonly property real inner: meter.height - 4
            readonly property real level: meter.fraction(index === 0 ? meter.levelLeft : meter.levelRight)
            x: 2 + index * ((meter.width - 5) / 2 + 1)
            width: (meter.width - 5) / 2
            height: inner * level
            y: 2 + inner - height
            color: meter.barColor(level)
        }
    }
}
