import QtQml

// The clip view's formulas, apart from the items so tests can table them.
QtObject {
    function clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)) }

    // Placement from frames, not seconds, so a clip sits on the same pixel as
    // the audio it holds whatever rounding the seconds keys carry.
    function clipX(startFrame, sampleRate, displaySec, innerWidth) {
        const total = displaySec * sampleRate
        return total > 0 && innerWidth > 0 ? startFrame / total * innerWidth : 0
    }

    function clipWidth(lengthFrame, sampleRate, displaySec, innerWidth, minimum) {
        const total = displaySec * sampleRate
        const w = total > 0 && innerWidth > 0 ? lengthFrame / total * innerWidth : 0
        return Math.max(minimum, w)
    }

    function gainDb(gain) { return gain > 0.0001 ? 20 * Math.log(gain) / Math.LN10 : -120 }

    // What the gain badge shows: the gain once it is touched, else the peak.
    function badgeText(gain, peakDb) {
        const db = gainDb(gain)
        if (Math.abs(db) > 0.05)
            return db <= -120 ? "-∞" : (db > 0 ? "+" : "") + db.toFixed(1) + "dB"
        return peakDb <= -120 ? "-∞ pk" : peakDb.toFixed(1) + "pk"
    }

    function badgeColor(gain, peakDb) {
        const db = gainDb(gain)
        if (Math.abs(db) > 0.05)
            return db > 0.1 ? "#fad138" : (db < -0.1 ? "#b0b0b0" : "#ffffff")
        if (peakDb > -1)
            return "#f24d3d"
        if (peakDb > -6)
            return "#fad138"
        return Qt.rgba(0.6, 0.85, 1, 0.9)
    }

    // One wheel step on the gain badge; a silenced clip starts from -40 dB so
    // the first step up is audible rather than a jump from minus infinity.
    function wheelGain(gain, up, fine) {
        let db = gainDb(gain)
        if (db <= -120)
            db = -40
        db = clamp(db + (up ? 1 : -1) * (fine ? 0.1 : 0.5), -60, 12)
        return clamp(Math.pow(10, db / 20), 0, 4.0)
    }

    function gainLabel(gain) {
        const db = gainDb(gain)
        return db <= -120 ? "Gain: -∞ dB" : "Gain: " + (db > 0 ? "+" : "") + db.toFixed(1) + " dB"
    }

    // Gain 0 at the bottom of the wave zone, 1.0 in its middle, 2.0 at its top.
    function gainY(gain, header, waveHeight) {
        return header + clamp(waveHeight - waveHeight * gain / 2, 0, waveHeight)
    }

    function trimLeft(dx, clipStartSec, secPerPixel, widthAtPress) {
        const lo = secPerPixel > 0 ? -(clipStartSec / secPerPixel) : 0
        return clamp(dx, lo, widthAtPress - 10)
    }

    function trimRight(dx, widthAtPress) { return Math.max(dx, -(widthAtPress - 10)) }
}
