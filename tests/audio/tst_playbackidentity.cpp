/*
 * Plays a small document through AudioEngine and checks the output bit for bit against a second
 * mixer written in the test, then checks that mixing neither locks nor touches the heap while the
 * document is edited. A data row's setup function changes the model and engine; the engine plays
 * first, the effects are reset, and Reference then mixes the same span from the same objects. Both
 * passes share the effect instances and their settings, so their order and the reset between them
 * matter. The second test runs the mixing on its own thread and edits on the main one.
 */
#include "AllocationCounter.h"
#include "AudioEngine.h"
#include "StereoTone.h"
#include "ModelMutex.h"
#include "TrackFxChain.h"
#include "TrackModel.h"

#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;
// 120 blocks of 512 are 61440 frames. From frame 2000 at unity rate that runs past the longest
// track, which ends at 52000, so clip starts, gaps and track ends all fall inside the comparison.
constexpr int kBlocks = 120;

// Three tracks of tones, clips with gaps between them and of unequal ends,
// the second of them a mono source.
void fill(TrackModel& m)
{
    const double hz[3] = {220.0, 331.0, 447.0};
    for (int t = 0; t < 3; ++t) {
        m.addTrack(QStringLiteral("T%1").arg(t));
        const int s = m.addSourceToTrack(t, stereoTone(2 * kRate, hz[t], hz[t] * 1.5, 0.45f), kRate, 2);
        // With t = 0, 1, 2 the first clips end at 24000, 25000 and 26000 and the second ones start
        // at 28000, ending at 52000, 49000 and 46000. The tracks therefore drop out of the mix at
        // different blocks.
        m.addClipRaw(t, s, 0, 0, kRate / 2 + 1000 * t);
        m.addClipRaw(t, s, kRate / 2 + 4000, kRate / 3, kRate / 2 - 3000 * t);
    }
    QList<float> mono(kRate);
    for (qint64 i = 0; i < mono.size(); ++i)
        mono[i] = 0.3f * float(std::sin(2.0 * M_PI * 97.0 * double(i) / kRate));
    const int s = m.addSourceToTrack(1, mono, kRate, 1);
    // This clip runs from 12000 to 28000, so on track 1 it overlaps the first clip and fills the
    // gap up to the second, which makes the track sum a mono and a stereo source.
    m.addClipRaw(1, s, kRate / 4, 0, kRate / 3);
}

// The playback mix worked out from the document's own calls (its reading
// under the lock, its mixer values and chains) by the rule it follows:
// varispeed by linear interpolation, gain and a linear balance per track,
// its chain with the chain's auto-duck keyed by its control track, the sum,
// the master auto-duck lowering its target as it is in the sum, the master
// chain and a clip to [-1, 1].
class Reference
{
public:
    // Holds references only, so the model and engine must outlive it. The position has to be the
    // frame the engine was started from, since blocks follow on from it.
    Reference(TrackModel& m, AudioEngine& e, qint64 pos) : m_model(m), m_engine(e), m_pos(pos) {}

