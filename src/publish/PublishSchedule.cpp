/*
 * Turns a typed local date and time into ISO text that ends with the zone's UTC offset.
 */
#include "PublishSchedule.h"

#include <QDateTime>

QString utcOffsetText(int offsetSeconds)
{
    const QChar sign = offsetSeconds >= 0 ? QLatin1Char('+') : QLatin1Char('-');
    // Works on the absolute value: -12600 s gives 210 minutes and so "-03:30".
    const int minutes = qAbs(offsetSeconds) / 60;
    return sign + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0'))
                      .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString publishAtFromLocal(const QString& text, const QTimeZone& zone)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    const int space = t.indexOf(QLatin1Char(' '));
    if (space >= 0)
        t[space] = QLatin1Char('T');
    // Sixteen characters is the length of "yyyy-MM-ddThh:mm", a time without seconds.
    if (t.size() == 16)
        t += QStringLiteral(":00");
    QDateTime at = QDateTime::fromString(t, Qt::ISODate);
    int offset;
    if (at.isValid()) {
        // Keeps the typed clock time and changes only the zone it is read in.
        at.setTimeZone(zone);
        offset = zone.offsetFromUtc(at);
    } else {
        offset = zone.offsetFromUtc(QDateTime::currentDateTime());
    }
    return t + utcOffsetText(offset);
}
