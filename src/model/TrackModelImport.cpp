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

    // The import belongs to the track record, not to its position: tracks
    // may be added, moved or removed while the file decodes. A removed
    // record's address can be taken by a new track, so removals are watched
    // rather than the address trusted.
    struct Job
    {
        QPointer<TrackModel> model;
        std::shared_ptr<const Track*> target;
        QMetaObject::Connection removed;
        QMetaObject::Connection reset;
        int trackIndex = -1;
        QString path;
        double startSec = 0.0;
        bool decoded = false;
        DecodedAudio audio;
        // The decoded samples as the source will hold them, with their
        // peaks and pyramid levels.
        BuiltSamples overview;
    };
    auto job = std::make_shared<Job>();
    job->model = this;
    job->target = std::make_shared<const Track*>(target);
    job->trackIndex = trackIndex;
    job->path = path;
    job->startSec = timelineStartSec;
    job->removed = connect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                           [this, watched = job->target](const QModelIndex&, int first, int last) {
                               for (int i = std::max(first, 0); i <= last && i < int(m_tracks.size()); ++i) {
                                   if (m_tracks[size_t(i)].get() == *watched)
                                       *watched = nullptr;
                               }
                           });
    job->reset = connect(this, &QAbstractItemModel::modelAboutToBeReset, this,
                         [watched = job->target] { *watched = nullptr; });

    // Runs on the GUI thread with the decoded samples.
    auto finish = [](Job& job) {
        TrackModel* m = job.model.data();
        if (!m)
            return;
        QObject::disconnect(job.removed);
        QObject::disconnect(job.reset);
        if (!job.decoded)
            return;
        int index = -1;
        for (size_t i = 0; *job.target && i < m->m_tracks.size(); ++i) {
            if (m->m_tracks[i].get() == *job.target)
                index = int(i);
        }
        if (index < 0) {
            qWarning() << "[Import] La pista destino ya no es válida:" << job.trackIndex;
            return;
        }
        Track* t = m->m_tracks[size_t(index)].get();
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
        const int rate = job.audio.sampleRate;
        const int channels = job.audio.channels;
        if (channels < 1)
            return;
        const qint64 frames = job.overview.count() / channels;
        // Everything long was done on the pool: the mapping, the peaks and
        // the pyramid's levels. Here the source only joins its track.
        AudioSource src;
        src.sampleRate = rate;
        src.channels = channels;
        src.dirty = true;
        src.samples = job.overview.list ? job.overview.list : std::make_shared<QList<float>>();
        src.mappedSamples = job.overview.mapped;
        src.peaks = std::move(job.overview.peaks);
        src.mipmap = pyramidOf(job.overview, channels, rate);
        job.audio = DecodedAudio();
        job.overview = BuiltSamples();
        int sourceIdx = -1;
        QList<QList<float>> deadCaches;
        {
            QMutexLocker lock(&m->m_mutex);
            // The open take is addressed by its clip index; a clip added
            // beside it would be edited by the recording.
            if (t->isRecording()) {
                qWarning().noquote() << "[Import] La pista destino está grabando; importación descartada:"
                                     << QFileInfo(job.path).fileName();
                return;
            }
            t->sources.append(std::move(src));
            sourceIdx = int(t->sources.size()) - 1;
            m->retireFlatCache(*t, deadCaches);
        }
        emit m->trackPeaksUpdated(index);
        landing.source = sourceIdx;
        const qint64 start = offlineFrame(std::max(job.startSec, 0.0), rate);
        m->addClipRaw(index, sourceIdx, start, 0, frames, 0, 0, 1.0f, QVariantList());
        // In start order, as the edit history's steps find the clips.
        m->sortClips(index);
        qDebug().noquote() << "[Import] Importado de forma asíncrona:" << QFileInfo(job.path).fileName() << "("
                           << frames << "frames," << channels << "ch," << rate << "Hz ) en pista" << index;
    };

    QThreadPool::globalInstance()->start([job, finish] {
        job->decoded = decodeAudioFile(job->path, &job->audio);
        if (job->decoded && job->audio.channels > 0) {
            DecodedAudio& a = job->audio;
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
                job->overview.mapped = a.mapped;
            else
                job->overview.list = std::make_shared<QList<float>>(std::move(a.samples));
            measureBuilt(job->overview, a.channels);
        }
        // Posted to the application object, which outlives the model: the
        // guarded pointer is then only looked at on the GUI thread.
        QCoreApplication* app = QCoreApplication::instance();
        if (app)
            QMetaObject::invokeMethod(app, [job, finish] { finish(*job); }, Qt::QueuedConnection);
    });
    return true;
}