    // Must be called for consecutive blocks of the size the engine was given: effect state and the
    // position carry over from call to call. The order of the float operations is part of the
    // result, because the comparison allows no rounding difference.
    void block(float* out, int frames)
    {
        const float rateF = m_engine.playbackRate();
        const double rate = rateF;
        const bool unity = std::fabs(rateF - 1.0f) < 1e-6f;
        // The position moves by whole frames, rounded up. At rate 1.37 a block of 512 needs 701.44
        // frames and takes 702; at 0.71 it needs 363.52 and takes 364. The next block starts its
        // interpolation at a whole frame again.
        const qint64 need = unity ? frames : qint64(std::ceil(double(frames) * rate));
        std::fill(out, out + 2 * frames, 0.0f);
        bool anySolo = false;
        for (int i = 0; i < m_model.count(); ++i)
            anySolo = anySolo || m_model.mixerSnapshot(i).solo;
        std::vector<float> buf(2 * size_t(frames)), key(2 * size_t(frames)), target(2 * size_t(frames), 0.0f);
        // Mute wins over solo, and one solo anywhere silences each track that has none. The same
        // test decides whether a track may key a duck, so a muted control track ducks nothing.
        auto audible = [&](int i) {
            const TrackModel::MixerSnapshot s = m_model.mixerSnapshot(i);
            return s.valid && !s.muted && (!anySolo || s.solo);
        };
        AutoDuckEffect* master = m_engine.autoDuck();
        const int mc = master->controlTrack(), mt = master->targetTrack();
        // The master duck needs two different tracks. With an unset control or target, or the same
        // index for both, it is skipped altogether and its state is left alone.
        const bool masterDuck = master->isEnabled() && mc >= 0 && mt >= 0 && mc != mt;
        for (int i = 0; i < m_model.count(); ++i) {
            if (!audible(i))
                continue;
            const qint64 len = m_model.trackFrameCount(i);
            if (len < 1 || m_pos >= len)
                continue;
            read(i, frames, rate, unity, need, buf.data());
            const TrackModel::MixerSnapshot s = m_model.mixerSnapshot(i);
            // A linear balance that only lowers the far side: pan -0.4 gives left min(1.4, 1) = 1
            // and right 0.6, both then times the gain. Centre keeps both sides at 1.
            const float gl = std::min(1.0f - s.pan, 1.0f) * s.gain;
            const float gr = std::min(1.0f + s.pan, 1.0f) * s.gain;
            for (int k = 0; k < frames; ++k) {
                buf[2 * k] *= gl;
                buf[2 * k + 1] *= gr;
            }
            TrackFxChain* chain = m_model.trackFxChain(i);
            if (chain->hasActiveEffects()) {
                AutoDuckEffect* duck = chain->autoDuck;
                const bool ducking = duck->isEnabled();
                if (ducking) {
                    const int c = duck->controlTrack();
                    if (c >= 0 && c != i && c < m_model.count() && audible(c)
                        && m_model.trackFrameCount(c) > m_pos) {
                        // The key is the control track as read from its clips, before its gain,
                        // pan and chain, so turning the control track down does not weaken the
                        // ducking.
                        read(c, frames, rate, unity, need, key.data());
                        duck->analyzeKey(key.data(), frames, 2, kRate);
                    } else {
                        // With no usable key in this block the detector starts afresh, so an
                        // earlier key leaves nothing behind when the control track is heard again.
                        duck->reset();
                    }
                }
                chain->process(buf.data(), frames, 2, kRate);
                // The key is analysed before the chain runs, but the gain reduction is applied to
                // what the chain has produced. Swapping the two would change what the other
                // effects are fed.
                if (ducking)
                    duck->applyDuck(buf.data(), frames, 2, kRate);
            }
            for (int k = 0; k < 2 * frames; ++k)
                out[k] += buf[size_t(k)];
            // Keeps the target as it went into the sum, after gain, pan and chain. If the target
            // is skipped above, this buffer stays at zero.
            if (masterDuck && i == mt)
                target = buf;
        }
        if (masterDuck) {
            if (!audible(mc) || !audible(mt)) {
                // A muted or soloed-out control or target resets the detector. A control track
                // that has merely run out takes neither branch, so the state is held and the
                // target stays undimmed.
                master->reset();
            } else if (m_model.trackFrameCount(mc) >= 1 && m_pos < m_model.trackFrameCount(mc)) {
                read(mc, frames, rate, unity, need, key.data());
                master->analyzeKey(key.data(), frames, 2, kRate);
                if (m_model.trackFrameCount(mt) >= 1 && m_pos < m_model.trackFrameCount(mt)) {
                    // Takes the target's share out of the finished sum, ducks it alone and puts it
                    // back, leaving the other tracks as they were. Adding the ducked copy without
                    // the subtraction would count the target twice.
                    for (int k = 0; k < 2 * frames; ++k)
                        out[k] -= target[size_t(k)];
                    master->applyDuck(target.data(), frames, 2, kRate);
                    for (int k = 0; k < 2 * frames; ++k)
                        out[k] += target[size_t(k)];
                }
            }
        }
        // Advances even when no track was heard, so silent blocks keep the position in step.
        m_pos += need;
        for (MasterEffect* fx : m_engine.masterChain)
            if (fx->isEnabled())
                fx->process(out, frames, 2, kRate);
        // Clips last, after the master chain, so effects in that chain see sums beyond full scale.
        for (int k = 0; k < 2 * frames; ++k)
            out[k] = std::clamp(out[k], -1.0f, 1.0f);
    }

private:
    // Reads one track at the current position without moving it, so the target, its key and the
    // master key can be read for the same block in any order.
    void read(int track, int frames, double rate, bool unity, qint64 need, float* dst)
    {
        if (unity) {
            m_model.readMixSegment(track, m_pos, frames, dst);
            return;
        }
        // Two frames beyond the advance are read because interpolation at frame h also needs h +
        // 1. The check on h in the loop keeps that neighbour inside the buffer.
        std::vector<float> seg(2 * size_t(need + 2));
        m_model.readMixSegment(track, m_pos, int(need + 2), seg.data());
        std::fill(dst, dst + 2 * frames, 0.0f);
        for (int k = 0; k < frames; ++k) {
            // At rate 1.37 output frame 2 lies at 2.74, so it is 0.26 of source frame 2 plus 0.74
            // of frame 3. The position is worked out in double and only the fraction becomes a
            // float.
            const double s = double(k) * rate;
            const auto h = qint64(s);
            if (h >= need + 1)
                break;
            const auto f = float(s - double(h));
            dst[2 * k] = seg[size_t(2 * h)] * (1.0f - f) + seg[size_t(2 * h + 2)] * f;
            dst[2 * k + 1] = seg[size_t(2 * h + 1)] * (1.0f - f) + seg[size_t(2 * h + 3)] * f;
        }
    }

