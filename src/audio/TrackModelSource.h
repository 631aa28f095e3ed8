/*
 * Declares the adapter that carries the engine's calls on AudioTrackSource over to one TrackModel.
 * Code obtains it through forModel, since the constructor is private, and then uses it through the
 * base interface.
 */
#pragma once

#include "AudioTrackSource.h"

class TrackModel;

// The track document seen through the engine's narrow interface. One per
// model, a child of it, so it goes when the model goes.
class TrackModelSource : public AudioTrackSource
{
    Q_OBJECT
public:
    // Returns the model's existing adapter or makes the first one; null for a null model. The
    // model owns the result, so callers must not delete it.
    static TrackModelSource* forModel(TrackModel* model);
    TrackModel* model() const { return m_model; }

    const PlanPublisher& planPublisher() const override;
    qint64 totalFrames() const override;
    void emitTrackLevelsChanged() override;
    void freeFlatCaches() override;
    QList<int> armedTrackIndices() const override;
    int beginRecording(int track, qint64 startFrame, int sampleRate, int channels) override;
    void writeSamplesAt(int track, qint64 atFrame, const float* data, int frames, int sampleRate,
                        int channels) override;
    void finishRecording(int track) override;
    std::shared_ptr<RecoveryStream> feedTakeCopy(int track, qint64 capacityFrames) override;
    std::shared_ptr<MmapAudioBuffer> takeBuffer(int track) override;
    TakePublish publishTakeFrames(int track, const MmapAudioBuffer* buffer, qint64 frames) override;
    QVariantMap trackData(int track) const override;
    void updateInputDevice(int track, const QString& deviceId, const QString& deviceName) override;

private:
    explicit TrackModelSource(TrackModel* model);
    // Not owned. forModel has ruled out null, so the forwarding methods use it unchecked.
    TrackModel* m_model;
};
