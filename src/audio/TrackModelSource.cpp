#include "TrackModelSource.h"

#include "ModelMutex.h"
#include "TrackModel.h"

TrackModelSource* TrackModelSource::forModel(TrackModel* model)
{
    if (!model)
        return nullptr;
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
    connect(model, &QAbstractItemModel::rowsMoved, this, &AudioTrackSource::tracksRearranged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &AudioTrackSource::tracksRearranged);
    connect(model, &QAbstractItemModel::rowsInserted, this, &AudioTrackSource::tracksRearranged);
    connect(model, &QAbstractItemModel::modelReset, this, &AudioTrackSource::tracksRearranged);
}

// On an audio thread the mixer values, levels and lengths come from the
// published plan and the tracks' live values, so those threads never wait for
// the document; any other thread asks the document itself, which sees
// changes its holder has not published yet.
int TrackModelSource::trackCount() const { return m_model->rowCount(); }

bool TrackModelSource::anyTrackInSolo() const
{
    if (!ModelMutex::isAudioThread())
        return m_model->anyTrackInSolo();
    PlanPublisher::Reader r(m_model->planPublisher());
    return r.plan() && r.plan()->anySolo();
}

AudioTrackSource::Mixer TrackModelSource::mixerSnapshot(int track) const
{
    if (!ModelMutex::isAudioThread()) {
        const TrackModel::MixerSnapshot s = m_model->mixerSnapshot(track);
        return {s.valid, s.muted, s.solo, s.armed, s.gain, s.pan};
    }
    PlanPublisher::Reader r(m_model->planPublisher());
    const PlaybackPlan::Track* t = r.plan() ? r.plan()->track(track) : nullptr;
    if (!t)
        return {};
    return Mixer::of(*t->live);
}

float TrackModelSource::trackPan(int track) const { return mixerSnapshot(track).pan; }

qint64 TrackModelSource::trackFrameCount(int track) const
{
    if (!ModelMutex::isAudioThread())
        return m_model->trackFrameCount(track);
    PlanPublisher::Reader r(m_model->planPublisher());
    const PlaybackPlan::Track* t = r.plan() ? r.plan()->track(track) : nullptr;
    return t ? t->frameCount() : 0;
}

const PlanPublisher* TrackModelSource::planPublisher() const { return &m_model->planPublisher(); }

void TrackModelSource::readMixSegment(int track, qint64 startFrame, int frames, float* out)
{
    m_model->readMixSegment(track, startFrame, frames, out);
}

TrackFxChain* TrackModelSource::trackFxChain(int track) { return m_model->trackFxChain(track); }
float TrackModelSource::trackLevelLeft(int track) const
{
    if (!ModelMutex::isAudioThread())
        return m_model->getTrackLevelLeft(track);
    PlanPublisher::Reader r(m_model->planPublisher());
    const PlaybackPlan::Track* t = r.plan() ? r.plan()->track(track) : nullptr;
    return t ? t->live->levelLeft.load(std::memory_order_relaxed) : 0.0f;
}

float TrackModelSource::trackLevelRight(int track) const
{
    if (!ModelMutex::isAudioThread())
        return m_model->getTrackLevelRight(track);
    PlanPublisher::Reader r(m_model->planPublisher());
    const PlaybackPlan::Track* t = r.plan() ? r.plan()->track(track) : nullptr;
    return t ? t->live->levelRight.load(std::memory_order_relaxed) : 0.0f;
}

void TrackModelSource::updateTrackLevel(int track, float left, float right)
{
    if (!ModelMutex::isAudioThread()) {
        m_model->updateTrackLevel(track, left, right);
        return;
    }
    PlanPublisher::Reader r(m_model->planPublisher());
    if (const PlaybackPlan::Track* t = r.plan() ? r.plan()->track(track) : nullptr) {
        t->live->levelLeft.store(left, std::memory_order_relaxed);
        t->live->levelRight.store(right, std::memory_order_relaxed);
    }
}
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

AudioTrackSource::TakePublish TrackModelSource::publishTakeFrames(int track, const MmapAudioBuffer* buffer,
                                                                  qint64 frames)
{
    switch (m_model->publishTakeFrames(track, buffer, frames)) {
    case TrackModel::TakePublish::Published: return TakePublish::Published;
    case TrackModel::TakePublish::Busy: return TakePublish::Busy;
    case TrackModel::TakePublish::Gone: break;
    }
    return TakePublish::Gone;
}

QVariantMap TrackModelSource::trackData(int track) const { return m_model->getTrackData(track); }

void TrackModelSource::updateInputDevice(int track, const QString& deviceId, const QString& deviceName)
{
    m_model->updateInputDevice(track, deviceId, deviceName);
}

