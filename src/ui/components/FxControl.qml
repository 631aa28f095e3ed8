import QtQml

// How the effect panels reach an effect, and the tables they share.
QtObject {
    // How the effect panels reach an effect: a parameter `p` is set only through
    // the effect's own setter "set" + P, and only when the effect has one.

    function setterName(prop) {
        if (!prop || prop.length === 0)
            return ""
        return "set" + prop.charAt(0).toUpperCase() + prop.slice(1)
    }

    // Calls the setter; false when there is no effect or no such setter.
    function callSetter(fx, prop, value) {
        if (!fx)
            return false
        const name = setterName(prop)
        if (name === "" || typeof fx[name] !== "function")
            return false
        fx[name](value)
        return true
    }

    // A knob turned on a switched-off effect switches it on first.
    function enableThenSet(fx, prop, value) {
        if (!fx)
            return false
        if (!fx.enabled && typeof fx.setEnabled === "function")
            fx.setEnabled(true)
        return callSetter(fx, prop, value)
    }

    function formatValue(v, decimals, unit) {
        if (v === undefined || v === null || isNaN(v))
            return "—"
        return Number(v).toFixed(decimals) + (unit || "")
    }

    // The knob table of the generic panels: effect display name → accent and knobs.
    readonly property var knobTable: ({
        "Ganancia (Trim)": { accent: "#cccccc", knobs: [
            { prop: "gainDb", label: "GAIN", from: -24, to: 24, unit: " dB", color: "#ffffff", decimals: 1, defaultValue: 0 } ] },
        "Filtro paso alto": { accent: "#e67e22", knobs: [
            { prop: "cutoffHz", label: "CUTOFF", from: 20, to: 500, unit: " Hz", color: "#e67e22", decimals: 0, defaultValue: 20 } ] },
        "Filtro paso bajo": { accent: "#3498db", knobs: [
            { prop: "cutoffHz", label: "CUTOFF", from: 1000, to: 20000, unit: " Hz", color: "#3498db", decimals: 0, defaultValue: 20000 } ] },
        "Filtro Notch": { accent: "#e74c3c", knobs: [
            { prop: "frequency", label: "FREQ", from: 20, to: 20000, unit: " Hz", color: "#e74c3c", decimals: 0, defaultValue: 1000 },
            { prop: "q", label: "Q", from: 0.5, to: 30, unit: "", color: "#c0392b", decimals: 1, defaultValue: 1.0 } ] },
        "Ensanchador estéreo": { accent: "#1abc9c", knobs: [
            { prop: "width", label: "WIDTH", from: 0, to: 2, unit: "", color: "#1abc9c", decimals: 2, defaultValue: 1.0 } ] },
        "De-esser (Sibilantes)": { accent: "#f1c40f", knobs: [
            { prop: "frequency", label: "FREQ", from: 2000, to: 12000, unit: " Hz", color: "#f1c40f", decimals: 0, defaultValue: 6000 },
            { prop: "thresholdDb", label: "THRESH", from: -40, to: 0, unit: " dB", color: "#d4ac0d", decimals: 0, defaultValue: -20 },
            { prop: "ratio", label: "RATIO", from: 1, to: 10, unit: "", color: "#b7950b", decimals: 1, defaultValue: 2 },
            { prop: "releaseMs", label: "RELEASE", from: 1, to: 200, unit: " ms", color: "#9a7d0a", decimals: 0, defaultValue: 50 } ] },
        "Expansor": { accent: "#9b59b6", knobs: [
            { prop: "thresholdDb", label: "THRESH", from: -80, to: 0, unit: " dB", color: "#9b59b6", decimals: 0, defaultValue: -40 },
            { prop: "ratio", label: "RATIO", from: 1, to: 10, unit: "", color: "#8e44ad", decimals: 1, defaultValue: 2 },
            { prop: "attackMs", label: "ATTACK", from: 0.1, to: 100, unit: " ms", color: "#7d3c98", decimals: 1, defaultValue: 10 },
            { prop: "releaseMs", label: "RELEASE", from: 1, to: 500, unit: " ms", color: "#6c3483", decimals: 0, defaultValue: 100 } ] },
        "Limitador": { accent: "#e74c3c", knobs: [
            { prop: "thresholdDb", label: "CEILING", from: -12, to: 0, unit: " dB", color: "#e74c3c", decimals: 1, defaultValue: -1 } ] },
        "Ganancia automática": { accent: "#2ecc71", knobs: [
            { prop: "targetDb", label: "TARGET", from: -30, to: 0, unit: " dB", color: "#2ecc71", decimals: 0, defaultValue: -18 },
            { prop: "responseMs", label: "RESPONSE", from: 50, to: 3000, unit: " ms", color: "#27ae60", decimals: 0, defaultValue: 500 },
            { prop: "maxGainDb", label: "MAX GAIN", from: 0, to: 24, unit: " dB", color: "#1e8449", decimals: 0, defaultValue: 12 } ] },
        "Mezcla mono": { accent: "#95a5a6", knobs: [] }
    })

    // The compressor's one-knob macro: amount 0..1 → its settings.
    function compressorSettings(v) {
        return { thresholdDb: -6 - 34 * v, ratio: 1.5 + 10.5 * v, makeupDb: 12 * v,
                 attackMs: 15 - 5 * v, releaseMs: 100 + 200 * v }
    }

    // What the compressor's amount knob shows: the amount and the threshold
    // and ratio it stands for.
    function compressorAmountText(v) {
        const s = compressorSettings(v)
        return Math.round(v * 100) + " %\n" + s.thresholdDb.toFixed(1) + " dB · " + s.ratio.toFixed(1) + ":1"
    }

    function compressorAmountFor(thresholdDb) {
        if (!(thresholdDb < -6))
            return 0
        return Math.max(0, Math.min(1, (-6 - thresholdDb) / 34))
    }
}
