import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvServices

// The "export" tab of the side panel: format, rate, bit depth, loudness and
// the episode's metadata and cover, then one call to the exporter with its
// progress and result. The panel follows every export the exporter runs,
// also those another window started.
Rectangle {
    id: view
    objectName: "exportPanel"
    property EditorState appRoot: null
    property color panelBg: "#2a2d31"
    property color panelBg2: "#34383d"
    property color textPri: "#ecf0f1"
    property color textSec: "#95a5a6"
    property color divider: "#3c4146"
    property color accent: "#e74c3c"
    property int defaultSampleRate: 48000
    property int defaultBitDepth: 24
    property string lastExportPath: ""
    property var activeLocalPodcast: null
    // Where the panel runs; the first format depends on it.
    property string hostOs: Qt.platform.os

    // Export state.
    property bool isExporting: false
    property bool exportDone: false
    property bool exportError: false
    property int exportProgressValue: 0
    property string exportStage: ""
    property string exportErrorMsg: ""
    property string exportFilePath: ""
    property int elapsedSeconds: 0
    property bool progressShown: false
    // Why the last "Exportar…" started nothing (another export runs); shown
    // in the form until the next try or until that export is over.
    property string refusalText: ""
    // Whether the export this panel asked for was heard to finish: a call
    // refused at once returns without a finish.
    property bool finishHeard: false
    // The options of the last export this panel started.
    property var lastOptions: ({})

    // Choices; they keep their values from one opening to the next.
    readonly property var formats: [
        { label: "MP3 (192k CBR)", value: "mp3" },
        { label: "WAV (PCM)", value: "wav" },
        { label: "OGG Vorbis", value: "ogg" },
        { label: "FLAC", value: "flac" },
        { label: "M4A (AAC 192k)", value: "m4a" }
    ]
    readonly property var sampleRates: [
        { label: "48000 Hz", value: 48000 },
        { label: "44100 Hz", value: 44100 }
    ]
    readonly property var bitDepths: [
        { label: "24 bits", value: 24 },
        { label: "16 bits", value: 16 },
        { label: "32 bits float", value: 32 }
    ]
    readonly property var lufsTargets: [
        { label: "-14 LUFS (Spotify)", value: -14 },
        { label: "-16 LUFS (podcast)", value: -16 },
        { label: "-19 LUFS (Apple)", value: -19 },
        { label: "-23 LUFS (EBU)", value: -23 }
    ]
    property int formatIndex: 0
    property int sampleRateIndex: 0
    property int bitDepthIndex: 0
    property bool normalize: true
    property int lufsIndex: 1
    readonly property string selectedFormat: formats[formatIndex].value
    readonly property int selectedSampleRate: sampleRates[sampleRateIndex].value
    readonly property int selectedBitDepth: bitDepths[bitDepthIndex].value
    readonly property int selectedLufs: lufsTargets[lufsIndex].value

    // The search for ffmpeg is made again whenever the format changes.
    property bool ffmpegFound: true
    readonly property bool ffmpegMissingForFormat: !ffmpegFound && formatNeedsFfmpeg(selectedFormat)
    onSelectedFormatChanged: ffmpegFound = ExportManager.isFfmpegAvailable()

    // Metadata fields, filled from the project by open().
    property string title: ""
    property string podcaster: ""
    property string podcast: ""
    property string description: ""
    property int season: 0
    property int episode: 0
    property string coverPath: ""
    // Why the last file chosen as the cover was refused; the cover stayed.
    property string coverErrorText: ""

    readonly property alias form: form
    readonly property alias progressView: progressView

    color: "#22252a"

    Component.onCompleted: {
        ffmpegFound = ExportManager.isFfmpegAvailable()
        formatIndex = (hostOs === "osx" && !ffmpegFound) ? indexOfValue(formats, "m4a") : 0
        sampleRateIndex = defaultSampleRate === 44100 ? 1 : 0
        bitDepthIndex = defaultBitDepth === 16 ? 1 : defaultBitDepth === 32 ? 2 : 0
    }

    function indexOfValue(list, value) {
        for (let i = 0; i < list.length; ++i)
            if (list[i].value === value)
                return i
        return -1
    }
    function formatNeedsFfmpeg(format) {
        return format === "mp3" || format === "ogg" || format === "flac"
    }

    function open() {
        reset()
        if (appRoot)
            appRoot.openRightTab("export")
    }
    function close() {
        if (appRoot)
            appRoot.closeRightTab("export")
    }
    function reject() {
        if (!isExporting)
            close()
    }

    function reset() {
        isExporting = false
        exportDone = false
        exportError = false
        exportProgressValue = 0
        exportStage = ""
        exportErrorMsg = ""
        elapsedSeconds = 0
        elapsedTimer.stop()
        progressShown = false
        refusalText = ""

        const md = ProjectIO.metadata || {}
        const text = (key) => md[key] === undefined || md[key] === null ? "" : String(md[key])
        const number = (key) => { const n = Number(md[key]); return isFinite(n) ? Math.trunc(n) : 0 }
        const pod = activeLocalPodcast || {}
        title = text("title")
        description = text("description")
        episode = Math.max(0, Math.min(9999, number("episode")))
        season = Math.max(0, Math.min(999, number("season")))
        coverPath = text("coverPath")
        coverErrorText = ""
        podcaster = text("podcaster") || (pod.author ? String(pod.author) : "")
        podcast = text("podcast") || (pod.name ? String(pod.name) : pod.title ? String(pod.title) : "")
        form.refill()
    }

    // The title as a file name: reserved characters become "_".
    function safeFileName(titleText) {
        const t = String(titleText).trim()
        return (t === "" ? "untitled" : t).replace(/[\/\\:*?"<>|]/g, "_")
    }
    // The last export's path with this format's extension, else the Music
    // folder with the title as name.
    function suggestedPath(format) {
        if (lastExportPath !== "") {
            const dot = lastExportPath.lastIndexOf(".")
            const slash = Math.max(lastExportPath.lastIndexOf("/"), lastExportPath.lastIndexOf("\\"))
            const stem = dot > slash ? lastExportPath.substring(0, dot) : lastExportPath
            return stem + "." + format
        }
        return FileHelper.homeDir() + "/Music/" + safeFileName(title) + "." + format
    }

    function projectMetadata() {
        // Keys the form does not show stay as they are.
        const md = Object.assign({}, ProjectIO.metadata || {})
        md.title = title
        md.podcaster = podcaster
        md.podcast = podcast
        md.description = description
        md.episode = episode
        md.season = season
        md.coverPath = coverPath
        return md
    }
    function exportOptions() {
        const tags = { title: title, artist: podcaster, album: podcast, comment: description }
        if (episode > 0)
            tags.track = String(episode)
        if (season > 0)
            tags.disc = String(season)
        if (coverPath !== "")
            tags.coverPath = coverPath
        const opts = {
            format: selectedFormat,
            sampleRate: selectedSampleRate,
            bitDepth: selectedBitDepth,
            metadata: tags
        }
        if (normalize)
            opts.normalizeLUFS = selectedLufs
        return opts
    }

    function chooseCover() {
        const path = FileHelper.getOpenFileName(qsTr("Seleccionar portada"), FileHelper.homeDir() + "/Pictures",
                                                qsTr("Imágenes (*.jpg *.jpeg *.png *.webp)"))
        if (path === "")
            return
        coverErrorText = FileHelper.coverError(path)
        if (coverErrorText === "")
            coverPath = path
    }
    function removeCover() {
        coverPath = ""
        coverErrorText = ""
    }

    function startExport() {
        if (isExporting || ffmpegMissingForFormat)
            return
        refusalText = ""
        // One export at a time: the one running (the publish window's, or
        // this panel's after a reopening) goes on, and the user is told.
        if (ExportManager.exporting) {
            refusalText = qsTr("Ya hay una exportación en curso")
            return
        }
        const format = selectedFormat
        const path = FileHelper.getSaveFileName(qsTr("Exportar episodio"), suggestedPath(format),
                                                format.toUpperCase() + " (*." + format + ")", format)
        if (path === "")
            return
        lastExportPath = path
        ProjectIO.metadata = projectMetadata()
        lastOptions = exportOptions()
        exportFilePath = path
        exportDone = false
        exportError = false
        exportErrorMsg = ""
        isExporting = true
        exportStage = qsTr("Iniciando…")
        exportProgressValue = 0
        elapsedSeconds = 0
        elapsedTimer.restart()
        progressShown = true
        pendingExport.path = path
        pendingExport.options = lastOptions
        pendingExport.start()
    }

    function stageFor(percent) {
        if (percent < 20) return qsTr("Mezclando pistas…")
        if (percent < 70) return qsTr("Procesando audio…")
        if (percent < 80) return qsTr("Normalizando audio…")
        if (percent < 100) return qsTr("Escribiendo archivo…")
        return qsTr("¡Exportación completada!")
    }

    // The progress view is drawn before the export holds the loop.
    Timer {
        id: pendingExport
        property string path
        property var options
        interval: 0
        onTriggered: {
            view.finishHeard = false
            if (!ExportManager.exportWithOptions(path, options) && !view.finishHeard)
                view.refused(ExportManager.lastError())
        }
    }
    // The exporter refused the call outright (another long operation of
    // the document's runs): the progress view says so and why.
    function refused(message) {
        isExporting = false
        exportDone = true
        exportError = true
        exportErrorMsg = message
        exportStage = qsTr("Error al exportar")
        elapsedTimer.stop()
    }
    Timer {
        id: elapsedTimer
        interval: 1000
        repeat: true
        onTriggered: ++view.elapsedSeconds
    }
    Connections {
        target: ExportManager
        function onExportProgress(percent) {
            view.exportProgressValue = percent
            view.exportStage = view.stageFor(percent)
        }
        function onExportingChanged() {
            if (!ExportManager.exporting)
                view.refusalText = ""
        }
        function onExportFinished(success, filePath, errorMessage) {
            view.finishHeard = true
            view.exportDone = true
            view.isExporting = false
            elapsedTimer.stop()
            if (success) {
                view.exportStage = qsTr("¡Exportación completada!")
                view.exportProgressValue = 100
            } else {
                view.exportError = true
                view.exportErrorMsg = errorMessage
                view.exportStage = qsTr("Error al exportar")
            }
        }
    }

    ExportForm {
        id: form
        anchors.fill: parent
        panel: view
        visible: !view.progressShown
    }
    ExportProgressView {
        id: progressView
        anchors.fill: parent
        panel: view
        visible: view.progressShown
    }
}
