// Export benchmark: one hour (RV_BENCH_SECONDS overrides) of four tracks
// with podcast effect chains and a master chain.
//   mixdown_4_tracks_chains_x_realtime  audio seconds mixed per second
//   mixdown_rendered_caches_x_realtime  the same mix a second time (the mix
//                                       renders the tracks from their clips
//                                       and never waits for the model's mix
//                                       caches: the two should agree)
//   export_mp3_vs_ffmpeg_ratio          our MP3 export of the finished mix /
//                                       ffmpeg alone encoding it from a WAV
//   export_wav_vs_disk_write_ratio      a plain write (and sync) of the same
//                                       bytes / our WAV export of the mix
//   denoise_delay_frames                lag of the real-time noise reduction
//                                       of a track chain as the mix runs it
#include "AudioEngine.h"
#include "ExportManager.h"
#include "TrackFxChain.h"
#include "TrackModel.h"
#include "bench_temp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

// Mono speech-like material: voiced bursts with pauses and a little noise.
QList<float> voice(qint64 frames, unsigned seed)
{
    QList<float> s(frames);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    double f0 = 140.0, phase = 0.0;
    for (qint64 i = 0; i < frames; ++i) {
        const double t = double(i) / 48000.0;
        const double gate = std::fmod(t * 1.7 + seed, 3.1) < 2.2 ? 1.0 : 0.02;
        f0 = 120.0 + 40.0 * std::sin(2 * M_PI * 0.3 * t);
        phase += 2 * M_PI * f0 / 48000.0;
        const double v = 0.5 * std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.12 * std::sin(3 * phase)
                         + 0.06 * std::sin(7 * phase);
        s[i] = float(0.3 * gate * v) + noise(rng);
    }
    return s;
}

void voiceChain(TrackFxChain* c)
{
    c->highPassFilter->setCutoffHz(80.0f);
    c->noiseGate->setThresholdDb(-50.0f);
    c->compressor->setThresholdDb(-20.0f);
    c->compressor->setRatio(3.0f);
    c->deEsser->setThresholdDb(-25.0f);
    c->equalizer->setMidGainDb(2.0f);
    for (MasterEffect* e : {static_cast<MasterEffect*>(c->highPassFilter), static_cast<MasterEffect*>(c->noiseGate),
                            static_cast<MasterEffect*>(c->compressor), static_cast<MasterEffect*>(c->deEsser),
                            static_cast<MasterEffect*>(c->equalizer), static_cast<MasterEffect*>(c->limiter)})
        e->setEnabled(true);
}

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The plain write the WAV export is compared with: the bytes in large
// writes, then a sync, as durable as the export's own.
double plainWrite(const QString& path, const QByteArray& bytes)
{
    QElapsedTimer t;
    t.start();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    qint64 at = 0;
    while (fd >= 0 && at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(std::min<qint64>(8 << 20, bytes.size() - at)));
        if (n <= 0)
            break;
        at += n;
    }
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return seconds(t);
}

