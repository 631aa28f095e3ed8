#include "ExportManager.h"

#include "AudioEngine.h"
#include "ExportStream.h"
#include "ChapterModel.h"
#include "JobRunner.h"
#include "TrackModel.h"
#include "FfmpegLocator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>

namespace {

// Playback runs the same effect objects on the output thread as the mix runs
// on the worker, and starting it resets them: while an export runs the
// window paints but takes no keys, clicks or wheel turns.
class InputHold : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

} // namespace

ExportManager::ExportManager(QObject* parent) : QObject(parent) {}

ExportManager::~ExportManager()
{
    // A runner of its own stops before the members its job uses go.
    m_ownJobRunner.reset();
}

void ExportManager::setJobRunner(JobRunner* runner)
{
    m_jobRunner = runner;
}

JobRunner* ExportManager::jobRunner()
{
    if (!m_jobRunner) {
        m_ownJobRunner = std::make_unique<JobRunner>();
        m_jobRunner = m_ownJobRunner.get();
    }
    return m_jobRunner.data();
}

QString ExportManager::exportLabel()
{
    return tr("Exportando episodio…");
}

bool ExportManager::isExporting() const
{
    return m_jobRunner && m_jobRunner->busy() && m_jobRunner->label() == exportLabel();
}

QString ExportManager::lastError() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_refusalIsLatest ? m_refusal : m_lastError;
}

void ExportManager::setLastError(const QString& text)
{
    QMutexLocker lock(&m_errorMutex);
    m_lastError = text;
    m_refusalIsLatest = false;
}

void ExportManager::setRefusal(const QString& text)
{
    QMutexLocker lock(&m_errorMutex);
    m_refusal = text;
    m_refusalIsLatest = true;
}

QString ExportManager::ownError() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_lastError;
}

void ExportManager::clearErrors()
{
    QMutexLocker lock(&m_errorMutex);
    m_lastError.clear();
    m_refusal.clear();
    m_refusalIsLatest = false;
}

void ExportManager::setTrackModel(TrackModel* model)
{
    m_trackModel = model;
}

void ExportManager::setAudioEngine(AudioEngine* engine)
{
    m_engine = engine;
}

void ExportManager::setMasterChain(MasterChain* chain)
{
    m_masterChain = chain;
}

MasterChain* ExportManager::masterChain() const
{
    if (m_masterChain)
        return m_masterChain.data();
    return m_engine ? m_engine->masterEffects() : nullptr;
}

void ExportManager::setChapterModel(ChapterModel* chapters)
{
    m_chapters = chapters;
}

bool ExportManager::isFfmpegAvailable() const
{
    return !findFfmpeg().isEmpty();
}

bool ExportManager::exportToWAV(const QString& filePath)
{
    return exportWithOptions(filePath, {{QStringLiteral("format"), QStringLiteral("wav")},
                                        {QStringLiteral("sampleRate"), 48000},
                                        {QStringLiteral("bitDepth"), 24}});
}

