#pragma once

#include <QJsonValue>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

// Numbers of a project description as the models take them. Any value that
// is not a finite number reads as the fallback; frame values are truncated
// toward zero and bounded, so that a damaged file cannot make a conversion
// undefined or a sum of two of them overflow.
namespace ProjectJsonValues {

constexpr double kMaxAbsFrame = 4.0e18;

inline qint64 frameValue(const QJsonValue& v, qint64 fallback = 0)
{
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return fallback;
    return qint64(std::clamp(d, -kMaxAbsFrame, kMaxAbsFrame));
}

inline int intValue(const QJsonValue& v, int fallback)
{
    const qint64 f = frameValue(v, fallback);
    return int(std::clamp<qint64>(f, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace ProjectJsonValues
