.pragma library

// The transport bar's formulas, kept apart from the view so they can be
// checked as tables.

var speeds = [0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0]
var normalSpeedIndex = 2

// Fraction of a meter bar lit by a linear level. The scale is piecewise in
// dB so that the speech range (-20..0 dB) gets most of the width.
function meterPosition(level) {
    if (!(level > 0.0001))
        return 0
    var d = 20 * Math.log(level) / Math.LN10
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

function meterColor(fraction) {
    if (fraction > 0.9)
        return "#e74c3c"
    if (fraction > 0.7)
        return "#f39c12"
    return "#2ecc71"
}

function pad(n, width) {
    var s = String(n)
    while (s.length < width)
        s = "0" + s
    return s
}

// mm:ss.mmm; minutes keep growing instead of wrapping into hours.
function timeText(seconds) {
    var t = isFinite(seconds) && seconds > 0 ? seconds : 0
    var minutes = Math.floor(t / 60)
    var secs = Math.floor(t % 60)
    var millis = Math.floor((t * 1000) % 1000)
    return pad(minutes, 2) + ":" + pad(secs, 2) + "." + pad(millis, 3)
}

// The rate arrives as a float, so "whole" and "one decimal" are judged with
// a tolerance rather than exactly.
function rateText(rate) {
    var eps = 1e-4
    if (Math.abs(rate - Math.round(rate)) < eps)
        return Math.round(rate) + "x"
    if (Math.abs(rate * 10 - Math.round(rate * 10)) < eps * 10)
        return rate.toFixed(1) + "x"
    return rate.toFixed(2) + "x"
}

function nextSpeedIndex(index) {
    return (index + 1) % speeds.length
}
