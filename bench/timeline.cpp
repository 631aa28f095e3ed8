// Repaint cost of the timeline: eight lanes of one-hour clips in a window the
// size of the main window's timeline pane, drawn by WaveformItems as the
// lanes place them (clip rectangle at its timeline position in a clipping
// clip area, the waveform inset by 2 pixels, the visible range the lanes
// compute). Needs a display (Xvfb with Mesa is enough).
//
// The basic render loop puts synchronisation and rendering on this thread,
// so a frame's time is everything from the change to the swap; with the
// threaded loop the two halves overlap and a frame costs less.
#include "AudioMipmap.h"
#include "MmapAudioBuffer.h"
#include "TrackModel.h"
#include "WaveformItem.h"
#include "bench_temp.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSurfaceFormat>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kLanes = 8;
constexpr int kWindowWidth = 1368;
constexpr int kWindowHeight = 600; // the 800-pixel window less its bars
constexpr int kClipAreaLeft = 340;
constexpr int kClipAreaWidth = kWindowWidth - kClipAreaLeft - 6;
constexpr int kLaneHeight = kWindowHeight / kLanes;

// Speech-like: noise under a slowly swelling envelope, a different phase per
// call so lanes differ.
std::shared_ptr<MmapAudioBuffer> makeTake(qint64 frames, unsigned seed)
{
    auto buffer = std::make_shared<MmapAudioBuffer>();
    if (!buffer->create(frames))
        return nullptr;
    float* d = buffer->data();
    quint32 x = 0x9e3779b9u ^ seed;
    for (qint64 f = 0; f < frames; ++f) {
        x = x * 1664525u + 1013904223u;
        const float noise = float(x >> 8) / float(1 << 24) - 0.5f;
        const float env = 0.1f + 0.8f * std::abs(std::sin(float(f) * (2.0f * 3.14159265f * 0.3f / kRate) + seed));
        d[f] = 1.8f * noise * env;
    }
    return buffer;
}

struct Lane
{
    QQuickItem* clipArea = nullptr;
    QQuickItem* clipRect = nullptr;
    WaveformItem* wave = nullptr;
};

class Timeline
{
public:
    Timeline(TrackModel* model, double seconds)
        : m_seconds(seconds)
    {
        m_window.resize(kWindowWidth, kWindowHeight);
        m_window.setColor(QColor("#1c1f24"));
        for (int i = 0; i < kLanes; ++i) {
            Lane lane;
            lane.clipArea = new QQuickItem(m_window.contentItem());
            lane.clipArea->setClip(true);
            lane.clipArea->setPosition(QPointF(kClipAreaLeft, i * kLaneHeight + 6));
            lane.clipArea->setSize(QSizeF(kClipAreaWidth, kLaneHeight - 12));
            lane.clipRect = new QQuickItem(lane.clipArea);
            lane.wave = new WaveformItem(lane.clipRect);
            lane.wave->setModel(model);
            lane.wave->setTrackIndex(i);
            lane.wave->setClipIndex(0);
            lane.wave->setPosition(QPointF(2, 2));
            m_lanes.push_back(lane);
        }
        QObject::connect(&m_window, &QQuickWindow::frameSwapped, [this] { m_swapped = true; });
        QObject::connect(&m_window, &QQuickWindow::beforeSynchronizing, &m_window, [this] { m_sync.start(); },
                         Qt::DirectConnection);
        QObject::connect(&m_window, &QQuickWindow::afterSynchronizing, &m_window,
                         [this] { m_syncMs = m_sync.nsecsElapsed() / 1e6; }, Qt::DirectConnection);
        m_window.show();
    }

    // The window's zoom and scroll as the lanes apply them.
    void setView(double zoom, double scrollX)
    {
        setPitch(std::max(m_seconds, 20.0) / (kClipAreaWidth * zoom), zoom, scrollX);
    }

    void setPitch(double secPerPixel, double zoom, double scrollX)
    {
        const double clipX = 0.0; // every clip starts at 0 s
        const double clipWidth = m_seconds / secPerPixel;
        for (Lane& lane : m_lanes) {
            lane.clipRect->setPosition(QPointF(clipX - scrollX, 0));
            lane.clipRect->setSize(QSizeF(clipWidth, kLaneHeight - 12));
            lane.wave->setSize(QSizeF(std::max(0.0, clipWidth - 4), kLaneHeight - 16));
            lane.wave->setSecPerPixel(secPerPixel);
            lane.wave->setTimelineZoom(zoom);
            lane.wave->setTimelineScrollX(scrollX);
            lane.wave->setVisibleStartPx(std::max(0.0, scrollX - clipX - 2));
            lane.wave->setVisibleEndPx(std::min(lane.wave->width(), scrollX + kClipAreaWidth - clipX - 2));
        }
    }

    double innerWidth(double zoom) const { return kClipAreaWidth * zoom; }
    double seconds() const { return m_seconds; }

    // Milliseconds from the change made by `change` to the swap of its frame;
    // the synchronisation (the items' repaint) alone in *syncMs.
    template <typename F>
    double frame(F&& change, double* syncMs = nullptr)
    {
        m_swapped = false;
        QElapsedTimer t;
        t.start();
        change();
        for (Lane& lane : m_lanes)
            lane.wave->update();
        while (!m_swapped)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (syncMs)
            *syncMs = m_syncMs;
        return t.nsecsElapsed() / 1e6;
    }

