#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>

// What the crash child writes and the test expects back, from one place.
namespace crashcontent {

constexpr int kRate = 48000;
// The frames of one recorded block, mono.
constexpr int kBlockFrames = 4800;

// Cheap, distinct per seed and per position, so that audio from another
// round, another source or another place shows.
inline float sample(qint64 i, int seed)
{
    const quint32 h = quint32(i) * 2654435761u + quint32(seed) * 40503u;
    return float(h >> 8) / float(1 << 24) - 0.5f;
}

inline QList<float> tone(qint64 floats, int seed)
{
    QList<float> v(floats);
    for (qint64 i = 0; i < floats; ++i)
        v[i] = sample(i, seed);
    return v;
}

// The names the application runs under, so that the child and the test
// find the same recovery folder under the XDG_DATA_HOME they are given.
inline void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Morv"));
    QCoreApplication::setApplicationName(QStringLiteral("ReziVarivo"));
}

} // namespace crashcontent
