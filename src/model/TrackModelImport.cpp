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
        const qint64 frames = job.audio.sampleCount() / channels;
        int sourceIdx = -1;
        if (job.audio.mapped) {
            // Built before the lock, so the audio threads never wait for the
            // overview of a long file.
            AudioSource src = m->makeSource(rate, channels);
            src.samples = std::make_shared<QList<float>>();
            src.mappedSamples = job.audio.mapped;
            if (job.audio.peaks.size() == (frames + 1023) / 1024)
                src.peaks = std::move(job.audio.peaks);
            else
                m->updateSourcePeaksInRange(src, 0, frames);
            QMutexLocker lock(&m->m_mutex);
            // The open take is addressed by its clip index; a clip added
            // beside it would be edited by the recording.
            if (t->isRecording()) {
                qWarning().noquote() << "[Import] La pista destino está grabando; importación descartada:"
                                     << QFileInfo(job.path).fileName();
                return;
            }
            src.mipmap->loadFromMapped(job.audio.mapped, job.audio.mapped->count(), channels, rate);
            t->sources.append(std::move(src));
            sourceIdx = int(t->sources.size()) - 1;
            m->invalidateFlatCache(*t);
        } else if (t->isRecording()) {
            qWarning().noquote() << "[Import] La pista destino está grabando; importación descartada:"
                                 << QFileInfo(job.path).fileName();
            return;
        }
        if (job.audio.mapped)
            emit m->trackPeaksUpdated(index);
        else
            sourceIdx = m->addSourceToTrack(index, std::move(job.audio.samples), rate, channels);
        job.audio = DecodedAudio();
        if (sourceIdx < 0)
            return;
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
        // Posted to the application object, which outlives the model: the
        // guarded pointer is then only looked at on the GUI thread.
        QCoreApplication* app = QCoreApplication::instance();
        if (app)
            QMetaObject::invokeMethod(app, [job, finish] { finish(*job); }, Qt::QueuedConnection);
    });
    return true;
}
