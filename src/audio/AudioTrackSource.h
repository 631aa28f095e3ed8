#pragma once

#include "TakePublish.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class PlanPublisher;
class MmapAudioBuffer;
class RecoveryStream;

// What the engine and the device layer need of the track document, and the
// document's changes they follow. The document itself implements it through
// a thin adapter, so the engine compiles and is tested on its own.
//
// The engine's audio threads read the document through the playback plans it
// publishes alone: the tracks' audio, chains and live values (mixer settings,
// meter levels). Of the calls here, the take's writes come from the engine's
// keeper thread, the rest from the GUI thread. The document's lock is its own
// business: nothing here hands it out.
class AudioTrackSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioTrackSource() override;

    virtual const PlanPublisher& planPublisher() const = 0;
    // The end of the document's last clip as it is now, changes not yet
    // published included.
    virtual qint64 totalFrames() const = 0;
    virtual void emitTrackLevelsChanged() = 0;
    virtual void freeFlatCaches() = 0;
    // GUI thread: the track's meter at rest, through the published plan.
    void silenceTrackLevel(int track) const;
    void silenceTrackLevels() const;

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
