/*
 * Stores a lane's values and signals only real changes: a setter given the value already held does
 * nothing. Related values share one signal, so a follower of laneChanged must reread index, colour
 * and zoom together.
 */
#include "ClipLane.h"

#include "TrackModel.h"

#include <QMetaMethod>

namespace {

template <typename T, typename Signal>
void assign(ClipLane* lane, T& field, const T& value, Signal changed)
{
    if (field == value)
        return;
    // Stored before the signal goes out, so a handler that reads the property back gets the new
    // value.
    field = value;
    emit(lane->*changed)();
}

} // namespace

TrackModel* ClipLane::model() const
{
    return m_model;
}

void ClipLane::setModel(TrackModel* model)
{
    if (m_model == model)
        return;
    m_model = model;
    emit modelChanged();
}

void ClipLane::setTrackIndex(int v)
{
    assign(this, m_trackIndex, v, &ClipLane::laneChanged);
}

void ClipLane::setTrackColor(const QColor& c)
{
    assign(this, m_trackColor, c, &ClipLane::laneChanged);
}

void ClipLane::setSecPerPixel(double v)
{
    assign(this, m_secPerPixel, v, &ClipLane::laneChanged);
}

void ClipLane::setScrollX(double v)
{
    assign(this, m_scrollX, v, &ClipLane::scrollChanged);
}

void ClipLane::setViewWidth(double v)
{
    assign(this, m_viewWidth, v, &ClipLane::sizeChanged);
}

void ClipLane::setViewHeight(double v)
{
    assign(this, m_viewHeight, v, &ClipLane::sizeChanged);
}

void ClipLane::setInnerWidth(double v)
{
    assign(this, m_innerWidth, v, &ClipLane::placingChanged);
}

void ClipLane::setDisplaySec(double v)
{
    assign(this, m_displaySec, v, &ClipLane::placingChanged);
}

bool ClipLane::handlesGestures() const
{
    // Looked up once and kept. zonePressed alone decides: a lane connected only to zoneWheel still
    // gets false.
    static const QMetaMethod pressed = QMetaMethod::fromSignal(&ClipLane::zonePressed);
    return isSignalConnected(pressed);
}
