// Shortening the long silences of a track's mix by cutting its timeline.
#include "TrackModel.h"

#include "ClipMixer.h"
#include "SilenceTruncation.h"

#include <QDebug>

#include <cmath>

namespace {

// Frames of the mix rendered and scanned at a time: the scan never needs the
// whole mix at once (an hour of it is more than a gigabyte).
constexpr qint64 kScanFrames = qint64(1) << 18;

} // namespace

TrackModel::OfflineEditPtr TrackModel::silenceEdit(int trackIndex, float thresholdDb, double minDurationSec,
                                                   double truncateToSec)
{
    struct State
    {
        AudioSnapshot snap;
        MixCopy mix;
        double rate = 0.0;
        float threshold = 0.0f;
        qint64 minFrames = 0;
        qint64 keepFrames = 0;
        int shortened = 0;
        QList<Clip> clips;
    };
    if (!validIndex(trackIndex))
        return nullptr;
    auto st = std::make_shared<State>();
    st->snap = snapshotAudio({trackIndex});
    const AudioSnapshot::Part* p = st->snap.part(trackIndex);
    if (!p || p->recording)
        return nullptr;
    st->mix = MixCopy::of(p->track);
    st->rate = p->sources().isEmpty() || p->sources().first().sampleRate < 1 ? 48000.0
                                                                        : double(p->sources().first().sampleRate);
    const int channels = st->mix.channels;
    if (channels <= 0 || st->mix.frames <= 0 || st->rate <= 0)
        return nullptr;
    st->threshold = std::pow(10.0f, thresholdDb / 20.0f);
    st->minFrames = std::max<qint64>(0, offlineFrame(minDurationSec, st->rate));
    st->keepFrames = std::max<qint64>(0, offlineFrame(truncateToSec, st->rate));

    auto edit = std::make_shared<OfflineEdit>();
    edit->tracks = {trackIndex};
    OfflineEdit* e = edit.get();
    edit->compute = [st, e](const OfflineEdit::Progress& progress) {
        const int ch = ClipMixer::mixChannels(st->mix.channels);
        const qint64 frames = st->mix.frames;
        // The mix is scanned stretch by stretch; a silent run reaching the
        // end of one stretch goes on into the next, so the runs found are
        // those of a scan of the whole mix.
        std::vector<silence::Region> regions;
        std::vector<float> buffer(size_t(kScanFrames * ch));
        std::vector<float> scratch;
        qint64 openStart = -1; // a run that reached the end of the last stretch
        for (qint64 f = 0; f < frames; f += kScanFrames) {
            const qint64 n = std::min(kScanFrames, frames - f);
            renderMix(st->mix, f, n, buffer.data(), scratch);
            const std::vector<silence::Region> runs =
                silence::findSilentRegions(buffer.data(), n, ch, st->threshold, 0);
            for (const silence::Region& r : runs) {
                qint64 start = f + r.start;
                if (r.start == 0 && openStart >= 0)
                    start = openStart;
                openStart = -1;
                if (r.end == n) {
                    openStart = start;
                    continue;
                }
                if (f + r.end - start >= st->minFrames)
                    regions.push_back({start, f + r.end});
            }
            if (progress)
                progress(double(f + n) / double(frames));
        }
        if (openStart >= 0 && frames - openStart >= st->minFrames)
            regions.push_back({openStart, frames});
        if (regions.empty())
            return;

        const AudioSnapshot::Part& part = st->snap.tracks.first();
        std::vector<silence::ClipSpan> spans;
        spans.reserve(size_t(part.clips().size()));
        for (int i = 0; i < part.clips().size(); ++i) {
            const Clip& c = part.clips()[i];
            spans.push_back({i, c.timelineStart, c.sourceOffset, c.length, c.fadeInLen, c.fadeOutLen, 0});
        }
        st->shortened = silence::truncate(spans, regions, st->keepFrames);
        e->result = st->shortened;
        if (st->shortened <= 0)
            return;
        // Every piece takes gain, mute and envelope from the clip it came
        // from; a piece that lost its head has its envelope moved with the
        // audio, so each point stays on the sound it was set on.
        const auto rateOf = [&part](const Clip& c) {
            if (c.sourceIdx >= 0 && c.sourceIdx < part.sources().size() && part.sources()[c.sourceIdx].sampleRate >= 1)
                return double(part.sources()[c.sourceIdx].sampleRate);
            return 48000.0;
        };
        st->clips.reserve(qsizetype(spans.size()));
        for (const silence::ClipSpan& sp : spans) {
            Clip c = part.clips()[sp.origin];
            c.timelineStart = sp.start;
            c.sourceOffset = sp.sourceOffset;
            c.length = sp.length;
            c.fadeInLen = sp.fadeIn;
            c.fadeOutLen = sp.fadeOut;
            shiftEnvelopeStart(c, sp.headTrim, rateOf(c));
            st->clips.append(std::move(c));
        }
    };
    edit->install = [this, st, e]() -> bool {
        if (st->shortened <= 0)
            return false;
        QList<QList<float>> deadCaches;
        QList<Clip> gone;
        int index = -1;
        {
            QMutexLocker lock(&m_mutex);
            Track* t = unchangedTrack(st->snap.tracks.first(), &index);
            if (!t) {
                qDebug() << "[TruncateSilence] Result dropped: the track changed while its mix was scanned";
                e->result = 0;
                return false;
            }
            gone = std::exchange(t->clips, std::move(st->clips));
            sortTrackClips(*t);
            retireFlatCache(*t, deadCaches);
        }
        emit clipsChanged(index);
        emit trackPeaksUpdated(index);
        emitRowChanged(index, {DurationRole, HasAudioRole});
        qDebug() << "[TruncateSilence] Procesadas" << st->shortened << "regiones en pista" << index;
        return true;
    };
    return edit;
}

int TrackModel::truncateSilence(int trackIndex, float thresholdDb, double minDurationSec, double truncateToSec)
{
    const OfflineEditPtr e = silenceEdit(trackIndex, thresholdDb, minDurationSec, truncateToSec);
    if (!e)
        return 0;
    e->compute({});
    if (e->install())
        return int(e->result);
    emit clipsChanged(trackIndex);
    emit trackPeaksUpdated(trackIndex);
    emitRowChanged(trackIndex, {DurationRole, HasAudioRole});
    qDebug() << "[TruncateSilence] Procesadas" << 0 << "regiones en pista" << trackIndex;
    return 0;
}
