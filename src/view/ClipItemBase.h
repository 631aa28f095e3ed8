#pragma once

#include <QColor>
#include <QJSValue>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <algorithm>

class QVariantAnimation;
class ClipLane;
class ClipWaveformItem;
class TrackModel;

// The native part of a clip rectangle on the timeline: its frame (the body
// with its border, the header, the line under the header) drawn as one
// scene-graph node, its pointer zones, and the values the rectangle's parts
// read from its clip map and from the edits in progress. The scene's ClipItem
// adds what the gestures do, the waveform and the parts made on demand.
//
// A lane shows hundreds of rectangles at once; as bindings, child rectangles
// and mouse areas, these cost each rectangle some 35 KB and a good part of
// the time to make it. Here they are fields, computed when what they follow
// is set.
//
// The pointer zones: the header (left and right buttons), the wave zone under
// it (left and right), and a trim handle 10 pixels wide at each end of the
// wave zone (left button; the right one there is the wave zone's). A press
// and what follows it go out through its lane, as ClipLane's signals
// zonePressed, zoneMoved, zoneReleased, zoneCanceled and zoneDoubleClicked
// (the rectangle first, handled once for all the lane's rectangles), with the
// zone and the pointer as {x, y, button, buttons, modifiers}, x and y in the
// zone's coordinates (the trims use the rectangle's x); a wheel goes out as
// zoneWheel with {x, y, angleDelta, pixelDelta, modifiers, accepted}. A
// rectangle without a lane, or whose lane nobody listens to, has nowhere to
// send them, and they go unheard.
class ClipItemBase : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ClipLane.h")
    Q_MOC_INCLUDE("TrackModel.h")

    // The clip's waveform, made with the rectangle as its first child; it
    // takes no events, which go through it to the pointer zones.
    Q_PROPERTY(QQuickItem* waveItem READ waveItem NOTIFY waveItemChanged)
    Q_PROPERTY(int pressedZone READ pressedZone NOTIFY pressedZoneChanged)
    Q_PROPERTY(bool waveHovered READ waveHovered NOTIFY waveHoveredChanged)
    Q_PROPERTY(bool gainHandleActive READ gainHandleActive NOTIFY gainHandleActiveChanged)

    // The clip's map as the lane's list holds it: the object itself, so the
    // lane can tell by identity whether a rectangle has been given a new one.
    Q_PROPERTY(QJSValue clipData READ clipData WRITE setClipData NOTIFY clipDataChanged)
    Q_PROPERTY(int index READ index NOTIFY mapValuesChanged)
    Q_PROPERTY(double clipStartSec READ clipStartSec NOTIFY mapValuesChanged)
    Q_PROPERTY(double clipEndSec READ clipEndSec NOTIFY mapValuesChanged)
    Q_PROPERTY(double clipStartFrame READ clipStartFrame NOTIFY mapValuesChanged)
    Q_PROPERTY(double clipLengthFrame READ clipLengthFrame NOTIFY mapValuesChanged)
    Q_PROPERTY(double clipSampleRate READ clipSampleRate NOTIFY mapValuesChanged)
    Q_PROPERTY(double mapLengthSec READ mapLengthSec NOTIFY mapValuesChanged)
    Q_PROPERTY(double sourceOffsetSec READ sourceOffsetSec NOTIFY mapValuesChanged)
    Q_PROPERTY(QJSValue envelopePoints READ envelopePoints NOTIFY envelopePointsChanged)

    // Live values: shown while the user edits, until the clip list refills.
    Q_PROPERTY(double liveLengthSec READ liveLengthSec WRITE setLiveLengthSec NOTIFY liveLengthSecChanged)
    Q_PROPERTY(double clipLenSec READ liveLengthSec NOTIFY liveLengthSecChanged)
    Q_PROPERTY(double liveLengthFrame READ liveLengthFrame WRITE setLiveLengthFrame NOTIFY liveLengthFrameChanged)
    Q_PROPERTY(double liveGain READ liveGain WRITE setLiveGain NOTIFY liveGainChanged)
    Q_PROPERTY(bool liveMuted READ liveMuted WRITE setLiveMuted NOTIFY liveMutedChanged)
    Q_PROPERTY(double liveFadeInSec READ liveFadeInSec WRITE setLiveFadeInSec NOTIFY liveFadeInSecChanged)
    Q_PROPERTY(double liveFadeOutSec READ liveFadeOutSec WRITE setLiveFadeOutSec NOTIFY liveFadeOutSecChanged)
    Q_PROPERTY(int dragNodeIndex READ dragNodeIndex WRITE setDragNodeIndex NOTIFY dragNodeChanged)
    Q_PROPERTY(double dragNodeSec READ dragNodeSec WRITE setDragNodeSec NOTIFY dragNodeChanged)
    Q_PROPERTY(double dragNodeGain READ dragNodeGain WRITE setDragNodeGain NOTIFY dragNodeChanged)
    Q_PROPERTY(double trimLeftOffset READ trimLeftOffset WRITE setTrimLeftOffset NOTIFY trimLeftOffsetChanged)
    Q_PROPERTY(double trimRightOffset READ trimRightOffset WRITE setTrimRightOffset NOTIFY trimRightOffsetChanged)

    // From the live values and the size.
    Q_PROPERTY(QVariantList liveEnvelope READ liveEnvelope NOTIFY liveEnvelopeChanged)
    Q_PROPERTY(bool isGainModified READ isGainModified NOTIFY isGainModifiedChanged)
    Q_PROPERTY(int clipHeaderHeight READ clipHeaderHeight CONSTANT)
    Q_PROPERTY(double waveHeight READ waveHeight NOTIFY waveHeightChanged)
    Q_PROPERTY(double gainY READ gainY NOTIFY gainYChanged)
    Q_PROPERTY(double fadeInPx READ fadeInPx NOTIFY fadePxChanged)
    Q_PROPERTY(double fadeOutPx READ fadeOutPx NOTIFY fadePxChanged)
    // Smoothing the rounded corners costs the renderer geometry for every
    // clip; where a clip is a few pixels wide and a lane shows hundreds, the
    // corners are too small to show it.
    Q_PROPERTY(bool smoothCorners READ smoothCorners NOTIFY smoothCornersChanged)

    // The lane the rectangle lies in. Its track, colour, scroll, zoom and
    // size are followed through its signals rather than through a binding
    // each; its gestures go out through it.
    Q_PROPERTY(ClipLane* lane READ lane WRITE setLane NOTIFY laneChanged)
    // The document the waveform reads; none draws no waveform.
    Q_PROPERTY(TrackModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(int trackIndex READ trackIndex WRITE setTrackIndex NOTIFY trackIndexChanged)
    Q_PROPERTY(double trackGain READ trackGain WRITE setTrackGain NOTIFY trackGainChanged)
    Q_PROPERTY(bool isRecordingClip READ isRecordingClip WRITE setRecordingClip NOTIFY isRecordingClipChanged)
    Q_PROPERTY(double secPerPixel READ secPerPixel WRITE setSecPerPixel NOTIFY secPerPixelChanged)
    Q_PROPERTY(double viewScrollX READ viewScrollX WRITE setViewScrollX NOTIFY viewChanged)
    Q_PROPERTY(double viewWidth READ viewWidth WRITE setViewWidth NOTIFY viewChanged)
    // The part of the rectangle in the view, in its own coordinates, and
    // whether it is on the screen (not only in the margin the lane keeps
    // around it) and wide enough for the parts that show by width.
    Q_PROPERTY(double visibleLeft READ visibleLeft NOTIFY visibleRangeChanged)
    Q_PROPERTY(double visibleRight READ visibleRight NOTIFY visibleRangeChanged)
    Q_PROPERTY(bool onScreen READ onScreen NOTIFY onScreenChanged)

    // What the frame shows.
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY trackColorChanged)
    Q_PROPERTY(bool isSelected READ isSelected WRITE setSelected NOTIFY isSelectedChanged)
    Q_PROPERTY(bool headerPressed READ headerPressed WRITE setHeaderPressed NOTIFY headerPressedChanged)
    Q_PROPERTY(bool dragging READ dragging WRITE setDragging NOTIFY draggingChanged)

