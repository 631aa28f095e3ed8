#pragma once

#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

#include "AudioPeak.h"

class AudioMipmap;
class TrackModel;

// The waveform of one clip, drawn straight into the scene graph from the
// clip's waveform pyramid: one column per pixel of the visible range, a filled
// strip of vertex-coloured triangles coloured by amplitude, with a lighter
// overlay at 0.65 of the amplitude.
//
// Each repaint asks the model for the clip's current window and pyramid and
// the pyramid for one peak pair per column; the item never reads samples, so a
// take that grows or an edit that replaces a source cannot pull a buffer from
// under the render thread.
class WaveformItem : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("TrackModel.h")
    Q_PROPERTY(TrackModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(int trackIndex READ trackIndex WRITE setTrackIndex NOTIFY trackIndexChanged)
    Q_PROPERTY(int clipIndex READ clipIndex WRITE setClipIndex NOTIFY clipIndexChanged)
    Q_PROPERTY(double timelineScrollX READ timelineScrollX WRITE setTimelineScrollX NOTIFY viewportChanged)
    Q_PROPERTY(double timelineZoom READ timelineZoom WRITE setTimelineZoom NOTIFY viewportChanged)
    Q_PROPERTY(double secPerPixel READ secPerPixel WRITE setSecPerPixel NOTIFY secPerPixelChanged)
    Q_PROPERTY(double clipTimelineStart READ clipTimelineStart WRITE setClipTimelineStart NOTIFY viewportChanged)
    Q_PROPERTY(double clipSourceOffset READ clipSourceOffset WRITE setClipSourceOffset NOTIFY viewportChanged)
    Q_PROPERTY(double clipLength READ clipLength WRITE setClipLength NOTIFY viewportChanged)
    Q_PROPERTY(double visibleStartPx READ visibleStartPx WRITE setVisibleStartPx NOTIFY viewportChanged)
    Q_PROPERTY(double visibleEndPx READ visibleEndPx WRITE setVisibleEndPx NOTIFY viewportChanged)
    Q_PROPERTY(float gain READ gain WRITE setGain NOTIFY gainChanged)
    Q_PROPERTY(QVariantList envelope READ envelope WRITE setEnvelope NOTIFY envelopeChanged)
    Q_PROPERTY(bool liveMode READ liveMode WRITE setLiveMode NOTIFY liveModeChanged)
    Q_PROPERTY(bool unipolar READ unipolar WRITE setUnipolar NOTIFY unipolarChanged)
    Q_PROPERTY(double sampleRate READ sampleRate WRITE setSampleRate NOTIFY sampleRateChanged)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor warnColor READ warnColor WRITE setWarnColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor clipColor READ clipColor WRITE setClipColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor rmsColor READ rmsColor WRITE setRmsColor NOTIFY colorsChanged)
    Q_PROPERTY(bool showRms READ showRms WRITE setShowRms NOTIFY colorsChanged)

public:
    explicit WaveformItem(QQuickItem* parent = nullptr);
    ~WaveformItem() override;

    TrackModel* model() const;
    int trackIndex() const { return m_trackIndex; }
    int clipIndex() const { return m_clipIndex; }
    double timelineScrollX() const { return m_timelineScrollX; }
    double timelineZoom() const { return m_timelineZoom; }
    double secPerPixel() const { return m_secPerPixel; }
    double clipTimelineStart() const { return m_clipTimelineStart; }
    double clipSourceOffset() const { return m_clipSourceOffset; }
    double clipLength() const { return m_clipLength; }
    double visibleStartPx() const { return m_visibleStartPx; }
    double visibleEndPx() const { return m_visibleEndPx; }
    float gain() const { return m_gain; }
    QVariantList envelope() const { return m_envelope; }
    bool liveMode() const { return m_liveMode; }
    bool unipolar() const { return m_unipolar; }
    double sampleRate() const { return m_sampleRate; }
    QColor fillColor() const { return m_fillColor; }
    QColor warnColor() const { return m_warnColor; }
    QColor clipColor() const { return m_clipColor; }
    QColor rmsColor() const { return m_rmsColor; }
    bool showRms() const { return m_showRms; }

    void setModel(TrackModel* model);
    void setTrackIndex(int index);
    void setClipIndex(int index);
    void setTimelineScrollX(double v);
    void setTimelineZoom(double v);
    void setSecPerPixel(double v);
    void setClipTimelineStart(double v);
    void setClipSourceOffset(double v);
    void setClipLength(double v);
    void setVisibleStartPx(double v);
    void setVisibleEndPx(double v);
    void setGain(float v);
    void setEnvelope(const QVariantList& points);
    void setLiveMode(bool v);
    void setUnipolar(bool v);
    void setSampleRate(double v);
    void setFillColor(const QColor& c);
    void setWarnColor(const QColor& c);
    void setClipColor(const QColor& c);
    void setRmsColor(const QColor& c);
    void setShowRms(bool v);

    // Linear gain of the envelope at x seconds from the clip start.
    float envelopeGainAt(float x) const;

    // The pyramid whose readiness repaints the item (for readers and tests).
    std::shared_ptr<AudioMipmap> connectedMipmap() const { return m_mipmap; }

signals:
    void modelChanged();
    void trackIndexChanged();
    void clipIndexChanged();
    void viewportChanged();
    void secPerPixelChanged();
    void gainChanged();
    void envelopeChanged();
    void liveModeChanged();
    void unipolarChanged();
    void sampleRateChanged();
    void colorsChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    void refreshSampleRate();
    void updateMipmapConnection();
    bool setViewportValue(double& field, double v);

    QPointer<TrackModel> m_model;
    QMetaObject::Connection m_peaksConnection;
    int m_trackIndex = -1;
    int m_clipIndex = -1;
    double m_timelineScrollX = 0.0;
    double m_timelineZoom = 1.0;
    double m_secPerPixel = 0.0;
    double m_clipTimelineStart = 0.0;
    double m_clipSourceOffset = 0.0;
    double m_clipLength = 0.0;
    double m_visibleStartPx = 0.0;
    double m_visibleEndPx = 1e9;
    float m_gain = 1.0f;
    QVariantList m_envelope;
    bool m_liveMode = false;
    bool m_unipolar = true;
    double m_sampleRate = 48000.0;
    QColor m_fillColor{255, 255, 255, 140};
    QColor m_warnColor{250, 209, 56, 160};
    QColor m_clipColor{242, 77, 61, 180};
    QColor m_rmsColor{180, 210, 255, 120};
    bool m_showRms = true;

    std::shared_ptr<AudioMipmap> m_mipmap;
    // Time and gain alternating, walked with a forward cursor while drawing.
    std::vector<float> m_envelopePairs;
    int m_envelopeCount = 0;

    // Render-thread scratch, kept between repaints so a frame allocates nothing
    // once the visible width is stable.
    std::vector<qint64> m_startFrames;
    std::vector<qint64> m_endFrames;
    std::vector<AudioPeak> m_peaks;
    std::vector<float> m_columnX;
    std::vector<double> m_columnT;
};
