// Long episodes at the sizes users reach: eight stereo tracks of 11 and of 45
// minutes with 2,000 clips in all and a four-stage chain on every track,
// saved as project archives in the temporary folder (some 10 GB of disk while
// it runs, removed at the end). Every figure is a ratio of two runs made
// here, one line each; the growth per 4x length is printed beside it.
//   build/bench/scale [figure...]     all figures, or only those named
// RV_BENCH_SCALE=0.1 shortens every document to that fraction, for a trial
// of the bench itself (the figures' names then overstate the sizes);
// RV_BENCH_KEEP=1 leaves the documents in the temporary folder.
//
//   export_rss_growth_mb_8x45min    peak resident memory of the first WAV
//                                   export after the open, above what the
//                                   open document holds (goal <= 256)
//   export_rss_growth_45_vs_11min   that growth at 45 min / at 11 min
//                                   (goal <= 1.2: flat)
//   export_wav_first_vs_cp_sync     the first 16-bit WAV export after the
//                                   open / cp + sync of the file it wrote
//                                   (goal <= 2.0)
//   export_mp3_vs_ffmpeg            our MP3 export / ffmpeg encoding our
//                                   WAV mix with the same settings
//                                   (goal <= 1.1)
//   export_wav_first_vs_cp_sync_without_chains
//                                   the same with every track's chain off:
//                                   what the export itself costs beside
//                                   the effects
//   export_lufs_stored_vs_twice     a normalised 16-bit WAV export of
//                                   8 x 11 min, its measured pass stored in
//                                   the temporary folder / the same with the
//                                   mix rendered a second time instead (what
//                                   a temporary folder in memory gets)
//   open_vs_cp_8x45min              ProjectIO::open of 8 x 45 min / cp of the
//                                   archive into the same temporary folder
//                                   (goal <= 1.3)
//   open_growth_45_vs_11min         the open of 8 x 45 min / of 8 x 11 min
//                                   (goal <= 4.5: linear)
//   open_in_window_vs_bare_process  the open of the command-line project in
//                                   the running program / the same open in a
//                                   bare process (goal <= 1.2; X display)
//   open_max_frame_gap_ms_8x45min   the longest time between two frames of
//                                   the window during that open (goal <= 100)
//   open_over_open_max_frame_gap_ms_8x45min
//                                   the same for an open over the document
//                                   the window shows
//   save_max_frame_gap_ms_8x45min   the same while that document is saved
//   edit_undo_redo_worst_ms_8x3h_2000_clips
//                                   the slowest of 100 random edits, undos
//                                   and redos on 8 x 3 h, silent mapped
//                                   sources (goal < 20)
//   gui_max_stall_ms_save_8x45min   the longest the GUI thread's event loop
//                                   went without turning during a save
//                                   right after a crash-recovery backup of
//                                   every source, in the running program
//                                   (goal <= 100; X display)
//   gui_max_frame_gap_ms_backup_8x45min
//                                   the longest time between two frames of
//                                   the window during that backup (goal
//                                   <= 100)
//   gui_max_frame_gap_ms_export_in_window_45min
//                                   the same during an MP3 export at
//                                   -16 LUFS started from the window while
//                                   the document plays (goal <= 100)
//   export_in_window_vs_bare_process
//                                   that export's time / the same export
//                                   in a bare process (goal <= 1.1)
//
// The open and edit figures are in scale_open.cpp; the window's need an X
// display: bash scripts/with-services.sh build/bench/scale
//
// Each document is opened in a process of its own (this program, started
// with --export-child), so what it measures of memory is that process's.
// Other figures join as a function each, on the same documents.
#include "AudioEngine.h"
#include "AudioMipmap.h"
#include "ChapterModel.h"
#include "ExportManager.h"
#include "JobRunner.h"
#include "MmapAudioBuffer.h"
#include "ProjectIO.h"
#include "Startup.h"
#include "WindowFrameTimes.h"
#include "bench_window.h"
#include "TrackFxChain.h"
#include "TrackModel.h"
#include "bench_temp.h"
#include "scale_open.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kTracks = 8;
constexpr int kClips = 2000;
const double kScale = qEnvironmentVariableIsSet("RV_BENCH_SCALE") ? qEnvironmentVariable("RV_BENCH_SCALE").toDouble() : 1.0;
const double kShortMinutes = 11.0 * kScale;
const double kLongMinutes = 45.0 * kScale;

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// A line of /proc/self/status in KiB: VmRSS (resident now) or VmHWM (the
// peak). The peak of getrusage would not do in a child: it starts from the
// peak of the parent it was forked from.
qint64 statusKb(const char* key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Starts VmHWM afresh from what is resident now.
void resetPeak()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// ---------------------------------------------------------------- documents

// A generated episode saved as a project archive.
struct Document
{
    QString archive;
    int tracks = 0;
    double minutes = 0;
    int clips = 0;
};

// Speech-like stereo: a voice of drifting pitch over a noise floor, in
// phrases of two to four seconds with pauses; never digital silence, which
// real recordings never are either.
void fillVoice(float* out, qint64 frames, quint32 seed)
{
    std::vector<float> table(4096);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = float(std::sin(2 * M_PI * double(i) / double(table.size())));
    quint32 x = seed | 1;
    auto noise = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return float(qint32(x)) * (1.0f / 2147483648.0f);
    };
    double phase = 0;
    float lp = 0, env = 0;
    qint64 phraseEnd = 0;
    bool speaking = false;
    for (qint64 f = 0; f < frames; ++f) {
        if (f >= phraseEnd) {
            speaking = !speaking;
            const float u = noise() * 0.5f + 0.5f;
            phraseEnd = f + qint64((speaking ? 2.0f + 2.0f * u : 0.4f + 0.6f * u) * kRate);
        }
        env += ((speaking ? 1.0f : 0.0f) - env) * 0.0005f;
        const double f0 = 110.0 + 30.0 * table[size_t(f / 512) % table.size()] + 20.0 * (seed % 5);
        phase += f0 / kRate;
        phase -= std::floor(phase);
        const size_t p = size_t(phase * 4096.0) & 4095;
        const float voiced = 0.5f * table[p] + 0.25f * table[(2 * p) & 4095] + 0.12f * table[(3 * p) & 4095];
        lp += (noise() - lp) * 0.3f;
        const float floor = 0.001f * noise();
        const float v = 0.35f * env * (voiced + 0.2f * lp) + floor;
        out[2 * f] = v;
        out[2 * f + 1] = 0.9f * v + 0.0005f * noise();
    }
}

