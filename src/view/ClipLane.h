#pragma once

#include <QColor>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class ClipItemBase;
class TrackModel;

// What a lane's clip rectangles follow of their lane, typed: the view (the
// lane's scroll, size and zoom), the track it shows and the document it
// reads. A lane makes one and hands it to each of its rectangles, which
// follow its change signals rather than a binding each.
//
// The rectangles' pointer gestures come out of here as signals, the
// rectangle first, so a lane handles them once for all its rectangles (one
// set of handlers, not one per rectangle). The pointer is {x, y, button,
// buttons, modifiers}, in the zone's coordinates; the wheel's object is the
// script's own, so what a handler sets in it ("accepted") reads back.
class ClipLane : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ClipItemBase.h")
    Q_MOC_INCLUDE("TrackModel.h")

    Q_PROPERTY(TrackModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(int trackIndex READ trackIndex WRITE setTrackIndex NOTIFY laneChanged)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY laneChanged)
    Q_PROPERTY(double secPerPixel READ secPerPixel WRITE setSecPerPixel NOTIFY laneChanged)
    Q_PROPERTY(double scrollX READ scrollX WRITE setScrollX NOTIFY scrollChanged)
    Q_PROPERTY(double viewWidth READ viewWidth WRITE setViewWidth NOTIFY sizeChanged)
    Q_PROPERTY(double viewHeight READ viewHeight WRITE setViewHeight NOTIFY sizeChanged)
    // The zoomed timeline's width in pixels and the seconds it shows: where
    // a rectangle is placed.
    Q_PROPERTY(double innerWidth READ innerWidth WRITE setInnerWidth NOTIFY placingChanged)
    Q_PROPERTY(double displaySec READ displaySec WRITE setDisplaySec NOTIFY placingChanged)

public:
    using QObject::QObject;

    TrackModel* model() const;
    void setModel(TrackModel* model);
    int trackIndex() const { return m_trackIndex; }
    void setTrackIndex(int v);
    QColor trackColor() const { return m_trackColor; }
    void setTrackColor(const QColor& c);
    double secPerPixel() const { return m_secPerPixel; }
    void setSecPerPixel(double v);
    double scrollX() const { return m_scrollX; }
    void setScrollX(double v);
    double viewWidth() const { return m_viewWidth; }
    void setViewWidth(double v);
    double viewHeight() const { return m_viewHeight; }
    void setViewHeight(double v);
    double innerWidth() const { return m_innerWidth; }
    void setInnerWidth(double v);
    double displaySec() const { return m_displaySec; }
    void setDisplaySec(double v);

    // Whether a handler listens for the rectangles' gestures; without one
    // they go unheard.
    bool handlesGestures() const;

signals:
    void modelChanged();
    void laneChanged();
    void scrollChanged();
    void sizeChanged();
    void placingChanged();

    void zonePressed(ClipItemBase* clip, int zone, const QVariantMap& pointer);
    void zoneMoved(ClipItemBase* clip, int zone, const QVariantMap& pointer);
    void zoneReleased(ClipItemBase* clip, int zone, const QVariantMap& pointer);
    void zoneCanceled(ClipItemBase* clip, int zone);
    void zoneDoubleClicked(ClipItemBase* clip, int zone, const QVariantMap& pointer);
    void zoneWheel(ClipItemBase* clip, const QJSValue& wheel);

private:
    QPointer<TrackModel> m_model;
    int m_trackIndex = -1;
    QColor m_trackColor = QColor(0x88, 0x88, 0x88);
    double m_secPerPixel = 0;
    double m_scrollX = 0;
    double m_viewWidth = 0;
    double m_viewHeight = 0;
    double m_innerWidth = 0;
    double m_displaySec = 0;
};
