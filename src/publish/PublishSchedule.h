#pragma once

#include <QString>
#include <QTimeZone>

// "yyyy-MM-dd hh:mm[:ss]" typed in local time → "yyyy-MM-ddThh:mm:ss±hh:mm".
// The offset is the one in force at that date and time in the zone, not
// today's: an episode scheduled across a daylight-saving change would
// otherwise go out an hour early or late. A text that is not such a date
// keeps the present offset (the service judges it); blank gives empty.
QString publishAtFromLocal(const QString& text, const QTimeZone& zone = QTimeZone::systemTimeZone());

// "+hh:mm" / "-hh:mm" for an offset in seconds.
QString utcOffsetText(int offsetSeconds);