// The chain every track gets: high-pass, compressor, equaliser, limiter.
void podcastChain(TrackFxChain* c)
{
    c->highPassFilter->setCutoffHz(80.0f);
    c->compressor->setThresholdDb(-20.0f);
    c->compressor->setRatio(3.0f);
    c->equalizer->setMidGainDb(2.0f);
    for (MasterEffect* e : {static_cast<MasterEffect*>(c->highPassFilter), static_cast<MasterEffect*>(c->compressor),
                            static_cast<MasterEffect*>(c->equalizer), static_cast<MasterEffect*>(c->limiter)})
        e->setEnabled(true);
}

// Builds the episode (sources in mapped files of the temporary folder,
// filled side by side) and saves it as folder/name; removed from memory and
// disk again before returning, so only the archive stays.
bool generate(const QString& folder, const QString& name, Document& doc)
{
    const qint64 frames = qint64(doc.minutes * 60.0 * kRate);
    std::vector<std::shared_ptr<MmapAudioBuffer>> sources(size_t(doc.tracks));
    for (auto& s : sources) {
        s = std::make_shared<MmapAudioBuffer>();
        if (!s->create(frames * 2))
            return false;
    }
    std::vector<std::thread> fill;
    for (int t = 0; t < doc.tracks; ++t)
        fill.emplace_back([&, t] { fillVoice(sources[size_t(t)]->data(), frames, quint32(0x9E3779B9u * (t + 1))); });
    for (std::thread& t : fill)
        t.join();

    TrackModel model;
    const int perTrack = doc.clips / doc.tracks;
    const qint64 slot = frames / perTrack;
    for (int t = 0; t < doc.tracks; ++t) {
        model.addTrack(QStringLiteral("Voz %1").arg(t + 1));
        if (model.addMappedSourceToTrack(t, sources[size_t(t)], kRate, 2) != 0)
            return false;
        // Clips with a small gap between them and short fades, each track
        // cut at its own places.
        const qint64 shift = qint64(t) * kRate / 7;
        for (int c = 0; c < perTrack; ++c) {
            const qint64 start = c * slot + (c > 0 ? shift : 0);
            const qint64 length = std::min(slot - kRate / 10, frames - start);
            model.addClipRaw(t, 0, start, start, length, kRate / 20, kRate / 20);
        }
        model.updatePan(t, -0.7f + 1.4f * float(t) / float(std::max(1, doc.tracks - 1)));
        podcastChain(model.trackFxChain(t));
    }
    for (int t = 0; t < doc.tracks; ++t)
        model.clipMipmap(t, 0)->waitForBuilds();
    sources.clear();
    ProjectIO io;
    io.setTrackModel(&model);
    doc.archive = folder + '/' + name;
    if (!io.save(doc.archive)) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(io.lastError()));
        return false;
    }
    return true;
}

// The documents of a run, each generated when first asked for.
class Documents
{
public:
    explicit Documents(const QString& folder) : m_folder(folder) {}

    const Document* get(int tracks, double minutes, int clips)
    {
        const QString name = QStringLiteral("scale-%1x%2min-%3clips.morvproj").arg(tracks).arg(minutes).arg(clips);
        if (!m_docs.contains(name)) {
            Document d{QString(), tracks, minutes, clips};
            QElapsedTimer t;
            t.start();
            std::fprintf(stderr, "generating %s ...\n", qPrintable(name));
            if (!generate(m_folder, name, d))
                return nullptr;
            std::fprintf(stderr, "  %.0f s, %.1f GB\n", seconds(t), double(QFileInfo(d.archive).size()) / 1e9);
            m_docs.insert(name, d);
        }
        return &m_docs[name];
    }

private:
    QString m_folder;
    QMap<QString, Document> m_docs;
};

// ------------------------------------------------------------------ exports

// What one child measured on a document it opened.
struct ExportRun
{
    bool ok = false;
    double openMb = 0;    // resident after the open, pyramids built
    double peakMb = 0;    // peak over the first export
    double anonMb = 0;    // growth of the anonymous memory over it, sampled
    double wavSeconds = 0; // the first export after the open: 16-bit WAV
    double mp3Seconds = 0;
    QString wav16;     // what the first export wrote
    QString wavFloat;  // the same mix as 32-bit float samples
    // The larger of the two measures of what the export adds.
    double growthMb() const { return std::max(peakMb - openMb, anonMb); }
};

// Two normalised exports, the second with the temporary folder in memory,
// where the exporter does not store the measured pass.
int lufsPasses(ExportManager& ex, const QString& folder)
{
    const QVariantMap opts{{"format", "wav"}, {"bitDepth", 16}, {"normalizeLUFS", -16.0}};
    QElapsedTimer t;
    t.start();
    if (!ex.exportWithOptions(folder + "/stored.wav", opts))
        return 3;
    std::printf("stored_s %.3f\n", seconds(t));
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", "/dev/shm");
    t.restart();
    const bool ok = ex.exportWithOptions(folder + "/twice.wav", opts);
    std::printf("twice_s %.3f\n", seconds(t));
    qputenv("TMPDIR", tmp);
    if (!ok)
        return 3;
    QFile a(folder + "/stored.wav"), b(folder + "/twice.wav");
    bool same = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.size() == b.size();
    while (same && !a.atEnd())
        same = a.read(1 << 20) == b.read(1 << 20);
    std::printf("same %d\n", same ? 1 : 0);
    return 0;
}

