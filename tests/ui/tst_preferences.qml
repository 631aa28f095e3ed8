import QtQuick
import QtQuick.Controls
import QtTest
import MorvServices

// The preferences window: what each control shows from the stored settings,
// and that each writes its setting to the store at once.
TestCase {
    id: tc
    name: "Preferences"
    when: windowShown

    property var win: null
    property var pref: null

    function flowsOf(w) {
        return w.flows || findChild(w.contentItem, "mainFlows")
    }

    function makeWindow() {
        TestSupport.setSettingsValue("app/showLibraryOnStart", false)
        // A backup left by an earlier case would be offered over the window.
        ProjectIO.discardRecovery()
        let w = Qt.createComponent("qrc:/src/ui/main.qml").createObject(null)
        verify(w)
        verify(flowsOf(w), "the window hosts the flows")
        tryCompare(w, "visible", true)
        return w
    }

    // Every key stored with its default: a window whose settings miss a key
    // writes all of them back when it loads, which would race the case.
    function resetStored() {
        const defaults = { rippleEdit: false, dynamicNormEnabled: false, dynamicNormTargetLufs: -16,
                           prefSampleRate: 48000, prefBitDepth: 24, prefProjectsDir: "",
                           returnPlayheadOnStop: false, lastExportPath: "", autoTranscribeOnShow: false,
                           showLibraryOnStart: false }
        for (const k in defaults)
            TestSupport.setSettingsValue("app/" + k, defaults[k])
    }

    function openPreferences() {
        win = makeWindow()
        pref = flowsOf(win).dialog("preferences")
        pref.open()
        tryCompare(pref, "visible", true)
    }

    function cleanup() {
        if (pref)
            pref.close()
        if (win)
            destroyWindow(win)
        win = null
        pref = null
    }

    // As a user would: open the list and click the entry.
    function chooseEntry(combo, index) {
        mouseClick(combo)
        tryCompare(combo.popup, "opened", true)
        const entry = combo.popup.contentItem.itemAtIndex(index)
        verify(entry, "entry " + index)
        mouseClick(entry)
        tryCompare(combo.popup, "visible", false)
    }

    // Presses the slider where the value lies.
    function pressSliderAt(slider, value) {
        const handle = slider.handle ? slider.handle.width : 0
        const frac = (value - slider.from) / (slider.to - slider.from)
        const x = slider.leftPadding + handle / 2 + frac * (slider.availableWidth - handle)
        mouseClick(slider, x, slider.height / 2)
    }

    // Waits until the window is really gone: its settings write what they
    // hold when it is destroyed, which must not land in the next case.
    property int windowsGone: 0
    function destroyWindow(w) {
        const before = windowsGone
        const sentinel = Qt.createQmlObject("import QtQuick; QtObject { property var watcher; "
                                            + "Component.onDestruction: ++watcher.windowsGone }", w)
        sentinel.watcher = tc
        w._forceQuit = true
        w.destroy()
        tryVerify(() => windowsGone > before, 5000, "window destroyed")
        wait(100)
    }

    function stored(key) {
        return TestSupport.settingsValue("app/" + key)
    }

    function test_lufsTargetText_data() {
        return [
            { tag: "podcast", value: -16, text: "-16 LUFS  Podcast" },
            { tag: "near podcast", value: -16.4, text: "-16 LUFS  Podcast" },
            { tag: "spotify", value: -14, text: "-14 LUFS  Spotify" },
            { tag: "apple", value: -19, text: "-19 LUFS  Apple" },
            { tag: "ebu", value: -23, text: "-23 LUFS  EBU R128" },
            { tag: "broadcast us", value: -24, text: "-24 LUFS  Broadcast US" },
            { tag: "unnamed", value: -20, text: "-20 LUFS" },
            { tag: "lowest", value: -30, text: "-30 LUFS" },
            { tag: "highest", value: -10, text: "-10 LUFS" },
            { tag: "just outside a name", value: -16.5, text: "-17 LUFS" },
        ]
    }

    function test_lufsTargetText(data) {
        if (!pref)
            openPreferences()
        compare(pref.lufsTargetText(data.value), data.text)
    }

    // Each control writes its setting to the store as it changes.
    function test_controlsWriteAtOnce_data() {
        return [
            { tag: "levelling on", key: "dynamicNormEnabled", control: "dynamicNormCheck", act: "click", value: true },
            { tag: "ripple", key: "rippleEdit", control: "rippleCheck", act: "click", value: true },
            { tag: "return playhead", key: "returnPlayheadOnStop", control: "returnPlayheadCheck", act: "click", value: true },
            { tag: "sample rate", key: "prefSampleRate", control: "sampleRateCombo", act: 1, value: 44100 },
            { tag: "bit depth 16", key: "prefBitDepth", control: "bitDepthCombo", act: 0, value: 16 },
            { tag: "bit depth 32", key: "prefBitDepth", control: "bitDepthCombo", act: 2, value: 32 },
            { tag: "loudness target", key: "dynamicNormTargetLufs", control: "lufsSlider", act: "slide", value: -21, needsNorm: true },
        ]
    }

    function test_controlsWriteAtOnce(data) {
        resetStored()
        openPreferences()
        if (data.needsNorm)
            mouseClick(pref.dynamicNormCheck)
        const c = pref[data.control]
        if (data.act === "click")
            mouseClick(c)
        else if (data.act === "slide")
            pressSliderAt(c, data.value)
        else
            chooseEntry(c, data.act)
        compare(win[data.key], data.value)
        tryVerify(() => stored(data.key) !== undefined && Number(stored(data.key)) === Number(data.value)
                         || String(stored(data.key)) === String(data.value), 3000, data.key)
    }

    function test_sliderFollowsCheckBox() {
        resetStored()
        openPreferences()
        verify(!pref.lufsSlider.enabled)
        compare(pref.lufsSlider.opacity, 0.4)
        compare(pref.lufsLabel.text, "-16 LUFS  Podcast")
        mouseClick(pref.dynamicNormCheck)
        verify(pref.lufsSlider.enabled)
        compare(pref.lufsSlider.opacity, 1.0)
        pressSliderAt(pref.lufsSlider, -14)
        compare(win.dynamicNormTargetLufs, -14)
        compare(pref.lufsLabel.text, "-14 LUFS  Spotify")
        wait(100)
        TestSupport.saveScreenshot(pref, "preferences")
    }

    // Runs first (the cases go in name order), while no window of this
    // process has held the settings yet.
    function test_bitDepthStored20ShowsDefaultEntry() {
        resetStored()
        TestSupport.setSettingsValue("app/prefBitDepth", 20)
        openPreferences()
        compare(win.prefBitDepth, 20)
        compare(pref.bitDepthCombo.currentText, "24 bits (PCM)")
        // Showing it changes nothing until the user chooses.
        compare(win.prefBitDepth, 20)
        compare(Number(stored("prefBitDepth")), 20)
    }

    function test_valuesShown_data() {
        return [
            { tag: "bit depth 20", key: "prefBitDepth", value: 20, control: "bitDepthCombo", text: "24 bits (PCM)" },
            { tag: "bit depth 32", key: "prefBitDepth", value: 32, control: "bitDepthCombo", text: "32 bits (float)" },
            { tag: "bit depth 16", key: "prefBitDepth", value: 16, control: "bitDepthCombo", text: "16 bits (PCM)" },
            { tag: "rate 44100", key: "prefSampleRate", value: 44100, control: "sampleRateCombo", text: "44100 Hz (CD)" },
            { tag: "rate 96000", key: "prefSampleRate", value: 96000, control: "sampleRateCombo", text: "48000 Hz (recomendado)" },
        ]
    }

    function test_valuesShown(data) {
        openPreferences()
        win[data.key] = data.value
        compare(pref[data.control].currentText, data.text)
        compare(win[data.key], data.value)
    }

    function test_language_data() {
        return [
            { tag: "english", index: 2, lang: "en", heading: "Preferences" },
            { tag: "automatic", index: 0, lang: "auto", heading: "Preferencias" },
        ]
    }

    function test_language(data) {
        LanguageManager.setLanguage("es")
        openPreferences()
        compare(pref.languageCombo.currentIndex, 1)
        chooseEntry(pref.languageCombo, data.index)
        compare(LanguageManager.currentLanguage, data.lang)
        compare(pref.languageCombo.currentIndex, data.index)
        // The tests run under a Spanish locale, so "auto" stays Spanish.
        compare(pref.title, data.heading)
        LanguageManager.setLanguage("es")
        compare(pref.title, "Preferencias")
        compare(pref.languageCombo.currentIndex, 1)
    }

    function test_projectsFolder() {
        resetStored()
        openPreferences()
        compare(pref.projectsDirField.text, "")
        // The folder the library really uses while none is chosen.
        compare(win.libraryView.getBaseDir(), FileHelper.homeDir() + "/MorvProjects")
        compare(pref.projectsDirField.placeholderText, "(usa ~/MorvProjects)")
        verify(!pref.clearDirButton.enabled)

        const dir = TestSupport.tempDir() + "/carpeta proyectos"
        verify(FileHelper.ensureDir(dir))
        TestSupport.answerFileDialog(dir)
        mouseClick(pref.chooseDirButton)
        tryCompare(win, "prefProjectsDir", dir, 5000)
        compare(TestSupport.fileDialogTitles()[TestSupport.fileDialogTitles().length - 1],
                "Carpeta por defecto para proyectos")
        compare(pref.projectsDirField.text, dir)
        tryVerify(() => stored("prefProjectsDir") === dir, 3000)

        verify(pref.clearDirButton.enabled)
        mouseClick(pref.clearDirButton)
        compare(win.prefProjectsDir, "")
        tryVerify(() => stored("prefProjectsDir") === "", 3000)
    }
}
