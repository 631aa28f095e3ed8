#include "WaveformItem.h"

#include "AudioMipmap.h"
#include "ColouredStrip.h"
#include "TrackModel.h"

#include <QSGGeometryNode>

#include <algorithm>
#include <cmath>

namespace {

// The fuzzy comparison treats a zero as equal only to zero; a size that
// shrinks to or grows from zero must still count as a change beyond 1e-12.
bool sameExtent(double a, double b)
{
    if (qFuzzyCompare(a, b))
        return true;
    return (a == 0.0 || b == 0.0) && std::abs(a - b) <= 1e-12;
}

// The vertex-colour material blends premultiplied colours: straight alpha
// would draw translucent colours too bright.
struct Rgba
{
    uchar r = 0, g = 0, b = 0, a = 0;
};

Rgba premultiplied(const QColor& c, int alpha)
{
    const auto mul = [alpha](int v) { return uchar((v * alpha + 127) / 255); };
    return Rgba{mul(c.red()), mul(c.green()), mul(c.blue()), uchar(alpha)};
}

Rgba premultiplied(const QColor& c)
{
    return premultiplied(c, c.alpha());
}

// Seconds times a rate as a frame index, kept inside a range where the
// arithmetic of the peak query cannot overflow (a NaN reads as 0).
qint64 frameOf(double v)
{
    constexpr double kLimit = 4.0e18;
    if (!(v > -kLimit))
        return v != v ? 0 : qint64(-kLimit);
    if (v > kLimit)
        return qint64(kLimit);
    return qint64(v);
}

void fitVertexCount(QSGGeometryNode* node, int vertexCount)
{
    if (node->geometry()->vertexCount() != vertexCount)
        node->geometry()->allocate(vertexCount);
}

void setColumn(QSGGeometry::ColoredPoint2D* v, int i, float x, float yUpper, float yLower, Rgba c)
{
    v[2 * i].set(x, yUpper, c.r, c.g, c.b, c.a);
    v[2 * i + 1].set(x, yLower, c.r, c.g, c.b, c.a);
}

// Magnitude for the colour rule: a scaled value beyond full scale counts as 1.
float amplitudeOf(float v)
{
    return (v < -1.0f || v > 1.0f) ? 1.0f : std::abs(v);
}

} // namespace

WaveformItem::WaveformItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

WaveformItem::~WaveformItem() = default;

// ------------------------------------------------------------- setters

// Out of line: the pointer's conversion needs the whole TrackModel, which the
// header only names.
TrackModel* WaveformItem::model() const
{
    return m_model;
}

void WaveformItem::setModel(TrackModel* model)
{
    if (m_model == model)
        return;
    if (m_peaksConnection)
        disconnect(m_peaksConnection);
    m_model = model;
    if (model) {
        refreshSampleRate();
        m_peaksConnection = connect(model, &TrackModel::trackPeaksUpdated, this, [this](int index) {
            if (index != m_trackIndex)
                return;
            refreshSampleRate();
            // An edit may have given the clip's source a new pyramid; its
            // readiness must repaint the item, not the old one's.
            updateMipmapConnection();
            update();
        });
    }
    updateMipmapConnection();
    emit modelChanged();
    update();
}

void WaveformItem::setTrackIndex(int index)
{
    if (m_trackIndex == index)
        return;
    m_trackIndex = index;
    refreshSampleRate();
    updateMipmapConnection();
    emit trackIndexChanged();
    update();
}

void WaveformItem::setClipIndex(int index)
{
    if (m_clipIndex == index)
        return;
    m_clipIndex = index;
    updateMipmapConnection();
    emit clipIndexChanged();
    update();
}

bool WaveformItem::setViewportValue(double& field, double v)
{
    if (qFuzzyCompare(field, v))
        return false;
    field = v;
    emit viewportChanged();
    update();
    return true;
}

void WaveformItem::setTimelineScrollX(double v) { setViewportValue(m_timelineScrollX, v); }
void WaveformItem::setTimelineZoom(double v) { setViewportValue(m_timelineZoom, v); }
void WaveformItem::setClipTimelineStart(double v) { setViewportValue(m_clipTimelineStart, v); }
void WaveformItem::setClipSourceOffset(double v) { setViewportValue(m_clipSourceOffset, v); }
void WaveformItem::setClipLength(double v) { setViewportValue(m_clipLength, v); }
void WaveformItem::setVisibleStartPx(double v) { setViewportValue(m_visibleStartPx, v); }
void WaveformItem::setVisibleEndPx(double v) { setViewportValue(m_visibleEndPx, v); }