// The child: opens the archive, exports it into folder and prints what it
// measured, one "key value" a line. "first": the first export after the
// open (16-bit WAV), then 32-bit WAV and MP3; "dry": the first export with
// the tracks' chains off; "lufs": a normalised export with the measured
// pass stored, then with the mix rendered twice.
int exportChild(const QString& archive, const QString& folder, const QString& what)
{
    TrackModel model;
    AudioEngine engine;
    ChapterModel chapters;
    engine.setTrackModel(&model);
    ProjectIO io;
    io.setTrackModel(&model);
    io.setChapterModel(&chapters);
    if (!io.open(archive)) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(io.lastError()));
        return 2;
    }
    // The master effects live only while the program runs.
    engine.limiter()->setEnabled(true);
    for (int t = 0; t < model.count(); ++t)
        if (auto m = model.clipMipmap(t, 0))
            m->waitForBuilds();
    ExportManager ex;
    ex.setTrackModel(&model);
    ex.setAudioEngine(&engine);
    ex.setChapterModel(&chapters);

    if (what == QLatin1String("lufs"))
        return lufsPasses(ex, folder);
    if (what == QLatin1String("mp3lufs")) {
        // What the window's export figure compares against.
        QElapsedTimer t;
        t.start();
        if (!ex.exportWithOptions(folder + "/bare.mp3", {{"format", "mp3"}, {"normalizeLUFS", -16.0}}))
            return 3;
        std::printf("mp3lufs_s %.3f\n", seconds(t));
        QFile::remove(folder + "/bare.mp3");
        return 0;
    }
    if (what == QLatin1String("dry")) {
        for (int t = 0; t < model.count(); ++t) {
            TrackFxChain* c = model.trackFxChain(t);
            for (MasterEffect* e : {static_cast<MasterEffect*>(c->highPassFilter),
                                    static_cast<MasterEffect*>(c->compressor),
                                    static_cast<MasterEffect*>(c->equalizer), static_cast<MasterEffect*>(c->limiter)})
                e->setEnabled(false);
        }
    }

    std::printf("open_kb %lld\n", static_cast<long long>(statusKb("VmRSS:")));
    // The kernel's peak counts the open document's mapped pages, which the
    // page cache may take back during the export; the anonymous memory,
    // sampled, is what the export itself adds.
    const qint64 anonOpen = statusKb("RssAnon:");
    std::atomic<qint64> anonPeak{anonOpen};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling.load()) {
            anonPeak = std::max(anonPeak.load(), statusKb("RssAnon:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    resetPeak();
    QElapsedTimer t;
    t.start();
    const bool exported = ex.exportWithOptions(folder + "/episode16.wav", {{"format", "wav"}, {"bitDepth", 16}});
    const double wav = seconds(t);
    sampling = false;
    sampler.join();
    if (!exported) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(ex.lastError()));
        return 3;
    }
    std::printf("peak_kb %lld\nanon_growth_kb %lld\nwav_s %.3f\n", static_cast<long long>(statusKb("VmHWM:")),
                static_cast<long long>(anonPeak.load() - anonOpen), wav);
    std::fflush(stdout);
    if (what == QLatin1String("dry"))
        return 0;

    if (!ex.exportWithOptions(folder + "/episode32.wav", {{"format", "wav"}, {"bitDepth", 32}}))
        return 3;
    t.restart();
    if (!ex.exportWithOptions(folder + "/episode.mp3", {{"format", "mp3"}})) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(ex.lastError()));
        return 3;
    }
    std::printf("mp3_s %.3f\n", seconds(t));
    return 0;
}

// Runs this program as a child with args and reads its "key value" lines;
// empty when it failed.
QMap<QByteArray, double> runChild(const QStringList& args)
{
    QMap<QByteArray, double> v;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_LOGGING_RULES", "*.debug=false");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "the child failed (%d)\n", child.exitCode());
        return v;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> kv = line.trimmed().split(' ');
        if (kv.size() == 2)
            v.insert(kv[0], kv[1].toDouble());
    }
    return v;
}

// The exports of each document, each made once in a child of its own.
class ExportRuns
{
public:
    ExportRuns(Documents& docs, const QString& folder) : m_docs(docs), m_folder(folder) {}

    const ExportRun& get(double minutes)
    {
        if (!m_runs.contains(minutes))
            m_runs.insert(minutes, run(minutes));
        return m_runs[minutes];
    }

private:
    ExportRun run(double minutes)
    {
        ExportRun r;
        const Document* doc = m_docs.get(kTracks, minutes, kClips);
        if (!doc)
            return r;
        const QString out = m_folder + QStringLiteral("/exports-%1min").arg(minutes);
        QDir().mkpath(out);
        std::fprintf(stderr, "exporting %d x %g min ...\n", doc->tracks, doc->minutes);
        const QMap<QByteArray, double> v = runChild({"--export-child", doc->archive, out, "first"});
        r.openMb = v.value("open_kb") / 1024.0;
        r.peakMb = v.value("peak_kb") / 1024.0;
        r.anonMb = v.value("anon_growth_kb") / 1024.0;
        r.wavSeconds = v.value("wav_s");
        r.mp3Seconds = v.value("mp3_s");
        r.wav16 = out + "/episode16.wav";
        r.wavFloat = out + "/episode32.wav";
        r.ok = v.size() == 5;
        return r;
    }

    Documents& m_docs;
    QString m_folder;
    QMap<double, ExportRun> m_runs;
};

// cp of the file to a new one beside it, then sync: what writing those
// bytes costs without us.
double cpSync(const QString& file)
{
    const QString copy = file + ".copy";
    ::sync();
    QElapsedTimer t;
    t.start();
    const bool ok = QProcess::execute("cp", {file, copy}) == 0 && QProcess::execute("sync", {}) == 0;
    const double s = seconds(t);
    QFile::remove(copy);
    return ok ? s : -1;
}

// ffmpeg alone encoding the WAV mix with the MP3 export's settings.
double ffmpegMp3(const QString& wav)
{
    const QString out = wav + ".ref.mp3";
    QElapsedTimer t;
    t.start();
    const int rc = QProcess::execute("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", wav, "-c:a",
                                                "libmp3lame", "-b:a", "192k", "-id3v2_version", "3", "-write_id3v1",
                                                "1", out});
    const double s = seconds(t);
    QFile::remove(out);
    return rc == 0 ? s : -1;
}

// ------------------------------------------------------------------ figures