public:
    static constexpr int kHeaderHeight = 22;
    static constexpr int kTrimWidth = 10;

    static constexpr int kGainHandleSize = 16;

    enum Zone { NoZone, HeaderZone, WaveZone, LeftTrimZone, RightTrimZone, GainHandleZone };
    Q_ENUM(Zone)

    explicit ClipItemBase(QQuickItem* parent = nullptr);
    ~ClipItemBase() override;

    QQuickItem* waveItem() const;
    // Places the rectangle on the timeline for the lane's zoom as it is now
    // (its innerWidth and displaySec), from the clip's frames, its live
    // length and the trims: x from the start frame, the width from the
    // length, at least 10 pixels (1 for a take being recorded).
    Q_INVOKABLE void place();
    int pressedZone() const { return m_pressZone; }
    // The pointer over the wave zone, or a press that began there.
    bool waveHovered() const { return m_hoverWave || m_pressZone == WaveZone; }
    // The gain handle: a dot on the gain line, midway between the fades,
    // shown while the clip has no envelope points and its level is shaped or
    // hovered; dragged up and down it sets the clip's gain. Active while the
    // pointer is over it or a press on it lasts.
    bool gainHandleActive() const { return m_hoverHandle || m_pressZone == GainHandleZone; }
    bool gainHandleShown() const
    {
        return m_envelopeCount == 0 && (m_gainModified || waveHovered() || gainHandleActive());
    }
    QPointF gainHandleCentre() const;
    // The zone a press of `button` at `p` begins in.
    Zone zoneAt(const QPointF& p, Qt::MouseButton button) const;

    QJSValue clipData() const { return m_clipData; }
    void setClipData(const QJSValue& map);
    int index() const { return m_index; }
    double clipStartSec() const { return m_startSec; }
    double clipEndSec() const { return m_endSec; }
    double clipStartFrame() const { return m_startFrame; }
    double clipLengthFrame() const { return m_lengthFrame; }
    double clipSampleRate() const { return m_sampleRate; }
    double mapLengthSec() const { return m_mapLengthSec; }
    double sourceOffsetSec() const { return m_sourceOffsetSec; }
    QJSValue envelopePoints() const;

    double liveLengthSec() const { return m_liveLengthSec; }
    void setLiveLengthSec(double v);
    double liveLengthFrame() const { return m_liveLengthFrame; }
    void setLiveLengthFrame(double v);
    double liveGain() const { return m_liveGain; }
    void setLiveGain(double v);
    bool liveMuted() const { return m_liveMuted; }
    void setLiveMuted(bool v);
    double liveFadeInSec() const { return m_liveFadeInSec; }
    void setLiveFadeInSec(double v);
    double liveFadeOutSec() const { return m_liveFadeOutSec; }
    void setLiveFadeOutSec(double v);
    int dragNodeIndex() const { return m_dragNodeIndex; }
    void setDragNodeIndex(int v);
    double dragNodeSec() const { return m_dragNodeSec; }
    void setDragNodeSec(double v);
    double dragNodeGain() const { return m_dragNodeGain; }
    void setDragNodeGain(double v);
    double trimLeftOffset() const { return m_trimLeft; }
    void setTrimLeftOffset(double v);
    double trimRightOffset() const { return m_trimRight; }
    void setTrimRightOffset(double v);

    QVariantList liveEnvelope() const;
    // The same points as (seconds into the clip, gain).
    QList<QPointF> liveEnvelopePoints() const;
    bool isGainModified() const { return m_gainModified; }
    int clipHeaderHeight() const { return kHeaderHeight; }
    double waveHeight() const { return std::max(0.0, height() - kHeaderHeight); }
    double gainY() const;
    double fadeInPx() const;
    double fadeOutPx() const;
    bool smoothCorners() const { return width() > 40; }

    ClipLane* lane() const;
    void setLane(ClipLane* lane);
    TrackModel* model() const;
    void setModel(TrackModel* model);
    double visibleLeft() const { return m_visibleLeft; }
    double visibleRight() const { return m_visibleRight; }
    bool onScreen() const { return m_onScreen; }

    int trackIndex() const { return m_trackIndex; }
    void setTrackIndex(int v);
    double trackGain() const { return m_trackGain; }
    void setTrackGain(double v);
    bool isRecordingClip() const { return m_recording; }
    void setRecordingClip(bool v);
    double secPerPixel() const { return m_secPerPixel; }
    void setSecPerPixel(double v);
    double viewScrollX() const { return m_viewScrollX; }
    void setViewScrollX(double v);
    double viewWidth() const { return m_viewWidth; }
    void setViewWidth(double v);

    QColor trackColor() const { return m_trackColor; }
    void setTrackColor(const QColor& c);
    bool isSelected() const { return m_selected; }
    void setSelected(bool v);
    bool headerPressed() const { return m_headerPressed; }
    void setHeaderPressed(bool v);
    bool dragging() const { return m_dragging; }
    void setDragging(bool v);

    // The colours the frame is drawn in, for the selection and the header's
    // state as they are now (the header fades to its colour).
    QColor bodyColor() const;
    QColor headerTargetColor() const;
    QColor headerShownColor() const { return m_headerShown; }