void WaveformItem::setSecPerPixel(double v)
{
    if (qFuzzyCompare(m_secPerPixel, v))
        return;
    m_secPerPixel = v;
    emit secPerPixelChanged();
    update();
}

void WaveformItem::setGain(float v)
{
    if (qFuzzyCompare(m_gain, v))
        return;
    m_gain = v;
    emit gainChanged();
    update();
}

void WaveformItem::setEnvelope(const QVariantList& points)
{
    m_envelope = points;
    m_envelopePairs.clear();
    m_envelopePairs.reserve(size_t(points.size()) * 2);
    for (const QVariant& p : points) {
        float x = 0.0f;
        float y = 1.0f;
        if (p.canConvert<QVariantMap>()) {
            const QVariantMap m = p.toMap();
            x = m.value(QStringLiteral("x"), 0.0).toFloat();
            y = m.value(QStringLiteral("y"), 1.0).toFloat();
        }
        m_envelopePairs.push_back(x);
        m_envelopePairs.push_back(y);
    }
    m_envelopeCount = int(points.size());
    emit envelopeChanged();
    update();
}

void WaveformItem::setLiveMode(bool v)
{
    if (m_liveMode == v)
        return;
    m_liveMode = v;
    emit liveModeChanged();
    update();
}

void WaveformItem::setUnipolar(bool v)
{
    if (m_unipolar == v)
        return;
    m_unipolar = v;
    emit unipolarChanged();
    update();
}

void WaveformItem::setShowRms(bool v)
{
    if (m_showRms == v)
        return;
    m_showRms = v;
    emit colorsChanged();
    update();
}

void WaveformItem::setSampleRate(double v)
{
    if (std::abs(v - m_sampleRate) < 0.1)
        return;
    m_sampleRate = v;
    emit sampleRateChanged();
    update();
}

#define RV_COLOR_SETTER(name, field)                                                                                   \
    void WaveformItem::name(const QColor& c)                                                                           \
    {                                                                                                                  \
        if (field == c)                                                                                                \
            return;                                                                                                    \
        field = c;                                                                                                     \
        emit colorsChanged();                                                                                          \
        update();                                                                                                      \
    }
RV_COLOR_SETTER(setFillColor, m_fillColor)
RV_COLOR_SETTER(setWarnColor, m_warnColor)
RV_COLOR_SETTER(setClipColor, m_clipColor)
RV_COLOR_SETTER(setRmsColor, m_rmsColor)
#undef RV_COLOR_SETTER

// ---------------------------------------------------------- connections

void WaveformItem::refreshSampleRate()
{
    if (!m_model)
        return;
    const double rate = m_model->trackSampleRate(m_trackIndex);
    if (std::abs(rate - m_sampleRate) >= 0.1) {
        m_sampleRate = rate;
        emit sampleRateChanged();
    }
}

void WaveformItem::updateMipmapConnection()
{
    if (!m_model)
        return;
    std::shared_ptr<AudioMipmap> mipmap = m_model->clipMipmap(m_trackIndex, m_clipIndex);
    if (mipmap == m_mipmap)
        return;
    if (m_mipmap)
        disconnect(m_mipmap.get(), nullptr, this, nullptr);
    m_mipmap = std::move(mipmap);
    // Emitted on a pool thread: queued, so the repaint is asked for on ours.
    if (m_mipmap)
        connect(m_mipmap.get(), &AudioMipmap::ready, this, [this] { update(); }, Qt::QueuedConnection);
}

float WaveformItem::envelopeGainAt(float x) const
{
    const int n = m_envelopeCount;
    if (n == 0)
        return 1.0f;
    const float* p = m_envelopePairs.data();
    if (x <= p[0])
        return p[1];
    if (x >= p[2 * (n - 1)])
        return p[2 * (n - 1) + 1];
    for (int i = 0; i + 1 < n; ++i) {
        const float a = p[2 * i], b = p[2 * i + 2];
        if (a <= x && x <= b) {
            if (b - a < 1e-8f)
                return p[2 * i + 1];
            const float f = (x - a) / (b - a);
            return p[2 * i + 1] + (p[2 * i + 3] - p[2 * i + 1]) * f;
        }
    }
    return 1.0f; // points out of order leave a gap no segment covers
}

void WaveformItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (!sameExtent(newGeometry.width(), oldGeometry.width())
        || !sameExtent(newGeometry.height(), oldGeometry.height()))
        update();
}

// -------------------------------------------------------------- drawing

QSGNode* WaveformItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    // Runs on the render thread while the interface thread waits, so the
    // properties are read directly. The model's lock is taken inside each of
    // its two queries, the pyramid's inside its own; never nested.
    double start = m_clipTimelineStart;
    double offset = m_clipSourceOffset;
    double length = m_clipLength;
    TrackModel* model = m_model.data();
    if (model) {
        // The snapshot's window without its map: hundreds of items on screen
        // ask for it in every frame that changes them.
        double s = 0, o = 0, l = 0;
        if (model->clipWindow(m_trackIndex, m_clipIndex, &s, &o, &l)) {
            start = s;
            offset = o;
            length = l;
        }
    }
    if (!(width() > 0) || !(height() > 0) || !(length > 0) || !model) {
        delete oldNode;
        return nullptr;
    }
    const float w = float(width());
    const float h = float(height());

    // Held for the whole repaint: a pyramid the model replaces meanwhile stays
    // alive until we are done with it.
    const std::shared_ptr<AudioMipmap> mipmap = model->clipMipmap(m_trackIndex, m_clipIndex);
    const bool ready = mipmap && mipmap->isReady();

    double firstD = std::floor(m_visibleStartPx) - 32.0;
    if (!(firstD >= 0.0))
        firstD = 0.0;
    double lastD = std::ceil(m_visibleEndPx) + 32.0;
    if (!(lastD <= std::ceil(double(w))))
        lastD = std::ceil(double(w));
    if (!(lastD > firstD)) {
        delete oldNode;
        return nullptr;
    }
    const int first = int(firstD);
    const int n = int(lastD) - first + 1;
    const int vertexCount = 2 * n;

    auto* node = static_cast<QSGGeometryNode*>(oldNode);
    if (!node)
        node = newColouredStrip(vertexCount);
    else
        fitVertexCount(node, vertexCount);

    const double s = m_secPerPixel;
    const bool snapped = s > 0.0;
    const double pitch = snapped ? s : length / double(w);
    const double startPx = snapped ? start / s : 0.0;
    const double origin = snapped ? startPx + x() : 0.0;
    const double sourceEnd = offset + length;
    const double rate = m_sampleRate;

    // A column over this many of the pyramid's finest entries is drawn from
    // whole entries: its ends move by less than half an entry, under a
    // hundredth of the column.
    constexpr double kCoarseEntries = 64;
    const bool coarse = pitch * rate >= kCoarseEntries * AudioMipmap::kBaseSamplesPerPeak;
    auto snapToEntry = [](qint64 frame) {
        constexpr qint64 e = AudioMipmap::kBaseSamplesPerPeak;
        return (frame + e / 2) / e * e;
    };
    m_columnX.resize(size_t(n));
    m_columnT.resize(size_t(n));
    m_startFrames.resize(size_t(n));
    m_endFrames.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const int c = first + i;
        double t;
        if (snapped) {
            // Columns sit on whole pixels of the timeline, so the drawing does
            // not shimmer when the clip or the view moves by a fraction.
            const double P = std::floor(c + origin);
            m_columnX[i] = float(P - origin);
            t = (P - startPx) * s + offset;
        } else {
            m_columnX[i] = float(c);
            t = c * pitch + offset;
        }
        m_columnT[i] = t;
        if (t >= sourceEnd) {
            m_startFrames[i] = 0;
            m_endFrames[i] = 0;
        } else {
            qint64 sf = std::max<qint64>(0, frameOf(std::trunc(t * rate)));
            qint64 ef = std::max(sf + 1, frameOf(std::ceil((t + pitch) * rate)));
            if (coarse) {
                // On the pyramid's finest entries: a column of many of them
                // then reads none of the source's samples, each of which a
                // page of the mapped file would have to be brought in for.
                sf = snapToEntry(sf);
                ef = std::max(sf + AudioMipmap::kBaseSamplesPerPeak, snapToEntry(ef));
            }
            m_startFrames[i] = sf;
            m_endFrames[i] = ef;
        }
    }
    if (ready) {
        m_peaks.resize(size_t(n));
        mipmap->getPeaksBatch(m_startFrames.data(), m_endFrames.data(), n, 0, m_peaks.data());
    }

    const float mid = h / 2.0f;
    const Rgba none{};
    const Rgba fill = premultiplied(m_fillColor);
    const Rgba warn = premultiplied(m_warnColor);
    const Rgba clip = premultiplied(m_clipColor);
    const Rgba thin = premultiplied(m_fillColor, 100);
    const Rgba rms = premultiplied(m_rmsColor);
    const bool drawRms = ready && m_showRms;

    QSGGeometryNode* rmsNode = nullptr;
    if (drawRms) {
        rmsNode = static_cast<QSGGeometryNode*>(node->firstChild());
        if (!rmsNode) {
            rmsNode = newColouredStrip(vertexCount);
            node->appendChildNode(rmsNode);
        } else {
            fitVertexCount(rmsNode, vertexCount);
        }
    } else {
        while (QSGNode* child = node->firstChild()) {
            node->removeChildNode(child);
            delete child;
        }
    }

    QSGGeometry::ColoredPoint2D* v = node->geometry()->vertexDataAsColoredPoint2D();
    QSGGeometry::ColoredPoint2D* rv = rmsNode ? rmsNode->geometry()->vertexDataAsColoredPoint2D() : nullptr;
    int cursor = 0; // envelope segment; column times only grow
    const float* env = m_envelopePairs.data();
    const int envCount = m_envelopeCount;
    for (int i = 0; i < n; ++i) {
        const float vx = m_columnX[i];
        if (m_columnT[i] >= sourceEnd) {
            setColumn(v, i, vx, h, h, none);
            if (rv)
                setColumn(rv, i, vx, h, h, none);
            continue;
        }
        if (!ready) {
            if (m_unipolar)
                setColumn(v, i, vx, h - 2.0f, h, thin);
            else
                setColumn(v, i, vx, mid - 1.0f, mid + 1.0f, thin);
            continue;
        }
        float envGain = 1.0f;
        if (envCount > 0) {
            const float ex = float(m_columnT[i] - offset);
            if (ex <= env[0]) {
                envGain = env[1];
            } else if (ex >= env[2 * (envCount - 1)]) {
                envGain = env[2 * (envCount - 1) + 1];
            } else {
                while (cursor + 2 < envCount && ex > env[2 * (cursor + 1)])
                    ++cursor;
                const float a = env[2 * cursor], b = env[2 * cursor + 2];
                if (a <= ex && ex <= b)
                    envGain = b - a < 1e-8f ? env[2 * cursor + 1]
                                            : env[2 * cursor + 1]
                                                  + (env[2 * cursor + 3] - env[2 * cursor + 1]) * ((ex - a) / (b - a));
                else
                    envGain = envelopeGainAt(ex);
            }
        }
        const float g = m_gain * envGain;
        const float M = g * m_peaks[i].max;
        const float m = g * m_peaks[i].min;
        const float a = std::max(amplitudeOf(M), amplitudeOf(m));
        const Rgba colour = a > 0.95f ? clip : (a > 0.7f ? warn : fill);
        if (m_unipolar) {
            float top = h - a * h;
            if (a * h < 2.0f)
                top = h - 2.0f;
            setColumn(v, i, vx, top, h, colour);
        } else {
            float upper = mid - std::clamp(M, -1.0f, 1.0f) * mid;
            float lower = mid - std::clamp(m, -1.0f, 1.0f) * mid;
            if (std::abs(lower - upper) < 2.0f) {
                upper = mid - 1.0f;
                lower = mid + 1.0f;
            }
            setColumn(v, i, vx, upper, lower, colour);
        }
        if (rv) {
            const float r = 0.65f * std::min(1.0f, std::max(std::abs(M), std::abs(m)));
            if (m_unipolar) {
                const float top = r * h < 1.0f ? h - 1.0f : h - r * h;
                setColumn(rv, i, vx, top, h, rms);
            } else if (2.0f * r * mid < 1.0f) {
                setColumn(rv, i, vx, mid - 0.5f, mid + 0.5f, rms);
            } else {
                setColumn(rv, i, vx, mid - r * mid, mid + r * mid, rms);
            }
        }
    }
    node->markDirty(QSGNode::DirtyGeometry);
    if (rmsNode)
        rmsNode->markDirty(QSGNode::DirtyGeometry);
    return node;
}