struct Context
{
    Documents& docs;
    ExportRuns& exports;
    QString folder; // the run's temporary folder
};

bool exportRssGrowth8x45(Context& c)
{
    const ExportRun& l = c.exports.get(kLongMinutes);
    const ExportRun& s = c.exports.get(kShortMinutes);
    if (!l.ok || !s.ok)
        return false;
    std::printf("export_rss_growth_mb_8x45min: %.0f MB (peak %.0f MB over %.0f MB after the open, anonymous memory "
                "%.0f MB more; 8 x 11 min: %.0f MB)\n",
                l.growthMb(), l.peakMb, l.openMb, l.anonMb, s.growthMb());
    return true;
}

bool exportRssGrowth45vs11(Context& c)
{
    const ExportRun& l = c.exports.get(kLongMinutes);
    const ExportRun& s = c.exports.get(kShortMinutes);
    if (!l.ok || !s.ok || s.growthMb() <= 0)
        return false;
    std::printf("export_rss_growth_45_vs_11min: %.2f x (%.0f MB / %.0f MB)\n", l.growthMb() / s.growthMb(),
                l.growthMb(), s.growthMb());
    return true;
}

bool exportWavFirstVsCpSync(Context& c)
{
    const ExportRun& l = c.exports.get(kLongMinutes);
    const ExportRun& s = c.exports.get(kShortMinutes);
    if (!l.ok || !s.ok)
        return false;
    const double refLong = cpSync(l.wav16);
    const double refShort = cpSync(s.wav16);
    if (refLong <= 0 || refShort <= 0)
        return false;
    std::printf("export_wav_first_vs_cp_sync: %.2f x (export %.2f s, cp + sync %.2f s; 8 x 11 min: %.2f x; the "
                "export grows x%.1f per 4x length)\n",
                l.wavSeconds / refLong, l.wavSeconds, refLong, s.wavSeconds / refShort,
                l.wavSeconds / s.wavSeconds * (kShortMinutes * 4 / kLongMinutes));
    return true;
}

bool exportMp3VsFfmpeg(Context& c)
{
    const ExportRun& l = c.exports.get(kLongMinutes);
    const ExportRun& s = c.exports.get(kShortMinutes);
    if (!l.ok || !s.ok)
        return false;
    const double refLong = ffmpegMp3(l.wavFloat);
    const double refShort = ffmpegMp3(s.wavFloat);
    if (refLong <= 0 || refShort <= 0)
        return false;
    std::printf("export_mp3_vs_ffmpeg: %.3f x (ours %.1f s, ffmpeg %.1f s; 8 x 11 min: %.3f x)\n",
                l.mp3Seconds / refLong, l.mp3Seconds, refLong, s.mp3Seconds / refShort);
    return true;
}

bool exportWavFirstVsCpSyncWithoutChains(Context& c)
{
    const Document* doc = c.docs.get(kTracks, kLongMinutes, kClips);
    if (!doc)
        return false;
    const QString out = QFileInfo(doc->archive).absolutePath() + "/dry";
    QDir().mkpath(out);
    const QMap<QByteArray, double> v = runChild({"--export-child", doc->archive, out, "dry"});
    const double ref = v.isEmpty() ? -1 : cpSync(out + "/episode16.wav");
    QDir(out).removeRecursively();
    if (ref <= 0)
        return false;
    std::printf("export_wav_first_vs_cp_sync_without_chains: %.2f x (export %.2f s, cp + sync %.2f s)\n",
                v.value("wav_s") / ref, v.value("wav_s"), ref);
    return true;
}

bool exportLufsStoredVsTwice(Context& c)
{
    const Document* doc = c.docs.get(kTracks, kShortMinutes, kClips);
    if (!doc)
        return false;
    const QString out = QFileInfo(doc->archive).absolutePath() + "/lufs";
    QDir().mkpath(out);
    const QMap<QByteArray, double> v = runChild({"--export-child", doc->archive, out, "lufs"});
    QDir(out).removeRecursively();
    if (v.size() != 3 || v.value("twice_s") <= 0)
        return false;
    std::printf("export_lufs_stored_vs_twice: %.2f x (stored %.2f s, rendered twice %.2f s; the files %s)\n",
                v.value("stored_s") / v.value("twice_s"), v.value("stored_s"), v.value("twice_s"),
                v.value("same") == 1.0 ? "are identical" : "DIFFER");
    return true;
}

struct Figure
{
    const char* name;
    std::function<bool(Context&)> run;
};

// ---------------------------------------------------------- file work

constexpr char kFileWorkChild[] = "RV_SCALE_FILEWORK_CHILD";

