#pragma once
// The swap times of a window, from whichever thread swaps, and the moment an
// open returned to the event loop with the first frame after it: what the
// open's frame-gap test and the scale benchmark both read. Times are
// nanoseconds on the object's own clock, started when it is made.

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <vector>

class WindowFrameTimes
{
public:
    WindowFrameTimes() { m_clock.start(); }
    WindowFrameTimes(const WindowFrameTimes&) = delete;
    WindowFrameTimes& operator=(const WindowFrameTimes&) = delete;

    qint64 now() const { return m_clock.nsecsElapsed(); }
    const QElapsedTimer& clock() const { return m_clock; }

    // Every swap of `w` from now on; the object must outlive the window.
    void watch(QQuickWindow* w)
    {
        QObject::connect(w, &QQuickWindow::frameSwapped, w, [this] {
            QMutexLocker lock(&m_mutex);
            const qint64 t = now();
            m_frames.push_back(t);
            if (m_returned >= 0 && m_firstAfter < 0)
                m_firstAfter = t;
        }, Qt::DirectConnection);
    }

    // Called where the open finishes: the return is the moment the loop runs
    // again, after the caller's handlers.
    void noteReturnQueued(QObject* context)
    {
        QTimer::singleShot(0, context, [this] {
            QMutexLocker lock(&m_mutex);
            m_returned = now();
        });
    }

    // Before another open is watched: its return and the first frame after
    // it are yet to come.
    void forgetReturn()
    {
        QMutexLocker lock(&m_mutex);
        m_returned = -1;
        m_firstAfter = -1;
    }

    struct Snapshot
    {
        std::vector<qint64> frames;
        qint64 returned = -1;
        qint64 firstAfter = -1;
    };
    Snapshot snapshot() const
    {
        QMutexLocker lock(&m_mutex);
        return {m_frames, m_returned, m_firstAfter};
    }

    struct Gap
    {
        qint64 length = 0;
        qint64 at = -1;   // the frame before it
        int counted = 0;  // the intervals looked at
    };
    // The index of the last frame at or before `t` (the first frame when
    // none came before it).
    static size_t lastFrameBy(const Snapshot& s, qint64 t)
    {
        size_t i = 0;
        while (i + 1 < s.frames.size() && s.frames[i + 1] <= t)
            ++i;
        return i;
    }

    // The longest time between two frames from frame `from` up to the first
    // frame after the return.
    static Gap longestGap(const Snapshot& s, size_t from = 0)
    {
        Gap g;
        for (size_t i = from + 1; i < s.frames.size() && s.frames[i - 1] < s.firstAfter; ++i) {
            if (s.frames[i] - s.frames[i - 1] > g.length) {
                g.length = s.frames[i] - s.frames[i - 1];
                g.at = s.frames[i - 1];
            }
            ++g.counted;
        }
        return g;
    }

private:
    QElapsedTimer m_clock;
    mutable QMutex m_mutex;
    std::vector<qint64> m_frames;
    qint64 m_returned = -1;
    qint64 m_firstAfter = -1;
};