bool ExportManager::exportWithOptions(const QString& filePath, const QVariantMap& opts)
{
    // What the export needs, shared by the steps on both threads. This
    // thread takes what it owns (the plan of the mix, the chapters) when the
    // job's turn comes, before the work starts: a refused export touches
    // nothing, and one that waited for an edit mixes what the edit left.
    struct Export
    {
        std::unique_ptr<ExportStream> stream;
        AtomicFileWriter::LinkMode links = AtomicFileWriter::LinkMode::Follow;
        bool normalise = false;
        double target = 0.0;
        QString format;
        int bits = 24;
        QVariantMap metadata;
        std::unique_ptr<FfmpegCall> ffmpeg;
        bool ok = false;
        QString error;
    };
    auto job = std::make_shared<Export>();
    job->links = opts.value(QStringLiteral("ownFolder")).toBool() ? AtomicFileWriter::LinkMode::Replace
                                                                   : AtomicFileWriter::LinkMode::Follow;
    const QVariant lufs = opts.value(QStringLiteral("normalizeLUFS"));
    bool lufsOk = false;
    job->target = lufs.isNull() ? 0.0 : lufs.toDouble(&lufsOk);
    job->normalise = lufsOk && job->target >= -40.0 && job->target <= -5.0;
    job->format = opts.value(QStringLiteral("format"), QStringLiteral("wav")).toString().toLower();
    job->metadata = opts.value(QStringLiteral("metadata")).toMap();
    job->bits = opts.value(QStringLiteral("bitDepth"), 24).toInt();
    if (job->bits != 16 && job->bits != 24 && job->bits != 32)
        job->bits = 24;
    const int outRate = opts.value(QStringLiteral("sampleRate"), kMixRate).toInt() == 44100 ? 44100 : kMixRate;

    const auto work = [this, job, filePath](JobContext&) {
        Export& e = *job;
        if (!e.stream)
            return; // nothing to mix; the error is set
        if (e.normalise) {
            // The whole mix is measured before the writer gets its first sample.
            e.stream = normalisedStream(std::move(e.stream), e.target);
            postReport(65);
            postReport(70);
            postReport(78);
        }
        // Without normalisation the mix runs inside the writer, and reports
        // its own progress while the writer works.
        m_writerReports = e.normalise;
        bool ok = false;
        if (e.format == QLatin1String("wav"))
            ok = writeWavFile(filePath, *e.stream, e.bits);
        else if (e.format == QLatin1String("m4a"))
            ok = exportViaCoreAudio(filePath, *e.stream, e.metadata);
        else
            ok = runFfmpeg(*e.ffmpeg, *e.stream);
        // A writer that failed half-way leaves the mix's next stretch in
        // flight on the pool: it is waited for here, before anything else
        // runs the effects.
        e.stream.reset();
        e.ffmpeg.reset();
        m_writerReports = true;
        m_destinationLinks = AtomicFileWriter::LinkMode::Follow;
        e.ok = ok;
        if (!ok)
            e.error = ownError();
    };
    bool exported = false;
    const auto finish = [this, job, filePath, &exported] {
        if (!job->ok) {
            failExport(filePath, job->error);
            return;
        }
        if (!job->normalise) {
            report(65);
            report(70);
            report(78);
        }
        report(100);
        // A refused call during this export may have left its own text.
        clearErrors();
        emit exportFinished(true, filePath, QString());
        exported = true;
    };

    const auto begin = [this, job, filePath, outRate] {
        clearErrors();
        // Playback and recording run the same effect objects on the output
        // thread as the mix runs on the worker; both would change each
        // other's state.
        if (AudioEngine* engine = m_engine.data(); engine && engine->state() != AudioEngine::Stopped) {
            qDebug().noquote() << "[Export] Se detiene el transporte antes de exportar";
            engine->stop();
        }
        report(0);
        job->stream = openMix();
        if (!job->stream) {
            job->error = ownError();
            return;
        }
        job->stream = resampledStream(std::move(job->stream), outRate);
        m_destinationLinks = job->links;
        if (job->format != QLatin1String("wav") && job->format != QLatin1String("m4a"))
            job->ffmpeg = prepareFfmpeg(filePath, *job->stream, job->format, job->metadata);
    };

    JobRunner* runner = jobRunner();
    JobRunner::Job exportJob;
    exportJob.label = exportLabel();
    exportJob.documentWide = true;
    // Asked for while an edit or a save runs, it waits for its turn.
    exportJob.mayWait = true;
    exportJob.begin = begin;
    exportJob.work = work;
    exportJob.finish = finish;
    QString why;
    if (!runner->start(std::move(exportJob), &why)) {
        const QString text = runner->has(exportLabel()) ? tr("Ya hay una exportación en curso") : why;
        qWarning().noquote() << "[Export] Exportación rechazada:" << text;
        setRefusal(text);
        return false;
    }
    InputHold hold;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(&hold);
    // The export panel, the publish window (which starts its upload from
    // there) and the main window hear the end inside this call: the export
    // runs synchronously for its callers.
    runner->waitForIdle();
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(&hold);
    return exported;
}

void ExportManager::writerProgress(int percent)
{
    if (m_writerReports)
        postProgress(percent);
}

bool ExportManager::failExport(const QString& filePath, const QString& message)
{
    qWarning().noquote() << "[Export] Error:" << message;
    emit exportFinished(false, filePath, message);
    return false;
}

void ExportManager::report(int percent)
{
    m_lastPosted.store(percent, std::memory_order_relaxed);
    emit exportProgress(percent);
}

void ExportManager::postReport(int percent)
{
    m_lastPosted.store(percent, std::memory_order_relaxed);
    QMetaObject::invokeMethod(this, [this, percent] { emit exportProgress(percent); }, Qt::QueuedConnection);
}

void ExportManager::postProgress(int percent)
{
    if (m_lastPosted.exchange(percent, std::memory_order_relaxed) == percent)
        return;
    if (QThread::currentThread() == thread())
        emit exportProgress(percent);
    else
        QMetaObject::invokeMethod(this, [this, percent] { emit exportProgress(percent); }, Qt::QueuedConnection);
}

bool ExportManager::runOffGuiThread(const std::function<bool()>& job)
{
    if (QThread::currentThread() != thread() || !QCoreApplication::instance())
        return job();
    auto result = std::make_shared<bool>(false);
    JobRunner::Job stage;
    stage.label = exportLabel();
    stage.documentWide = true;
    stage.work = [job, result](JobContext&) { *result = job(); };
    QString why;
    if (!jobRunner()->start(std::move(stage), &why)) {
        setLastError(why);
        return false;
    }
    // A step of the export under way, whose result the next step needs
    // before the export's call returns.
    jobRunner()->waitForIdle();
    return *result;
}

QThreadPool* ExportManager::pool()
{
    if (!m_pool) {
        m_pool = std::make_unique<QThreadPool>();
        m_pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    }
    return m_pool.get();
}