// With RV_SCALE_FILEWORK_TRACE set: a thread that, whenever the GUI thread's
// loop has not turned for 40 ms, writes that thread's kernel stack and system
// call (and the render thread's) to standard error, every 20 ms of the stall:
// where the window waits, measured rather than guessed.
class StallTracer
{
public:
    StallTracer(const std::atomic<qint64>* lastBeatNs, const std::atomic<qint64>* lastFrameNs, const QElapsedTimer* clock)
        : m_last(lastBeatNs), m_frame(lastFrameNs), m_clock(clock), m_gui(::gettid())
    {
        m_thread = std::thread([this] { loop(); });
    }
    ~StallTracer()
    {
        m_stop = true;
        m_thread.join();
        std::fwrite(m_log.constData(), 1, size_t(m_log.size()), stderr);
    }

private:
    // Kept in memory until the end: a write to a file of the disk the work
    // writes to would hold this thread as it holds any other.
    template<class... Args>
    void note(const char* format, Args... args)
    {
        char line[8192];
        const int n = std::snprintf(line, sizeof line, format, args...);
        if (n > 0)
            m_log.append(line, std::min<qsizetype>(n, qsizetype(sizeof line) - 1));
    }
    QByteArray m_log;
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void dump(pid_t tid, const char* who, qint64 stalledMs)
    {
        const QString base = QStringLiteral("/proc/self/task/%1/").arg(tid);
        const QByteArray stat = read(base + "stat");
        note("STALL %lld ms %s state %s syscall %s\n%s", static_cast<long long>(stalledMs), who,
                     stat.mid(stat.lastIndexOf(")") + 2, 1).constData(), read(base + "syscall").trimmed().constData(),
                     read(base + "stack").constData());
    }
    // The X server this window draws through: a frame waits for it too.
    static pid_t xServer()
    {
        const QByteArray display = qgetenv("DISPLAY");
        for (const QString& p : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!p.at(0).isDigit() || !read("/proc/" + p + "/comm").startsWith("Xvfb"))
                continue;
            const QList<QByteArray> args = read("/proc/" + p + "/cmdline").split('\0');
            if (args.size() > 1 && args[1] == display)
                return pid_t(p.toInt());
        }
        return 0;
    }
    void loop()
    {
        pid_t render = 0;
        const pid_t x = xServer();
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (render == 0)
                for (const QString& t : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                    if (read("/proc/self/task/" + t + "/comm").startsWith("QSGRenderThread"))
                        render = pid_t(t.toInt());
            const qint64 last = m_last->load();
            const qint64 stalled = (m_clock->nsecsElapsed() - last) / 1'000'000;
            const qint64 frame = m_frame->load();
            const qint64 frameless = (m_clock->nsecsElapsed() - frame) / 1'000'000;
            if (last > 0 && frame > 0 && frameless >= 250 && m_frameStacks < 3 && m_stacks < 4
                && qEnvironmentVariableIsSet("RV_SCALE_FILEWORK_GDB")) {
                ++m_frameStacks;
                ++m_stacks;
                note("NOFRAME %lld ms\n", static_cast<long long>(frameless));
                const QByteArray cmd = "gdb -p " + QByteArray::number(::getpid())
                                       + " -batch -ex 'thread apply all bt 14' 1>&2 2>/dev/null";
                if (std::system(cmd.constData()) != 0)
                    note("gdb failed\n");
            }
            if (last > 0 && stalled >= 40) {
                dump(m_gui, "gui", stalled);
                if (render)
                    dump(render, "render", stalled);
            }
            if (last > 0 && frame > 0 && frameless >= 100) {
                // Every thread of ours that waits in the kernel on anything
                // but a futex or a poll: what a frame can be held by.
                for (const QString& t : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                    const QString base = "/proc/self/task/" + t + "/";
                    const QByteArray stat = read(base + "stat");
                    const QByteArray state = stat.mid(stat.lastIndexOf(")") + 2, 1);
                    const QByteArray stack = read(base + "stack");
                    if (state == "D" || (state == "S" && !stack.contains("futex") && !stack.contains("poll")
                                         && !stack.contains("nanosleep") && !stack.contains("epoll")
                                         && !stack.contains("select")))
                        note("WAITING %lld ms %s %s\n%s", static_cast<long long>(frameless),
                                     read(base + "comm").trimmed().constData(), state.constData(), stack.constData());
                }
            }
            if (last > 0 && frame > 0 && frameless >= 100 && x > 0) {
                const QString base = QStringLiteral("/proc/%1/").arg(x);
                const QByteArray stat = read(base + "stat");
                note("NOFRAME %lld ms xserver state %s syscall %s\n%s",
                             static_cast<long long>(frameless), stat.mid(stat.lastIndexOf(")") + 2, 1).constData(),
                             read(base + "syscall").trimmed().constData(), read(base + "stack").constData());
                // Every thread's user stack, a few times, where gdb is there.
                if (stalled >= 150 && m_stacks < 4 && qEnvironmentVariableIsSet("RV_SCALE_FILEWORK_GDB")) {
                    ++m_stacks;
                    const QByteArray cmd = "gdb -p " + QByteArray::number(::getpid())
                                           + " -batch -ex 'thread apply all bt 14' 1>&2 2>/dev/null";
                    if (std::system(cmd.constData()) != 0)
                        note("gdb failed\n");
                }
            }
        }
    }
    const std::atomic<qint64>* m_last;
    const std::atomic<qint64>* m_frame;
    const QElapsedTimer* m_clock;
    int m_frameStacks = 0;
    pid_t m_gui;
    int m_stacks = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The child in the running program: once the project on its command line is
// open with every overview built, one step of file work on it (a backup and
// then a save, a backup, or an MP3 export at -16 LUFS while it plays), with
// a frame asked for every 16 ms as an animation would. Prints the longest
// time the event loop did not turn (a 1-ms timer), the longest time between
// two frames, both from the step's start to the first frame after its end,
// and the step's time.
// CPU seconds the window's own threads (the GUI thread, the render thread,
// the software renderer's) have used so far, and those of every other thread.
std::pair<double, double> cpuSeconds()
{
    double window = 0, rest = 0;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    for (const QString& t : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f("/proc/self/task/" + t + "/stat");
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        const QByteArray name = stat.mid(open + 1, close - open - 1);
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        const double used = (fields[11].toDouble() + fields[12].toDouble()) / tick;
        const bool ofWindow = t.toInt() == ::getpid() || name.startsWith("QSGRenderThread") || name.startsWith("llvmpipe");
        (ofWindow ? window : rest) += used;
    }
    return {window, rest};
}

