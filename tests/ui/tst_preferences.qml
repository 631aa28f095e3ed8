import QtQuick
import QtQuick.Controls
import QtTest

// The preferences window: what each control shows from the stored settings,
// and that each writes its setting to the store at once.
TestCase {
    id: tc
    name: "Preferences"
    when: windowShown

    property var win: null
    property var pref: null

    function makeWindow() {
        TestSupport.setSettingsValue("app/showLibraryOnStart", false)
        let w = Qt.createComponent("qrc:/src/ui/main.qml").createObject(null)
        verify(w)
        if (w.flows === undefined) {
            w.destroy()
            w = Qt.createComponent("FlowsHost.qml").createObject(null)
        }
        verify(w && w.flows)
        tryCompare(w, "visible", true)
        return w
    }

    function resetStored() {
        for (const k of ["rippleEdit", "dynamicNormEnabled", "dynamicNormTargetLufs", "prefSampleRate",
                         "prefBitDepth", "prefProjectsDir", "returnPlayheadOnStop"])
            TestSupport.removeSetting("app/" + k)
    }

    function openPreferences() {
        win = makeWindow()
        pref = win.flows.preferencesDialog
        pref.open()
        tryCompare(pref, "visible", true)
    }

    function cleanup() {
        if (pref)
            pref.close()
        if (win) {
            win._forceQuit = true
            win.destroy()
        }
        win = null
        pref = null
        wait(0)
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
            { tag: "sample rate", key: "prefSampleRate", control: "sampleRateCombo", act: "down", value: 44100 },
            { tag: "bit depth", key: "prefBitDepth", control: "bitDepthCombo", act: "up", value: 16 },
            { tag: "loudness target", key: "dynamicNormTargetLufs", control: "lufsSlider", act: "left", value: -17, needsNorm: true },
        ]
    }

    function test_controlsWriteAtOnce(data) {
        resetStored()
        openPreferences()
        if (data.needsNorm)
            mouseClick(pref.dynamicNormCheck)
        const c = pref[data.control]
        if (data.act === "click") {
            mouseClick(c)
        } else {
            c.forceActiveFocus()
            keyClick(data.act === "down" ? Qt.Key_Down : data.act === "up" ? Qt.Key_Up : Qt.Key_Left)
        }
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
        pref.lufsSlider.forceActiveFocus()
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        compare(win.dynamicNormTargetLufs, -14)
        compare(pref.lufsLabel.text, "-14 LUFS  Spotify")
        wait(100)
        TestSupport.saveScreenshot(pref, "preferences")
    }

    function test_storedValuesShown_data() {
        return [
            { tag: "bit depth 20", key: "prefBitDepth", value: 20, control: "bitDepthCombo", text: "24 bits (PCM)" },
            { tag: "bit depth 32", key: "prefBitDepth", value: 32, control: "bitDepthCombo", text: "32 bits (float)" },
            { tag: "bit depth 16", key: "prefBitDepth", value: 16, control: "bitDepthCombo", text: "16 bits (PCM)" },
            { tag: "rate 44100", key: "prefSampleRate", value: 44100, control: "sampleRateCombo", text: "44100 Hz (CD)" },
            { tag: "rate 96000", key: "prefSampleRate", value: 96000, control: "sampleRateCombo", text: "48000 Hz (recomendado)" },
        ]
    }

    function test_storedValuesShown(data) {
        resetStored()
        TestSupport.setSettingsValue("app/" + data.key, data.value)
        openPreferences()
        compare(pref[data.control].currentText, data.text)
        // Showing it does not rewrite what is stored.
        compare(Number(stored(data.key)), data.value)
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
        pref.languageCombo.forceActiveFocus()
        keyClick(data.index > 1 ? Qt.Key_Down : Qt.Key_Up)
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
        compare(pref.projectsDirField.placeholderText, "(usa ~/Documents)")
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