    TrackModel& m_model;
    AudioEngine& m_engine;
    qint64 m_pos;
};

// The played pass leaves envelopes and filter memory in the very objects the reference is about to
// use. Without this the reference would start from the end of the first pass instead of from rest.
void resetEffects(TrackModel& m, AudioEngine& e)
{
    for (MasterEffect* fx : e.masterChain)
        fx->reset();
    for (int i = 0; i < m.count(); ++i)
        m.trackFxChain(i)->reset();
}

using Setup = std::function<void(TrackModel&, AudioEngine&)>;

} // namespace

// Lets QTest carry the setup functions in a data column. The macro specialises a Qt template, so
// it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Setup)

class TestPlaybackIdentity : public QObject
{
    Q_OBJECT
private slots:
    // Test mode points QStandardPaths at separate locations, away from the user's own settings and
    // data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The engine's output, block for block, is the reference mix of the
    // same document, sample for sample, for each feature of the mixer.
    void playbackIsTheReferenceMix_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::newRow("plain") << Setup([](TrackModel&, AudioEngine&) {});
        QTest::newRow("gain") << Setup([](TrackModel& m, AudioEngine&) {
            m.updateGain(0, 0.6f);
            m.updateGain(2, 1.7f);
        });
        QTest::newRow("pan") << Setup([](TrackModel& m, AudioEngine&) {
            m.updatePan(1, -0.4f);
            m.updatePan(2, 0.7f);
        });
        QTest::newRow("mute") << Setup([](TrackModel& m, AudioEngine&) { m.toggleMute(1); });
        QTest::newRow("solo") << Setup([](TrackModel& m, AudioEngine&) {
            // With tracks 0 and 2 soloed, track 1 falls silent without being muted.
            m.toggleSolo(2);
            m.toggleSolo(0);
        });
        QTest::newRow("fades") << Setup([](TrackModel& m, AudioEngine&) {
            m.setClipFades(0, 0, 0.05, 0.08);
            m.setClipFades(1, 1, 0.2, 0.01);
        });
        QTest::newRow("envelope") << Setup([](TrackModel& m, AudioEngine&) {
            m.addEnvelopeNode(0, 0, 0.1, 0.2f);
            m.addEnvelopeNode(2, 1, 0.05, 1.6f);
        });
        QTest::newRow("track chain") << Setup([](TrackModel& m, AudioEngine&) {
            TrackFxChain* c = m.trackFxChain(0);
            c->compressor->setEnabled(true);
            c->compressor->setThresholdDb(-24.0f);
            c->trimGain->setEnabled(true);
            c->trimGain->setGainDb(-3.0f);
            m.trackFxChain(2)->lowPassFilter->setEnabled(true);
        });
        QTest::newRow("chain auto-duck") << Setup([](TrackModel& m, AudioEngine&) {
            AutoDuckEffect* d = m.trackFxChain(1)->autoDuck;
            d->setEnabled(true);
            d->setControlTrack(0);
            d->setThresholdDb(-40.0f);
            d->setDuckAmountDb(-18.0f);
        });
        QTest::newRow("master auto-duck") << Setup([](TrackModel&, AudioEngine& e) {
            e.autoDuck()->setEnabled(true);
            e.autoDuck()->setControlTrack(0);
            e.autoDuck()->setTargetTrack(2);
            e.autoDuck()->setThresholdDb(-40.0f);
            e.autoDuck()->setDuckAmountDb(-20.0f);
        });
        QTest::newRow("master chain") << Setup([](TrackModel&, AudioEngine& e) {
            e.setLimiterEnabled(true);
            e.setLimiterThresholdDb(-6.0f);
            e.setCompEnabled(true);
            e.setCompThresholdDb(-20.0f);
            e.highPassFilter()->setEnabled(true);
        });
        QTest::newRow("varispeed fast") << Setup([](TrackModel&, AudioEngine& e) { e.setPlaybackRate(1.37f); });
        QTest::newRow("varispeed slow") << Setup([](TrackModel&, AudioEngine& e) { e.setPlaybackRate(0.71f); });
        // Combines the stages so that their order shows: track 1 keys both the chain duck of track
        // 2 and the master duck of track 0, whose compressor runs before the master duck lowers
        // it.
        QTest::newRow("everything") << Setup([](TrackModel& m, AudioEngine& e) {
            m.updateGain(0, 0.8f);
            m.updatePan(1, 0.3f);
            m.setClipFades(0, 1, 0.05, 0.05);
            m.addEnvelopeNode(1, 0, 0.1, 0.5f);
            m.trackFxChain(0)->compressor->setEnabled(true);
            AutoDuckEffect* d = m.trackFxChain(2)->autoDuck;
            d->setEnabled(true);
            d->setControlTrack(1);
            e.autoDuck()->setEnabled(true);
            e.autoDuck()->setControlTrack(1);
            e.autoDuck()->setTargetTrack(0);
            e.setLimiterEnabled(true);
            e.setPlaybackRate(1.19f);
        });
    }
    void playbackIsTheReferenceMix()
    {
        QFETCH(Setup, setup);
        TrackModel m;
        fill(m);
        AudioEngine e;
        e.setTrackModel(&m);
        // Runs after the model is attached and before play, so each setting holds from the first
        // block.
        setup(m, e);
        const qint64 start = 2000;
        e.seekTime(double(start) / kRate);
        e.play();
        std::vector<float> played(2 * size_t(kBlock) * kBlocks);
        for (int b = 0; b < kBlocks; ++b)
            e.playbackMix(played.data() + 2 * size_t(kBlock) * b, kBlock);
        e.stop();

        resetEffects(m, e);
        Reference ref(m, e, start);
        std::vector<float> expected(played.size());
        for (int b = 0; b < kBlocks; ++b)
            ref.block(expected.data() + 2 * size_t(kBlock) * b, kBlock);

        for (size_t k = 0; k < played.size(); ++k) {
            // Compares the bits rather than the values, so even 0.0 against -0.0 fails. The
            // message gives nine significant digits, enough to tell any two floats apart.
            if (std::memcmp(&played[k], &expected[k], sizeof(float)) != 0)
                QFAIL(qPrintable(QStringLiteral("frame %1 side %2: %3 played, %4 expected")
                                     .arg(k / 2).arg(k % 2).arg(played[k], 0, 'g', 9).arg(expected[k], 0, 'g', 9)));
        }
        double energy = 0;
        for (float v : played)
            energy += double(v) * v;
        // Two silent mixes would also match; this makes sure there was sound to compare.
        QVERIFY(energy > 1.0);
    }

    // While the GUI thread edits the document through all it offers, the
    // output thread mixes on without once taking the model lock, and
    // without allocating or freeing.
    void theOutputPathNeverTakesTheLockWhileTheDocumentIsEdited()
    {
        TrackModel m;
        fill(m);
        AudioEngine e;
        e.setTrackModel(&m);
        for (int t = 0; t < 3; ++t) {
            for (MasterEffect* fx : m.trackFxChain(t)->effects())
                fx->setEnabled(fx != m.trackFxChain(t)->deNoiser);
            // Each track is keyed by the next one round (0 by 1, 1 by 2, 2 by 0), so no track keys
            // itself and each chain needs a second track read.
            m.trackFxChain(t)->autoDuck->setControlTrack((t + 1) % 3);
        }
        e.autoDuck()->setEnabled(true);
        e.autoDuck()->setControlTrack(0);
        e.autoDuck()->setTargetTrack(2);
        e.setPlaybackRate(1.3f);
        e.setLoopRegion(0.0, 0.5); // inside every track, so the end never stops it
        e.play();
        // Taken before the output thread starts, so the warm-up blocks are held to the lock rule
        // too, though not to the heap rule.
        const quint64 before = ModelMutex::audioThreadAcquisitions();
        std::atomic<bool> run{true};
        std::atomic<int> blocks{0};
        // Starts at -1 so that a count which was never stored cannot pass for zero.
        std::atomic<int> heapCalls{-1};
        std::thread output([&] {
            std::vector<float> out(2 * kBlock);
            for (int i = 0; i < 4; ++i)
                e.playbackMix(out.data(), kBlock); // grows the scratch buffers
            const long at = countedAllocations() + countedFrees();
            {
                CountAllocations counting;
                while (run) {
                    e.playbackMix(out.data(), kBlock);
                    ++blocks;
                }
            }
            // Stored once the counting scope has closed, as the difference from the start; the
            // join below makes it ready for the check.
            heapCalls = int(countedAllocations() + countedFrees() - at);
        });
        for (int round = 0; round < 3; ++round) {
            m.updateGain(1, 0.5f);
            m.bakeGainIntoSamples(1);
            m.setClipFades(0, 0, 0.02, 0.03);
            m.addEnvelopeNode(2, 0, 0.1, 0.4f);
            m.splitClipsAt(0, 0.2);
            m.mergeAllClips(0);
            m.deleteRegion(2, 0.3, 0.4);
            m.moveTrack(0, 1);
            // Puts the order back, so each round edits the same tracks and the duck indices keep
            // their meaning.
            m.moveTrack(1, 0);
            const int s = m.addSourceToTrack(1, stereoTone(kRate / 2, 500.0, 600.0, 0.2f), kRate, 2);
            m.addClipRaw(1, s, kRate, 0, kRate / 2);
            m.addTrack(QStringLiteral("extra"));
            // Three tracks stand before the one just added, so index 3 is that one and the round
            // ends with three tracks again.
            m.removeTrack(3);
            QCoreApplication::processEvents();
            const int seen = blocks.load();
            // Waits until more than four further blocks are mixed after the edits, so each round's
            // changes meet a running output rather than being finished before it gets a turn.
            QTRY_VERIFY(blocks.load() > seen + 4);
        }
        run = false;
        output.join();
        // It mixed all along, not a stopped engine's silence.
        QCOMPARE(e.state(), AudioEngine::Playing);
        e.stop();
        QCOMPARE(ModelMutex::audioThreadAcquisitions(), before);
        QCOMPARE(heapCalls.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPlaybackIdentity)
#include "tst_playbackidentity.moc"