int fileWorkChild(int argc, char** argv)
{
    const QByteArray step = qgetenv(kFileWorkChild);
    auto times = std::make_shared<WindowFrameTimes>();
    return bench::runWithMainWindow(argc, argv, [step, times](AppServices& s, QQuickWindow* w) {
        times->watch(w);
        auto* tick = new QTimer(w);
        tick->setTimerType(Qt::PreciseTimer);
        QObject::connect(tick, &QTimer::timeout, w, [w] { w->update(); });
        tick->start(16);
        // The loop's turns, as a 1-ms timer sees them.
        struct Loop
        {
            qint64 last = -1;
            qint64 from = -1;
            qint64 longest = 0;
            // The last time, measured or not, the loop stood still for
            // 50 ms or a frame came 100 ms after the one before.
            qint64 lastHitch = 0;
        };
        auto loop = std::make_shared<Loop>();
        static std::atomic<qint64> lastBeat{0};
        static std::atomic<qint64> lastFrame{0};
        QObject::connect(w, &QQuickWindow::frameSwapped, w, [times] { lastFrame = times->now(); }, Qt::DirectConnection);
        static std::unique_ptr<StallTracer> tracer;
        auto* beat = new QTimer(w);
        beat->setTimerType(Qt::PreciseTimer);
        QObject::connect(beat, &QTimer::timeout, w, [times, loop] {
            const qint64 now = times->now();
            lastBeat = loop->from >= 0 ? now : 0;
            if (!tracer && qEnvironmentVariableIsSet("RV_SCALE_FILEWORK_TRACE"))
                tracer = std::make_unique<StallTracer>(&lastBeat, &lastFrame, &times->clock());
            if (loop->from >= 0 && loop->last >= loop->from)
                loop->longest = std::max(loop->longest, now - loop->last);
            const qint64 frame = lastFrame.load();
            if ((loop->last >= 0 && now - loop->last >= 50'000'000) || (frame > 0 && now - frame >= 100'000'000))
                loop->lastHitch = now;
            loop->last = now;
        });
        beat->start(1);
        auto fail = [](const QString& why) {
            bench::say(QStringLiteral("FILEWORK_FAILED %1").arg(why));
            QCoreApplication::exit(2);
        };
        const QString out = QDir::tempPath() + QStringLiteral("/scale-filework-out");
        auto run = [&s, w, step, times, loop, fail, out] {
            if (step == "save") {
                // The backup first, as after a session's edits: what the
                // save then discards is a copy of every source.
                QMetaObject::invokeMethod(s.projectIO, "saveRecoveryBackup", Qt::DirectConnection);
                s.jobRunner->waitForIdle();
                if (!s.projectIO->hasRecoveryProject())
                    return fail(QStringLiteral("the backup wrote no description"));
            }
            bool playing = false;
            if (step == "export") {
                s.audioEngine->play();
                playing = s.audioEngine->state() != AudioEngine::Stopped;
                // A second of playback before the export is asked for.
                QElapsedTimer wait;
                wait.start();
                while (wait.elapsed() < 1000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            times->forgetReturn();
            const std::pair<double, double> cpuBefore = cpuSeconds();
            const qint64 began = times->now();
            loop->from = began;
            loop->last = began;
            loop->longest = 0;
            bool ok = true;
            if (step == "save") {
                ok = s.projectIO->save(out + ".morvproj");
            } else if (step == "backup") {
                QMetaObject::invokeMethod(s.projectIO, "saveRecoveryBackup", Qt::DirectConnection);
                s.jobRunner->waitForIdle();
                ok = s.projectIO->hasRecoveryProject();
            } else {
                ok = s.exportManager->exportWithOptions(out + ".mp3", {{"format", "mp3"}, {"normalizeLUFS", -16.0}});
            }
            const qint64 ended = times->now();
            const std::pair<double, double> cpuAfter = cpuSeconds();
            const double windowCpu = cpuAfter.first - cpuBefore.first, restCpu = cpuAfter.second - cpuBefore.second;
            if (!ok)
                return fail(QStringLiteral("the step %1 failed").arg(QString::fromLatin1(step)));
            times->noteReturnQueued(w);
            auto* after = new QTimer(w);
            QObject::connect(after, &QTimer::timeout, w, [&s, times, loop, began, ended, after, playing, out, windowCpu,
                                                          restCpu] {
                const WindowFrameTimes::Snapshot f = times->snapshot();
                if (f.firstAfter < 0)
                    return;
                after->stop();
                const qint64 stall = loop->longest;
                loop->from = -1;
                lastBeat = 0;
                const WindowFrameTimes::Gap gap = WindowFrameTimes::longestGap(f, WindowFrameTimes::lastFrameBy(f, began));
                s.audioEngine->stop();
                if (qEnvironmentVariableIsSet("RV_SCALE_FILEWORK_TRACE"))
                    std::fprintf(stderr, "GAP from %.0f ms to %.0f ms after the step began; it ended at %.0f ms\n",
                                 double(gap.at - began) / 1e6,
                                 double(gap.at - began + gap.length) / 1e6,
                                 double(ended - began) / 1e6);
                if (qEnvironmentVariableIsSet("RV_SCALE_FILEWORK_TRACE")) {
                    QStringList near;
                    for (qint64 t : f.frames)
                        if (t > began - 4'000'000'000 && t < began + 500'000'000)
                            near << QString::number(double(t - began) / 1e6, 'f', 0);
                    std::fprintf(stderr, "FRAMES near the start (ms): %s; hitch at %.0f\n", qPrintable(near.join(' ')),
                                 double(loop->lastHitch - began) / 1e6);
                }
                bench::say(QStringLiteral("FILEWORK step_s=%1 stall_ms=%2 gap_ms=%3 playing=%4 window_cpu_s=%5 rest_cpu_s=%6")
                               .arg(double(ended - began) / 1e9, 0, 'f', 3)
                               .arg(double(stall) / 1e6, 0, 'f', 1)
                               .arg(double(gap.length) / 1e6, 0, 'f', 1)
                               .arg(int(playing))
                               .arg(windowCpu, 0, 'f', 2)
                               .arg(restCpu, 0, 'f', 2));
                // After what is measured: files of the episode's size.
                QFile::remove(out + ".morvproj");
                QFile::remove(out + ".mp3");
                s.projectIO->discardRecovery();
                MmapAudioBuffer::waitForRemovals(-1);
                tracer.reset();
                QCoreApplication::exit(0);
            });
            after->start(5);
        };
        // Once the open has ended, every overview is built and the window has
        // settled.
        auto* ready = new QTimer(w);
        auto settledSince = std::make_shared<qint64>(-1);
        QObject::connect(ready, &QTimer::timeout, w, [&s, ready, run, times, settledSince, loop] {
            bool shown = s.trackModel->count() > 0 && !s.jobRunner->busy();
            for (int t = 0; shown && t < s.trackModel->count(); ++t) {
                const int clips = int(s.trackModel->clipsOf(t).size());
                for (int c = 0; shown && c < clips; ++c)
                    if (auto m = s.trackModel->clipMipmap(t, c); m && !m->isReady())
                        shown = false;
            }
            if (!shown) {
                *settledSince = -1;
                return;
            }
            if (*settledSince < 0)
                *settledSince = times->now();
            // The scene makes the lanes' clips for a while after the open:
            // two seconds of frames without a hitch say it is done.
            if (times->now() - std::max(*settledSince, loop->lastHitch) < 2'000'000'000)
                return;
            ready->stop();
            run();
        });
        ready->start(50);
        QTimer::singleShot(900000, s.app, [] { QCoreApplication::exit(3); });
    });
}

struct FileWorkRun
{
    bool ok = false;
    double seconds = 0;
    double stallMs = 0;
    double gapMs = 0;
    bool playing = false;
    double windowCpu = 0; // CPU seconds of the window's threads during the step
    double restCpu = 0;   // and of the others (the work itself)
};

// One run of the child on the archive; not ok when it failed.
FileWorkRun fileWorkInWindow(const QString& archive, const QString& folder, const char* step)
{
    FileWorkRun r;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "the window figures need an X display: bash scripts/with-services.sh build/bench/scale\n");
        return r;
    }
    const QString home = folder + "/filework-home";
    QDir(home).removeRecursively();
    QDir().mkpath(home + "/config/Morv");
    QFile conf(home + "/config/Morv/ReziVarivo.conf");
    if (!conf.open(QIODevice::WriteOnly) || conf.write("[app]\nshowLibraryOnStart=false\n") <= 0)
        return r;
    conf.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kFileWorkChild, step);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    // RV_SCALE_FILEWORK_DATA puts the program's data folder (the recovery
    // folder) elsewhere, e.g. in memory, to tell the disk's share apart.
    env.insert("XDG_DATA_HOME", qEnvironmentVariableIsSet("RV_SCALE_FILEWORK_DATA")
                                    ? qEnvironmentVariable("RV_SCALE_FILEWORK_DATA")
                                    : home + "/data");
    static QTemporaryDir cache(folder + "/filework-cache-XXXXXX");
    env.insert("XDG_CACHE_HOME", cache.path());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_LOGGING_RULES", "*.debug=false");
    QProcess child;
    child.setProcessEnvironment(env);
    if (qEnvironmentVariableIsSet("RV_SCALE_FILEWORK_TRACE"))
        child.setStandardErrorFile(qEnvironmentVariable("RV_SCALE_FILEWORK_TRACE"), QIODevice::Append);
    else
        child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {archive});
    QByteArray out;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable()) {
        child.waitForReadyRead(50);
        out += child.readAllStandardOutput();
        if (out.contains("FILEWORK_FAILED")) {
            std::fprintf(stderr, "%s", out.constData());
            break;
        }
        const qsizetype at = out.indexOf("FILEWORK ");
        if (at >= 0 && out.indexOf('\n', at) > at) {
            QMap<QString, double> v;
            for (const QString& f : QString::fromUtf8(out.mid(at, out.indexOf('\n', at) - at)).split(' ')) {
                const qsizetype eq = f.indexOf('=');
                if (eq > 0)
                    v.insert(f.left(eq), f.mid(eq + 1).toDouble());
            }
            r.seconds = v.value("step_s");
            r.stallMs = v.value("stall_ms");
            r.gapMs = v.value("gap_ms");
            r.playing = v.value("playing") > 0;
            r.windowCpu = v.value("window_cpu_s");
            r.restCpu = v.value("rest_cpu_s");
            r.ok = r.seconds > 0;
            break;
        }
    }
    if (!child.waitForFinished(120000))
        child.kill();
    QDir(home).removeRecursively();
    return r;
}

