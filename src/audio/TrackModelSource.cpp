/*
 * Lets code that knows only AudioTrackSource work on a TrackModel. forModel finds or makes the
 * adapter of a model, the constructor ties the model's signals to the adapter's, and from then on
 * calls pass straight to the model with their arguments unchanged. Nothing is cached here, so
 * answers follow the model's present state; totalFrames alone works out its own result.
 */
#include "TrackModelSource.h"

#include "TrackModel.h"

#include <algorithm>

TrackModelSource* TrackModelSource::forModel(TrackModel* model)
{
    if (!model)
        return nullptr;
    // Direct children only, because the adapter hangs right under its model; the model's own child
    // list is the record of whether one exists already.
    if (auto* existing = model->findChild<TrackModelSource*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new TrackModelSource(model);
}

TrackModelSource::TrackModelSource(TrackModel* model) : AudioTrackSource(model), m_model(model)
{
    connect(model, &TrackModel::countChanged, this, &AudioTrackSource::countChanged);
    connect(model, &TrackModel::clipsChanged, this, &AudioTrackSource::clipsChanged);
    connect(model, &TrackModel::trackArmedChanged, this, &AudioTrackSource::trackArmedChanged);
    connect(model, &TrackModel::trackDeviceChanged, this, &AudioTrackSource::trackDeviceChanged);
    // These four row signals all end in tracksRearranged, since each can change which track an
    // index stands for. The row numbers they carry are dropped, so a receiver has to look its
    // tracks up afresh.
    connect(model, &QAbstractItemModel::rowsMoved, this, &AudioTrackSource::tracksRearranged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &AudioTrackSource::tracksRearranged);
    connect(model, &QAbstractItemModel::rowsInserted, this, &AudioTrackSource::tracksRearranged);
    connect(model, &QAbstractItemModel::modelReset, this, &AudioTrackSource::tracksRearranged);
}

const PlanPublisher& TrackModelSource::planPublisher() const { return m_model->planPublisher(); }

qint64 TrackModelSource::totalFrames() const
{
    // The longest track, not the sum: tracks of 1000, 5000 and 3000 frames give 5000. No tracks
    // give 0.
    qint64 total = 0;
    const int n = m_model->rowCount();
    for (int i = 0; i < n; ++i)
        total = std::max(total, m_model->trackFrameCount(i));
    return total;
}

// Emits the model's own signal, so it reaches whatever is connected to the model itself.
void TrackModelSource::emitTrackLevelsChanged() { emit m_model->trackLevelsChanged(); }
void TrackModelSource::freeFlatCaches() { m_model->freeFlatCaches(); }
QList<int> TrackModelSource::armedTrackIndices() const { return m_model->armedTrackIndices(); }

int TrackModelSource::beginRecording(int track, qint64 startFrame, int sampleRate, int channels)
{
    return m_model->beginRecording(track, startFrame, sampleRate, channels);
}

void TrackModelSource::writeSamplesAt(int track, qint64 atFrame, const float* data, int frames, int sampleRate,
                                      int channels)
{
    m_model->writeSamplesAt(track, atFrame, data, frames, sampleRate, channels);
}

void TrackModelSource::finishRecording(int track) { m_model->finishRecording(track); }

std::shared_ptr<RecoveryStream> TrackModelSource::feedTakeCopy(int track, qint64 capacityFrames)
{
    return m_model->feedTakeCopy(track, capacityFrames);
}
std::shared_ptr<MmapAudioBuffer> TrackModelSource::takeBuffer(int track)
{
    return m_model->takeBuffer(track);
}

TakePublish TrackModelSource::publishTakeFrames(int track, const MmapAudioBuffer* buffer, qint64 frames)
{
    return m_model->publishTakeFrames(track, buffer, frames);
}

QVariantMap TrackModelSource::trackData(int track) const { return m_model->getTrackData(track); }

void TrackModelSource::updateInputDevice(int track, const QString& deviceId, const QString& deviceName)
{
    m_model->updateInputDevice(track, deviceId, deviceName);
}

