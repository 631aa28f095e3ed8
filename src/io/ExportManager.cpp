#include "ExportManager.h"

#include "AudioEngine.h"
#include "ExportStream.h"
#include "ChapterModel.h"
#include "JobRunner.h"
#include "TrackModel.h"
#include "FfmpegLocator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>

ExportManager::ExportManager(QObject* parent) : QObject(parent) {}

ExportManager::~ExportManager()
{
    // A runner of its own stops before the members its job uses go.
    m_ownJobRunner.reset();
}

void ExportManager::setJobRunner(JobRunner* runner)
{
    if (m_jobRunner)
        disconnect(m_jobRunner, nullptr, this, nullptr);
    m_jobRunner = runner;
    if (runner)
        connect(runner, &JobRunner::busyChanged, this, &ExportManager::noteExporting);
    noteExporting();
}

JobRunner* ExportManager::jobRunner()
{
    if (!m_jobRunner) {
        m_ownJobRunner = std::make_unique<JobRunner>();
        setJobRunner(m_ownJobRunner.get());
    }
    return m_jobRunner.data();
}

void ExportManager::noteExporting()
{
    const bool now = isExporting();
    if (now == m_exportingAnnounced)
        return;
    m_exportingAnnounced = now;
    emit exportingChanged();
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

    const auto work = [this, job, filePath](JobContext& context) {
        Export& e = *job;
        if (!e.stream)
            return; // nothing to mix; the error is set
        // The window's display of the running job shows the export's own
        // progress, the figure the export panel shows.
        m_context.store(&context, std::memory_order_release);
        tellRunner(m_lastPosted.load(std::memory_order_relaxed));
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
        // flight on the pool: it is waited for here, before the progress it
        // reports loses its job and the plan it renders (the document's
        // snapshot, the effects' copies) goes.
        e.stream.reset();
        e.ffmpeg.reset();
        m_context.store(nullptr, std::memory_order_release);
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
        // What the export renders starts from a quiet transport; playback
        // and recording may start again while it runs, since the mix runs
        // copies of the effects and a snapshot of the document.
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
    // A second export would only repeat the first; its caller says why.
    if (runner->has(exportLabel())) {
        const QString text = tr("Ya hay una exportación en curso");
        qWarning().noquote() << "[Export] Exportación rechazada:" << text;
        setRefusal(text);
        return false;
    }
    JobRunner::Job exportJob;
    exportJob.label = exportLabel();
    exportJob.documentWide = true;
    // Asked for while an edit or a save runs, it waits for its turn; a save
    // asked for while it runs waits for it in turn.
    exportJob.mayWait = true;
    // The mix renders a snapshot of the document, whose samples no edit
    // writes into while it is held, through effects of its own: the user
    // goes on editing, listening and changing effects while it runs.
    exportJob.blocksEdits = false;
    exportJob.begin = begin;
    exportJob.work = work;
    exportJob.finish = finish;
    QString why;
    if (!runner->start(std::move(exportJob), &why)) {
        qWarning().noquote() << "[Export] Exportación rechazada:" << why;
        setRefusal(why);
        return false;
    }
    // The export panel, the publish window (which starts its upload from
    // there) and the main window hear the end inside this call: the export
    // runs synchronously for its callers. The window stays the user's
    // meanwhile; a save asked for now waits in a call of its own nested in
    // this one, runs once the export has finished, and returns before this
    // call does.
    runner->waitForIdle();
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

void ExportManager::tellRunner(int percent)
{
    if (JobContext* context = m_context.load(std::memory_order_acquire))
        context->setProgress(percent / 100.0);
}

void ExportManager::postReport(int percent)
{
    tellRunner(percent);
    m_lastPosted.store(percent, std::memory_order_relaxed);
    QMetaObject::invokeMethod(this, [this, percent] { emit exportProgress(percent); }, Qt::QueuedConnection);
}

void ExportManager::postProgress(int percent)
{
    if (m_lastPosted.exchange(percent, std::memory_order_relaxed) == percent)
        return;
    tellRunner(percent);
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