int fileWorkRounds()
{
    return scaleopen::rounds();
}

// The values of the runs, for the figure's line.
QString runsOf(const QList<double>& v)
{
    QStringList out;
    for (double x : v)
        out << QString::number(x, 'f', 0);
    return out.join(QLatin1Char('/'));
}

double medianOf(const QList<double>& v)
{
    return scaleopen::median(v);
}

bool saveStall8x45(Context& c)
{
    const Document* d = c.docs.get(kTracks, kLongMinutes, kClips);
    if (!d)
        return false;
    QList<double> stalls, gaps, secs;
    for (int r = 0; r < fileWorkRounds(); ++r) {
        const FileWorkRun w = fileWorkInWindow(d->archive, c.folder, "save");
        if (!w.ok)
            return false;
        stalls << w.stallMs;
        gaps << w.gapMs;
        secs << w.seconds;
    }
    std::printf("gui_max_stall_ms_save_8x45min: %.0f ms (runs %s; the save %.2f s right after a backup of every source; "
                "the longest frame gap %.0f ms; medians of %d)\n",
                medianOf(stalls), qPrintable(runsOf(stalls)), medianOf(secs), medianOf(gaps), fileWorkRounds());
    return true;
}

bool backupGap8x45(Context& c)
{
    const Document* d = c.docs.get(kTracks, kLongMinutes, kClips);
    if (!d)
        return false;
    QList<double> stalls, gaps, secs, windowCpu;
    for (int r = 0; r < fileWorkRounds(); ++r) {
        const FileWorkRun w = fileWorkInWindow(d->archive, c.folder, "backup");
        if (!w.ok)
            return false;
        stalls << w.stallMs;
        gaps << w.gapMs;
        secs << w.seconds;
        windowCpu << w.windowCpu;
    }
    std::printf("gui_max_frame_gap_ms_backup_8x45min: %.0f ms (runs %s; the backup %.2f s of every source; the event "
                "loop's longest stall %.0f ms; the window's own threads used %.1f CPU s meanwhile; medians of %d)\n",
                medianOf(gaps), qPrintable(runsOf(gaps)), medianOf(secs), medianOf(stalls), medianOf(windowCpu),
                fileWorkRounds());
    return true;
}

// The window's export and the bare one, measured in pairs.
struct ExportPairs
{
    bool ok = false;
    QList<double> window, bare, gaps, stalls, windowCpu, restCpu;
    bool playing = true;
};

