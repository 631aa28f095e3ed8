#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class PlanPublisher;
class MmapAudioBuffer;
class RecoveryStream;
class TrackFxChain;
struct TrackLive;

// What the engine and the device layer need of the track document, and the
// document's changes they follow. The document itself implements it through
// a thin adapter, so the engine compiles and is tested on its own.
//
// Thread use: the mixer calls (trackCount ... trackFxChain, the levels) come
// from the output thread, unless the document publishes playback plans, which
// the output thread then mixes alone; the levels and the mixer values come
// from input threads too, and must not wait for any lock there; the take's
// writes come from the engine's keeper thread, the rest from the GUI thread.
// The document's lock is its own business: nothing here hands it out.
class AudioTrackSource : public QObject
{
    Q_OBJECT
public:
    struct Mixer
    {
        bool valid = false;
        bool muted = false;
        bool solo = false;
        bool armed = false;
        float gain = 1.0f;
        float pan = 0.0f;

        // The values a track shares with the audio threads, as they are now.
        static Mixer of(const TrackLive& live);
    };

    using QObject::QObject;
    ~AudioTrackSource() override;

    virtual int trackCount() const = 0;
    virtual bool anyTrackInSolo() const = 0;
    virtual Mixer mixerSnapshot(int track) const = 0;
    virtual float trackPan(int track) const = 0;
    virtual qint64 trackFrameCount(int track) const = 0;
    virtual void readMixSegment(int track, qint64 startFrame, int frames, float* out) = 0;
    virtual TrackFxChain* trackFxChain(int track) = 0;
    virtual float trackLevelLeft(int track) const = 0;
    virtual float trackLevelRight(int track) const = 0;
    virtual void updateTrackLevel(int track, float left, float right) = 0;
    virtual void emitTrackLevelsChanged() = 0;
    virtual void freeFlatCaches() = 0;
    // A document that publishes playback plans: the output thread mixes
    // from them alone and calls none of the mixer calls above. Null for a
    // document read through those calls.
    virtual const PlanPublisher* planPublisher() const { return nullptr; }

    virtual QList<int> armedTrackIndices() const = 0;
    virtual int beginRecording(int track, qint64 startFrame, int sampleRate, int channels) = 0;
    virtual void writeSamplesAt(int track, qint64 atFrame, const float* data, int frames, int sampleRate,
                                int channels) = 0;
    virtual void finishRecording(int track) = 0;
    // GUI thread, right after beginRecording: the stream through which the
    // recorder feeds the open take's recovery copy itself, past the document
    // lock; null when the document keeps no copy of it.
    virtual std::shared_ptr<RecoveryStream> feedTakeCopy(int track, qint64 capacityFrames);
    // GUI thread, right after beginRecording: the open take's own growing
    // buffer, which the recorder fills past its count without the document
    // lock; null when the document takes the frames through writeSamplesAt.
    virtual std::shared_ptr<MmapAudioBuffer> takeBuffer(int track);
    enum class TakePublish { Published, Busy, Gone };
    // The recorder's thread: the next frames it wrote into buffer join the
    // take. Busy, with nothing changed and nothing waited for, while the
    // document is locked elsewhere; Gone when no take records into buffer.
    virtual TakePublish publishTakeFrames(int track, const MmapAudioBuffer* buffer, qint64 frames);

    // The keys "inputDevice", "inputMode", "inputChannelIndex" at least.
    virtual QVariantMap trackData(int track) const = 0;
    virtual void updateInputDevice(int track, const QString& deviceId, const QString& deviceName) = 0;

    // The keeper's write of a take's frames into a document that takes them
    // through writeSamplesAt: false, writing nothing, when the document is
    // busy and the frames should wait in the ring for the next pass.
    virtual bool tryWriteSamplesAt(int track, qint64 atFrame, const float* data, int frames, int sampleRate,
                                   int channels);

signals:
    void countChanged();
    void clipsChanged(int track);
    void trackArmedChanged(int track, bool armed);
    void trackDeviceChanged(int track, const QString& deviceId);
    // Tracks were moved, removed or the whole document replaced: anything
    // kept per track index must be brought back in step.
    void tracksRearranged();
};
