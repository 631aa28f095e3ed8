// Our import of an hour-long MP3 (until its clip is in the model) against the
// ffmpeg program decoding the same file to a float WAV. The MP3 is made once
// and kept in build/bench-data, as an input of later runs; what a run makes
// (the imported and the decoded hour, some 2.7 GB) is in the run's folder
// under the temporary folder. Run by hand: build/bench/import [runs]
#include "AudioMipmap.h"
#include "TrackModel.h"
#include "bench_temp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool runFfmpeg(const QStringList& args, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    return p.waitForStarted(5000) && p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit
           && p.exitCode() == 0;
}

// An hour of speech-like material: pink noise under a slowly gliding tone,
// stereo 44.1 kHz at 128 kbit/s, like a typical published episode.
QString hourMp3()
{
    const QString folder = QStringLiteral(RV_BENCH_DATA_DIR);
    QDir().mkpath(folder);
    const QString path = folder + "/hour_44k_stereo_128k.mp3";
    if (QFileInfo(path).size() > 0)
        return path;
    std::fprintf(stderr, "making %s (once)\n", qPrintable(path));
    // Encoded in the run's folder, so a stopped run leaves no part of it in
    // the cache; only the finished file is moved there.
    const QString made = QDir::tempPath() + "/hour.mp3";
    const QString part = path + ".part";
    if (!runFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=3600:c=pink:r=44100:a=0.2", "-f", "lavfi", "-i",
                    "aevalsrc=0.3*sin(2*PI*(300+100*sin(2*PI*t/7))*t)|0.3*sin(2*PI*(450+80*sin(2*PI*t/5))*t):s=44100:d=3600",
                    "-filter_complex", "[0][1]amerge=inputs=2,pan=stereo|c0=c0+c1|c1=c0+c2", "-c:a", "libmp3lame",
                    "-b:a", "128k", made},
                   3'600'000)
        || !QFile::copy(made, part) || !QFile::rename(part, path)) {
        QFile::remove(part);
        QFile::remove(made);
        return QString();
    }
    QFile::remove(made);
    return path;
}

double ourImport(const QString& mp3, qint64* frames)
{
    TrackModel model;
    model.addTrack("bench");
    QEventLoop loop;
    QObject::connect(&model, &TrackModel::clipsChanged, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    if (!model.importAudioFile(0, mp3, 0.0))
        return -1;
    loop.exec();
    const double sec = double(t.nsecsElapsed()) / 1e9;
    // The waveform pyramid goes on building in the background; it must not
    // compete with the reference run that follows.
    std::shared_ptr<AudioMipmap> pyramid;
    {
        const TrackReadView track = model.readTrack(0);
        if (track && !track->sources.isEmpty())
            pyramid = track->sources[0].mipmap;
    }
    if (pyramid)
        pyramid->waitForBuilds();
    const QVariantList clips = model.clipsOf(0);
    *frames = clips.isEmpty() ? 0 : clips.first().toMap().value("lengthFrame").toLongLong();
    return sec;
}

double ffmpegDecode(const QString& mp3)
{
    const QString out = QDir::tempPath() + "/hour_decoded.wav";
    QElapsedTimer t;
    t.start();
    const bool ok = runFfmpeg({"-i", mp3, "-f", "wav", "-c:a", "pcm_f32le", out}, 600'000);
    const double sec = double(t.nsecsElapsed()) / 1e9;
    QFile::remove(out);
    return ok ? sec : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    bench::TempFolder folder("rv-bench-import");
    if (!folder.isValid())
        return 1;
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QString mp3 = hourMp3();
    if (mp3.isEmpty()) {
        std::fprintf(stderr, "could not make the test MP3 (is ffmpeg installed?)\n");
        return 1;
    }
    std::vector<double> ratios, ours, theirs;
    for (int r = 0; r < runs; ++r) {
        qint64 frames = 0;
        const double a = ourImport(mp3, &frames);
        const double b = ffmpegDecode(mp3);
        if (a < 0 || b < 0 || frames < 48000LL * 3599) {
            std::fprintf(stderr, "run %d failed (ours %.2f s, %lld frames; ffmpeg %.2f s)\n", r, a, frames, b);
            return 1;
        }
        std::fprintf(stderr, "run %d: ours %.2f s, ffmpeg %.2f s\n", r, a, b);
        ours.push_back(a);
        theirs.push_back(b);
        ratios.push_back(a / b);
    }
    std::printf("import_mp3_seconds: %.2f s\n", median(ours));
    std::printf("ffmpeg_mp3_to_wav_seconds: %.2f s\n", median(theirs));
    std::printf("import_mp3_vs_ffmpeg_ratio: %.2f\n", median(ratios));
    return 0;
}