const ExportPairs& exportPairs(Context& c)
{
    static ExportPairs p;
    static bool measured = false;
    if (measured)
        return p;
    measured = true;
    const Document* d = c.docs.get(kTracks, kLongMinutes, kClips);
    if (!d)
        return p;
    const QString out = c.folder + "/exports-bare";
    QDir().mkpath(out);
    for (int r = 0; r < fileWorkRounds(); ++r) {
        const QMap<QByteArray, double> bare = runChild({"--export-child", d->archive, out, "mp3lufs"});
        const FileWorkRun w = fileWorkInWindow(d->archive, c.folder, "export");
        if (!bare.contains("mp3lufs_s") || !w.ok)
            return p;
        p.bare << bare.value("mp3lufs_s");
        p.window << w.seconds;
        p.gaps << w.gapMs;
        p.stalls << w.stallMs;
        p.windowCpu << w.windowCpu;
        p.restCpu << w.restCpu;
        p.playing = p.playing && w.playing;
    }
    p.ok = true;
    return p;
}

bool exportInWindowGap(Context& c)
{
    const ExportPairs& p = exportPairs(c);
    if (!p.ok)
        return false;
    std::printf("gui_max_frame_gap_ms_export_in_window_45min: %.0f ms (runs %s; the MP3 export at -16 LUFS of 8 x 45 min, "
                "%.1f s, %s; the event loop's longest stall %.0f ms; medians of %d)\n",
                medianOf(p.gaps), qPrintable(runsOf(p.gaps)), medianOf(p.window),
                p.playing ? "asked for while the document plays" : "the document not playing (no audio server)",
                medianOf(p.stalls), fileWorkRounds());
    return true;
}

bool exportInWindowVsBare(Context& c)
{
    const ExportPairs& p = exportPairs(c);
    if (!p.ok)
        return false;
    QList<double> ratios;
    for (qsizetype i = 0; i < p.window.size(); ++i)
        ratios << p.window[i] / p.bare[i];
    std::printf("export_in_window_vs_bare_process: %.2f x (window %.1f s, bare %.1f s; the window's own threads used "
                "%.1f CPU s meanwhile, the export's %.1f; medians of %d pairs)\n",
                medianOf(ratios), medianOf(p.window), medianOf(p.bare), medianOf(p.windowCpu), medianOf(p.restCpu),
                fileWorkRounds());
    return true;
}

// The archive of the 8-track, 2,000-clip document of that length.
scaleopen::ArchiveOf archives(Context& c)
{
    return [&c](double minutes) {
        const Document* d = c.docs.get(kTracks, minutes, kClips);
        return d ? d->archive : QString();
    };
}

const std::vector<Figure>& figures()
{
    static const std::vector<Figure> all = {
        {"export_rss_growth_mb_8x45min", exportRssGrowth8x45},
        {"export_rss_growth_45_vs_11min", exportRssGrowth45vs11},
        {"export_wav_first_vs_cp_sync", exportWavFirstVsCpSync},
        {"export_mp3_vs_ffmpeg", exportMp3VsFfmpeg},
        {"export_wav_first_vs_cp_sync_without_chains", exportWavFirstVsCpSyncWithoutChains},
        {"export_lufs_stored_vs_twice", exportLufsStoredVsTwice},
        {"open_vs_cp_8x45min", [](Context& c) { return scaleopen::openVsCp(archives(c), kLongMinutes); }},
        {"open_growth_45_vs_11min",
         [](Context& c) { return scaleopen::openGrowth(archives(c), kLongMinutes, kShortMinutes); }},
        {"open_in_window_vs_bare_process",
         [](Context& c) { return scaleopen::openInWindowVsBare(archives(c), kLongMinutes); }},
        {"open_max_frame_gap_ms_8x45min",
         [](Context& c) { return scaleopen::openMaxFrameGap(archives(c), kLongMinutes); }},
        {"open_over_open_max_frame_gap_ms_8x45min",
         [](Context& c) { return scaleopen::openOverOpenMaxFrameGap(archives(c), kLongMinutes); }},
        {"save_max_frame_gap_ms_8x45min",
         [](Context& c) { return scaleopen::saveMaxFrameGap(archives(c), kLongMinutes); }},
        {"open_over_open_playing_max_frame_gap_ms_8x45min",
         [](Context& c) { return scaleopen::whilePlaying(archives(c), kLongMinutes, scaleopen::WhilePlaying::Open); }},
        {"save_playing_max_frame_gap_ms_8x45min",
         [](Context& c) { return scaleopen::whilePlaying(archives(c), kLongMinutes, scaleopen::WhilePlaying::Save); }},
        {"backup_playing_max_frame_gap_ms_8x45min",
         [](Context& c) { return scaleopen::whilePlaying(archives(c), kLongMinutes, scaleopen::WhilePlaying::Backup); }},
        {"gui_max_frame_gap_ms_during_normalise_45min",
         [](Context& c) {
             return scaleopen::whilePlaying(archives(c), kLongMinutes, scaleopen::WhilePlaying::Normalise);
         }},
        {"edit_undo_redo_worst_ms_8x3h_2000_clips", [](Context&) { return scaleopen::editUndoRedoWorst(kScale); }},
        {"gui_max_stall_ms_save_8x45min", saveStall8x45},
        {"gui_max_frame_gap_ms_backup_8x45min", backupGap8x45},
        {"gui_max_frame_gap_ms_export_in_window_45min", exportInWindowGap},
        {"export_in_window_vs_bare_process", exportInWindowVsBare},
    };
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    // The opens' children start before any application object exists: one of
    // them is the whole program.
    if (const int child = scaleopen::childMain(argc, argv); child >= 0)
        return child;
    if (qEnvironmentVariableIsSet(kFileWorkChild))
        return fileWorkChild(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args[0] == "--export-child")
        return exportChild(args[1], args[2], args[3]);

    // The children inherit the run's folder as their temporary, data and
    // configuration folders.
    bench::TempFolder folder("rezivarivo-scale");
    if (!folder.isValid())
        return 1;
    Documents docs(folder.path());
    ExportRuns exports(docs, folder.path());
    Context c{docs, exports, folder.path()};
    int failed = 0;
    for (const Figure& f : figures()) {
        if (!args.isEmpty() && !args.contains(QLatin1String(f.name)))
            continue;
        if (!f.run(c)) {
            std::printf("%s: failed\n", f.name);
            ++failed;
        }
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
