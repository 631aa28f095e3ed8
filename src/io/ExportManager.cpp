#include "ExportManager.h"

#include "AudioEngine.h"
#include "ExportStream.h"
#include "ChapterModel.h"
#include "TrackModel.h"
#include "FfmpegLocator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>

ExportManager::ExportManager(QObject* parent) : QObject(parent) {}

ExportManager::~ExportManager() = default;

void ExportManager::setTrackModel(TrackModel* model)
{
    m_trackModel = model;
}

void ExportManager::setAudioEngine(AudioEngine* engine)
{
    m_engine = engine;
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
    // The local loop of a running export still delivers queued calls and
    // timers; one that starts a second export here would mix and write over
    // the buffers the first one is using.
    if (m_exporting) {
        qWarning().noquote() << "[Export] Exportación rechazada: ya hay otra en curso";
        m_lastError = tr("Ya hay una exportación en curso");
        return false;
    }
    m_exporting = true;
    struct Busy
    {
        bool& flag;
        ~Busy() { flag = false; }
    } busy{m_exporting};

    m_lastError.clear();
    m_destinationLinks = opts.value(QStringLiteral("ownFolder")).toBool() ? AtomicFileWriter::LinkMode::Replace
                                                                           : AtomicFileWriter::LinkMode::Follow;
    struct DestinationLinks
    {
        AtomicFileWriter::LinkMode& mode;
        ~DestinationLinks() { mode = AtomicFileWriter::LinkMode::Follow; }
    } destinationLinks{m_destinationLinks};
    // Playback and recording run the same effect objects on the output
    // thread as the mix runs here; both would change each other's state.
    if (AudioEngine* engine = m_engine.data(); engine && engine->state() != AudioEngine::Stopped) {
        qDebug().noquote() << "[Export] Se detiene el transporte antes de exportar";
        engine->stop();
    }
    report(0);

    std::unique_ptr<ExportStream> stream = openMix();
    if (!stream)
        return failExport(filePath);
    const int outRate = opts.value(QStringLiteral("sampleRate"), kMixRate).toInt() == 44100 ? 44100 : kMixRate;
    stream = resampledStream(std::move(stream), outRate);

    const QVariant lufs = opts.value(QStringLiteral("normalizeLUFS"));
    bool lufsOk = false;
    const double target = lufs.isNull() ? 0.0 : lufs.toDouble(&lufsOk);
    const bool normalise = lufsOk && target >= -40.0 && target <= -5.0;
    if (normalise) {
        // The whole mix is measured before the writer gets its first sample.
        runOffGuiThread([&] {
            stream = normalisedStream(std::move(stream), target);
            return true;
        });
        report(65);
        report(70);
        report(78);
    }

    // Without normalisation the mix runs inside the writer, and reports
    // its own progress while the writer works.
    struct WriterReports
    {
        bool& flag;
        ~WriterReports() { flag = true; }
    } writerReports{m_writerReports};
    m_writerReports = normalise;

    const QString format = opts.value(QStringLiteral("format"), QStringLiteral("wav")).toString().toLower();
    const QVariantMap metadata = opts.value(QStringLiteral("metadata")).toMap();
    bool ok = false;
    if (format == QLatin1String("wav")) {
        int bits = opts.value(QStringLiteral("bitDepth"), 24).toInt();
        if (bits != 16 && bits != 24 && bits != 32)
            bits = 24;
        ok = writeWavFile(filePath, *stream, bits);
    } else if (format == QLatin1String("m4a")) {
        ok = exportViaCoreAudio(filePath, *stream, metadata);
    } else {
        ok = exportViaFfmpeg(filePath, *stream, format, metadata);
    }
    // A writer that failed half-way leaves the mix's next stretch in flight
    // on the pool: it is waited for here, before anything else runs the
    // effects.
    stream.reset();
    if (!ok)
        return failExport(filePath);

    if (!normalise) {
        report(65);
        report(70);
        report(78);
    }
    report(100);
    // A refused call during this export may have left its own text.
    m_lastError.clear();
    emit exportFinished(true, filePath, QString());
    return true;
}

void ExportManager::writerProgress(int percent)
{
    if (m_writerReports)
        postProgress(percent);
}

bool ExportManager::failExport(const QString& filePath)
{
    qWarning().noquote() << "[Export] Error:" << m_lastError;
    emit exportFinished(false, filePath, m_lastError);
    return false;
}

void ExportManager::report(int percent)
{
    m_lastPosted.store(percent, std::memory_order_relaxed);
    emit exportProgress(percent);
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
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
    bool result = false;
    std::unique_ptr<QThread> worker(QThread::create([&] { result = job(); }));
    QEventLoop loop;
    // Queued behind every progress value the job posted, so the loop ends
    // only after all of them were emitted.
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    return result;
}

QThreadPool* ExportManager::pool()
{
    if (!m_pool) {
        m_pool = std::make_unique<QThreadPool>();
        m_pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    }
    return m_pool.get();
}
