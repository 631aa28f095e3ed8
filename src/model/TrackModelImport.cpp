// Importing audio files into tracks: the request is checked on the GUI thread,
// the file is decoded on the global pool, and the result is added to the
// track on the GUI thread again.
#include "TrackModel.h"

#include "DecodeAudioFileTask.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <cmath>

// One file's import. It belongs to the track record, not to its position:
// tracks may be added, moved or removed while the file decodes. A removed
// record's address can be taken by a new track, so removals are watched
// rather than the address trusted.
class TrackModel::ImportJob
{
public:
    ImportJob(TrackModel& model, const Track* target, int trackIndex, const QString& path, double startSec)
        : m_model(&model)
        , m_target(std::make_shared<const Track*>(target))
        , m_trackIndex(trackIndex)
        , m_path(path)
        , m_startSec(startSec)
    {
        m_removed = QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, &model,
                            [&model, watched = m_target](const QModelIndex&, int first, int last) {
                                for (int i = std::max(first, 0); i <= last && i < int(model.m_tracks.size()); ++i) {
                                    if (model.m_tracks[size_t(i)].get() == *watched)
                                        *watched = nullptr;
                                }
                            });
        m_reset = QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset, &model,
                          [watched = m_target] { *watched = nullptr; });
    }

    // On the global pool: decodes the file into what the source will hold,
    // with its peaks and pyramid levels, and hands the job back to the GUI
    // thread for its install.
    static void run(const std::shared_ptr<ImportJob>& job)
    {
        job->decode();
        // Posted to the application object, which outlives the model: the
        // guarded pointer is then only looked at on the GUI thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [job] { job->install(); }, Qt::QueuedConnection);
    }

private:
    void decode()
    {
        m_decoded = decodeAudioFile(m_path, &m_audio);
        if (!m_decoded || m_audio.channels <= 0)
            return;
        DecodedAudio& a = m_audio;
        // A long result left on the heap goes into a mapping here, as
        // addSourceToTrack would put it, but off the GUI thread.
        if (!a.mapped && a.samples.size() >= kMapThresholdFloats) {
            auto mapped = std::make_shared<MmapAudioBuffer>();
            if (mapped->fromVector(a.samples.constData(), a.samples.size())) {
                a.mapped = std::move(mapped);
                a.samples = QList<float>();
            } else {
                qWarning() << "[MmapAudioBuffer] mmap falló, usando heap como fallback";
            }
        }
        if (a.mapped)
            m_overview.mapped = a.mapped;
        else
            m_overview.list = std::make_shared<QList<float>>(std::move(a.samples));
        measureBuilt(m_overview, a.channels);
    }

    // GUI thread: the source joins its track and gets one clip.
    void install()
    {
        TrackModel* m = m_model.data();
        if (!m)
            return;
        QObject::disconnect(m_removed);
        QObject::disconnect(m_reset);
        if (!m_decoded)
            return;
        const int index = targetRow(*m);
        if (index < 0) {
            qWarning() << "[Import] La pista destino ya no es válida:" << m_trackIndex;
            return;
        }
        // The source and the clip arrive in steps of their own; announced
        // around both, they reach the edit history as one change.
        struct Landing
        {
            TrackModel* model;
            int index;
            int source = -1;
            ~Landing() { emit model->importLanded(index, source); }
        };
        emit m->importLanding(index);
        Landing landing{m, index};
        const int rate = m_audio.sampleRate;
        const int channels = m_audio.channels;
        if (channels < 1)
            return;
        const qint64 frames = m_overview.count() / channels;
        const int sourceIdx = addSource(*m, *m->m_tracks[size_t(index)], rate, channels);
        if (sourceIdx < 0)
            return;
        emit m->trackPeaksUpdated(index);
        landing.source = sourceIdx;
        const qint64 start = offlineFrame(std::max(m_startSec, 0.0), rate);
        m->addClipRaw(index, sourceIdx, start, 0, frames, 0, 0, 1.0f, QVariantList());
        // In start order, as the edit history's steps find the clips.
        m->sortClips(index);
        qDebug().noquote() << "[Import] Importado de forma asíncrona:" << QFileInfo(m_path).fileName() << "("
                           << frames << "frames," << channels << "ch," << rate << "Hz ) en pista" << index;
    }

    // The row of the target record, or -1 once it went.
    int targetRow(const TrackModel& m) const
    {
        int index = -1;
        for (size_t i = 0; *m_target && i < m.m_tracks.size(); ++i) {
            if (m.m_tracks[i].get() == *m_target)
                index = int(i);
        }
        return index;
    }

    // Everything long was done on the pool: the mapping, the peaks and the
    // pyramid's levels. Here the source only joins its track; its index, or
    // -1 when the track records meanwhile.
    int addSource(TrackModel& m, Track& t, int rate, int channels)
    {
        AudioSource src;
        src.sampleRate = rate;
        src.channels = channels;
        src.dirty = true;
        src.samples = m_overview.list ? m_overview.list : std::make_shared<QList<float>>();
        src.mappedSamples = m_overview.mapped;
        src.peaks = std::move(m_overview.peaks);
        src.mipmap = pyramidOf(m_overview, channels, rate);
        m_audio = DecodedAudio();
        m_overview = BuiltSamples();
        QList<QList<float>> deadCaches;
        QMutexLocker lock(&m.m_mutex);
        // The open take is addressed by its clip index; a clip added beside
        // it would be edited by the recording.
        if (t.isRecording()) {
            qWarning().noquote() << "[Import] La pista destino está grabando; importación descartada:"
                                 << QFileInfo(m_path).fileName();
            return -1;
        }
        t.sources.append(std::move(src));
        m.retireFlatCache(t, deadCaches);
        return int(t.sources.size()) - 1;
    }

    const QPointer<TrackModel> m_model;
    const std::shared_ptr<const Track*> m_target;
    QMetaObject::Connection m_removed;
    QMetaObject::Connection m_reset;
    const int m_trackIndex;
    const QString m_path;
    const double m_startSec;
    bool m_decoded = false;
    DecodedAudio m_audio;
    // The decoded samples as the source will hold them, with their peaks
    // and pyramid levels.
    BuiltSamples m_overview;
};

bool TrackModel::importAudioFile(int trackIndex, const QString& filePath, double timelineStartSec)
{
    const QUrl url(filePath, QUrl::TolerantMode);
    const QString path = url.isLocalFile() ? url.toLocalFile() : filePath;
    qDebug().noquote() << "[Import] importAudioFile (async started):" << path << "(original:" << filePath << ")"
                       << "track=" << trackIndex << "pos=" << timelineStartSec;
    if (!validIndex(trackIndex)) {
        qWarning() << "[Import] Índice de pista inválido:" << trackIndex;
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        qWarning().noquote() << "[Import] Archivo no encontrado:" << path;
        return false;
    }
    Track* target = track(trackIndex);
    {
        QMutexLocker lock(&m_mutex);
        if (target->isRecording()) {
            qWarning() << "[Import] La pista está grabando; importación rechazada:" << trackIndex;
            return false;
        }
    }
    auto job = std::make_shared<ImportJob>(*this, target, trackIndex, path, timelineStartSec);
    QThreadPool::globalInstance()->start([job] { ImportJob::run(job); });
    return true;
}