signals:
    // Something the parts made on demand depend on has changed: the size,
    // the clip coming on screen, the gain's shape, the hover, the envelope,
    // the mute. One signal for the scene's one check of them.
    void partsWanted();
    // The length or a trim has changed: the rectangle places itself again.
    void placeWanted();
    void pressedZoneChanged();
    void waveItemChanged();
    void waveHoveredChanged();
    void gainHandleActiveChanged();
    void clipDataChanged();
    void mapValuesChanged();
    void envelopePointsChanged();
    void liveLengthSecChanged();
    void liveLengthFrameChanged();
    void liveGainChanged();
    void liveMutedChanged();
    void liveFadeInSecChanged();
    void liveFadeOutSecChanged();
    void dragNodeChanged();
    void trimLeftOffsetChanged();
    void trimRightOffsetChanged();
    void liveEnvelopeChanged();
    void isGainModifiedChanged();
    void waveHeightChanged();
    void gainYChanged();
    void fadePxChanged();
    void smoothCornersChanged();
    void laneChanged();
    void modelChanged();
    void visibleRangeChanged();
    void onScreenChanged();
    void trackIndexChanged();
    void trackGainChanged();
    void isRecordingClipChanged();
    void secPerPixelChanged();
    void viewChanged();
    void trackColorChanged();
    void isSelectedChanged();
    void headerPressedChanged();
    void draggingChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void componentComplete() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void wheelEvent(QWheelEvent* event) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private slots:
    void followLaneScroll();
    void followLaneSize();
    void followLaneTrack();