    QQuickWindow& window() { return m_window; }

private:
    QQuickWindow m_window;
    std::vector<Lane> m_lanes;
    double m_seconds;
    bool m_swapped = false;
    QElapsedTimer m_sync;
    double m_syncMs = 0.0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::ceil(p * v.size())) - 1)];
}

std::unique_ptr<TrackModel> lanesOf(double seconds)
{
    auto model = std::make_unique<TrackModel>();
    const qint64 frames = qint64(seconds * kRate);
    // One take shared by the lanes keeps eight hours of audio out of memory;
    // each lane still has its own source and pyramid.
    auto take = makeTake(frames, 7);
    if (!take)
        return nullptr;
    for (int i = 0; i < kLanes; ++i) {
        model->addTrack(QStringLiteral("Pista %1").arg(i + 1));
        const int src = model->addMappedSourceToTrack(i, take, kRate, 1);
        model->addClipRaw(i, src, 0, 0, frames);
    }
    for (int i = 0; i < kLanes; ++i)
        if (auto m = model->clipMipmap(i, 0))
            m->waitForBuilds();
    return model;
}

struct Repaint
{
    double frameMs;
    double syncMs;
};

// Median of full repaints of every lane at one zoom, scrolled to the middle.
Repaint repaintAt(Timeline& tl, double zoom)
{
    const double scroll = std::max(0.0, tl.innerWidth(zoom) / 2 - kClipAreaWidth / 2);
    tl.frame([&] { tl.setView(zoom, scroll); });
    std::vector<double> frames, syncs;
    for (int i = 0; i < 25; ++i) {
        double sync = 0;
        frames.push_back(tl.frame([] {}, &sync));
        syncs.push_back(sync);
    }
    return {median(frames), median(syncs)};
}

// The items' share of a repaint at a given pitch, scrolled to the middle: at
// the same pitch the same pixels are shown whatever the length of the audio.
double itemsAtPitch(Timeline& tl, double secPerPixel)
{
    const double scroll = std::max(0.0, tl.seconds() / secPerPixel / 2 - kClipAreaWidth / 2);
    tl.frame([&] { tl.setPitch(secPerPixel, 1.0, scroll); });
    std::vector<double> syncs;
    for (int i = 0; i < 25; ++i) {
        double sync = 0;
        tl.frame([] {}, &sync);
        syncs.push_back(sync);
    }
    return median(syncs);
}

void printRepaints(const char* tag, Timeline& tl, double* worst)
{
    for (double spp : {0.005, 0.05, 0.5})
        std::printf("repaint_items_ms_8_tracks_%s_at_%g_sec_per_px: %.2f ms\n", tag, spp, itemsAtPitch(tl, spp));
    const Repaint widest = repaintAt(tl, 0.25);
    const Repaint fit = repaintAt(tl, 1.0);
    const Repaint closest = repaintAt(tl, 512.0);
    std::printf("repaint_ms_8_tracks_%s_widest: %.2f ms (items %.2f ms)\n", tag, widest.frameMs, widest.syncMs);
    std::printf("repaint_ms_8_tracks_%s_fit: %.2f ms (items %.2f ms)\n", tag, fit.frameMs, fit.syncMs);
    std::printf("repaint_ms_8_tracks_%s_closest: %.2f ms (items %.2f ms)\n", tag, closest.frameMs, closest.syncMs);
    *worst = std::max({widest.frameMs, fit.frameMs, closest.frameMs});
}

} // namespace

int main(int argc, char** argv)
{
    bench::TempFolder folder("rv-bench-timeline");
    if (!folder.isValid())
        return 1;
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0); // measure the work, not the display's pace
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);

    double worst10 = 0, worst60 = 0;
    {
        auto model = lanesOf(600);
        if (!model)
            return 1;
        Timeline tl(model.get(), 600);
        printRepaints("10min", tl, &worst10);
    }
    auto model = lanesOf(3600);
    if (!model)
        return 1;
    Timeline tl(model.get(), 3600);
    printRepaints("1h", tl, &worst60);
    {
        // What a frame costs with no waveform on screen (scrolled past the clips).
        tl.frame([&] { tl.setView(1.0, 4 * kClipAreaWidth); });
        std::vector<double> empty;
        for (int i = 0; i < 25; ++i)
            empty.push_back(tl.frame([] {}));
        std::printf("frame_ms_no_waveform: %.2f ms\n", median(empty));
    }
    std::printf("repaint_ms_8_tracks_10min: %.2f ms\n", worst10);
    std::printf("repaint_ms_8_tracks_1h: %.2f ms\n", worst60);

    // Scrolling at the closest zoom and at the fit, then zooming all the way
    // out and back in around the middle of the hour, one step a frame.
    std::vector<double> frames;
    for (double zoom : {512.0, 8.0}) {
        const double inner = tl.innerWidth(zoom);
        for (double scroll = inner / 3; scroll < inner / 3 + 240 * 37; scroll += 37)
            frames.push_back(tl.frame([&] { tl.setView(zoom, scroll); }));
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (double zoom = 512.0; zoom >= 0.25; zoom /= 1.25) {
            const double z = pass == 0 ? zoom : 512.0 * 0.25 / zoom;
            const double scroll = std::max(0.0, tl.innerWidth(z) / 2 - kClipAreaWidth / 2);
            frames.push_back(tl.frame([&] { tl.setView(z, scroll); }));
        }
    }
    std::printf("scroll_frames: %zu\n", frames.size());
    std::printf("scroll_frame_median_ms: %.2f ms\n", median(frames));
    std::printf("scroll_frame_p95_ms: %.2f ms\n", percentile(frames, 0.95));
    return 0;
}