// The lag that best lines the chain's output up with its input.
int denoiseDelay()
{
    TrackFxChain chain;
    chain.deNoiser->setReduction(1.0f);
    chain.deNoiser->setEnabled(true);
    const qint64 frames = 10 * 48000;
    const QList<float> mono = voice(frames, 7);
    std::vector<float> in(size_t(frames * 2)), out;
    for (qint64 i = 0; i < frames; ++i)
        in[2 * i] = in[2 * i + 1] = mono[i];
    out = in;
    chain.reset();
    for (qint64 o = 0; o < frames; o += 1024)
        chain.process(out.data() + 2 * o, int(std::min<qint64>(1024, frames - o)), 2, 48000);
    int best = 0;
    double bestScore = -1e300;
    for (int lag = 0; lag < 4000; ++lag) {
        double s = 0;
        for (qint64 i = 48000; i < frames - 4000; i += 3)
            s += double(in[2 * i]) * double(out[2 * (i + lag)]);
        if (s > bestScore) {
            bestScore = s;
            best = lag;
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    bench::TempFolder dir("rv-bench-export");
    if (!dir.isValid())
        return 1;
    QCoreApplication app(argc, argv);
    const qint64 secs = qEnvironmentVariableIsSet("RV_BENCH_SECONDS") ? qEnvironmentVariableIntValue("RV_BENCH_SECONDS")
                                                                      : 3600;
    const qint64 frames = secs * 48000;

    QList<float> mix;
    {
        TrackModel model;
        AudioEngine engine;
        engine.setTrackModel(&model);
        ExportManager ex;
        ex.setTrackModel(&model);
        ex.setAudioEngine(&engine);
        // One long take shared by the four tracks, each playing it from its
        // own place: the bench holds one source instead of four.
        const qint64 offsets[4] = {0, 7 * 48000, 13 * 48000, 29 * 48000};
        const QList<float> take = voice(frames + 30 * 48000, 1);
        for (int i = 0; i < 4; ++i) {
            model.addTrack(QStringLiteral("Voz %1").arg(i));
            const int src = model.addSourceToTrack(i, take, 48000, 1);
            model.addClipRaw(i, src, 0, offsets[i], frames);
            model.updatePan(i, -0.45f + 0.3f * float(i));
            voiceChain(model.trackFxChain(i));
        }
        // The last track is a bed under the first voice.
        model.trackFxChain(3)->autoDuck->setControlTrack(0);
        model.trackFxChain(3)->autoDuck->setEnabled(true);
        engine.compressor()->setEnabled(true);
        engine.limiter()->setEnabled(true);

        // Twice: the mix renders the tracks from their clips stretch by
        // stretch, so a second mix costs what the first did.
        int rate = 0, ch = 0;
        double took[2] = {};
        for (double& d : took) {
            mix = QList<float>();
            QElapsedTimer t;
            t.start();
            if (!ex.mixDown(mix, rate, ch)) {
                std::fprintf(stderr, "mixdown failed: %s\n", qPrintable(ex.lastError()));
                return 1;
            }
            d = seconds(t);
        }
        std::printf("mixdown_4_tracks_chains_x_realtime: %.1f x realtime\n", double(secs) / took[0]);
        std::printf("mixdown_rendered_caches_x_realtime: %.1f x realtime\n", double(secs) / took[1]);
        std::fflush(stdout);
    }

    ExportManager ex;
    {
        std::vector<double> ours, plain;
        QByteArray bytes(mix.size() * 3, '\0');
        for (qsizetype i = 0; i < mix.size(); ++i) {
            const auto v = qint32(std::max(std::min(mix[i], 1.0f), -1.0f) * 8388607.0f);
            bytes[3 * i] = char(v & 0xff);
            bytes[3 * i + 1] = char((v >> 8) & 0xff);
            bytes[3 * i + 2] = char((v >> 16) & 0xff);
        }
        for (int run = 0; run < 3; ++run) {
            plain.push_back(plainWrite(dir.filePath("plain.raw"), bytes));
            QFile::remove(dir.filePath("plain.raw"));
            QElapsedTimer t;
            t.start();
            if (!ex.writeWavFile(dir.filePath("ours.wav"), mix, 48000, 2, 24)) {
                std::fprintf(stderr, "wav failed: %s\n", qPrintable(ex.lastError()));
                return 1;
            }
            ours.push_back(seconds(t));
            QFile::remove(dir.filePath("ours.wav"));
        }
        std::printf("export_wav_vs_disk_write_ratio: %.2f (plain %.2f s, ours %.2f s)\n", median(plain) / median(ours),
                    median(plain), median(ours));
        std::fflush(stdout);
    }

    {
        // Alternated and repeated: on a shared machine one run of each says
        // little.
        const QString wav = dir.filePath("mix.wav");
        ex.writeWavFile(wav, mix, 48000, 2, 32);
        std::vector<double> ref, ours;
        for (int run = 0; run < 3; ++run) {
            for (int which = 0; which < 2; ++which) {
                QElapsedTimer t;
                t.start();
                if ((run + which) % 2 == 0) {
                    const int rc = QProcess::execute(
                        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", wav, "-c:a", "libmp3lame", "-b:a",
                                   "192k", "-id3v2_version", "3", "-write_id3v1", "1", dir.filePath("ref.mp3")});
                    if (rc != 0) {
                        std::fprintf(stderr, "ffmpeg failed\n");
                        return 1;
                    }
                    ref.push_back(seconds(t));
                } else {
                    if (!ex.exportViaFfmpeg(dir.filePath("ours.mp3"), mix, 48000, 2, "mp3", {})) {
                        std::fprintf(stderr, "mp3 failed: %s\n", qPrintable(ex.lastError()));
                        return 1;
                    }
                    ours.push_back(seconds(t));
                }
            }
        }
        QFile::remove(wav);
        std::printf("export_mp3_vs_ffmpeg_ratio: %.3f (ffmpeg %.1f s, ours %.1f s)\n", median(ours) / median(ref),
                    median(ref), median(ours));
        std::fflush(stdout);
    }

    std::printf("denoise_delay_frames: %d frames\n", denoiseDelay());
    return 0;
}