private:
    void updateVisibleRange();
    void updateStacking();
    void setPressZone(Zone zone);
    void hoverAt(const QPointF& p, bool inside);
    QVariantMap pointer(Zone zone, const QPointF& p, Qt::MouseButton button, Qt::MouseButtons buttons,
                        Qt::KeyboardModifiers modifiers) const;
    // Hands a gesture to the lane.
    enum Gesture { Pressed, Moved, Released, Canceled, DoubleClicked };
    void gesture(Gesture kind, Zone zone, const QVariantMap& pointer = {});
    void updateGainModified();
    void headerTargetChanged();
    void frameChanged();

    QJSValue m_clipData;
    QJSValue m_envelope; // the map's array, or undefined for none
    int m_envelopeCount = 0;
    int m_index = 0;
    double m_startSec = 0;
    double m_endSec = 0;
    double m_startFrame = 0;
    double m_lengthFrame = 0;
    double m_sampleRate = 48000;
    double m_mapLengthSec = 0;
    double m_sourceOffsetSec = 0;

    double m_liveLengthSec = 0;
    double m_liveLengthFrame = 0;
    double m_liveGain = 1.0;
    bool m_liveMuted = false;
    double m_liveFadeInSec = 0;
    double m_liveFadeOutSec = 0;
    int m_dragNodeIndex = -1;
    double m_dragNodeSec = 0;
    double m_dragNodeGain = 0;
    double m_trimLeft = 0;
    double m_trimRight = 0;
    bool m_gainModified = false;

    QPointer<ClipLane> m_lane;
    QList<QMetaObject::Connection> m_laneConnections;
    QPointer<TrackModel> m_model;
    double m_visibleLeft = 0;
    double m_visibleRight = 0;
    bool m_onScreen = false;
    int m_trackIndex = -1;
    double m_trackGain = 1.0;
    bool m_recording = false;
    double m_secPerPixel = 0;
    double m_viewScrollX = 0;
    double m_viewWidth = 0;
    QColor m_trackColor = QColor(0x88, 0x88, 0x88);
    bool m_selected = false;
    bool m_headerPressed = false;
    bool m_dragging = false;
    QColor m_headerShown;
    QColor m_headerFrom, m_headerTo; // the fade under way
    QVariantAnimation* m_headerFade = nullptr; // made on the first change
    bool m_frameDirty = true;
    ClipWaveformItem* m_wave = nullptr;
    Zone m_pressZone = NoZone;
    bool m_hoverWave = false;
    bool m_hoverHandle = false;
    Zone m_cursorZone = NoZone;
};

// The connections of a part that follows a clip rectangle through its
// signals rather than through bindings of its own; given another clip, it
// drops them all.
class ClipFollowing
{
public:
    ClipItemBase* clip() const { return m_clip; }
    // False, changing nothing, when `clip` is the one followed already.
    bool setClip(ClipItemBase* clip)
    {
        if (clip == m_clip)
            return false;
        for (const QMetaObject::Connection& c : std::as_const(m_connections))
            QObject::disconnect(c);
        m_connections.clear();
        m_clip = clip;
        return true;
    }
    // `slot` of `receiver` called on each of the clip's signals given.
    template <typename Receiver, typename Slot, typename... Signals>
    void on(Receiver* receiver, Slot slot, Signals... signalsOfClip)
    {
        if (m_clip)
            (m_connections.append(QObject::connect(m_clip.data(), signalsOfClip, receiver, slot)), ...);
    }

private:
    QPointer<ClipItemBase> m_clip;
    QList<QMetaObject::Connection> m_connections;
};
