#pragma once

#include <QMutex>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <functional>

// The document's recursive lock. Beyond QRecursiveMutex it knows how deep its
// holder is, lets the document run one last step (publishing what the
// holder changed) while the outermost holder still owns it, and counts the
// acquisitions made from threads that declared themselves audio threads, so
// a test can prove that the output and input paths never wait on the
// document. Usable with QMutexLocker.
class ModelMutex
{
public:
    // Marks the calling thread as an audio thread for its lifetime (nests).
    struct AudioThreadScope
    {
        AudioThreadScope();
        ~AudioThreadScope();
        AudioThreadScope(const AudioThreadScope&) = delete;
        AudioThreadScope& operator=(const AudioThreadScope&) = delete;
    };

    ModelMutex() = default;
    ModelMutex(const ModelMutex&) = delete;
    ModelMutex& operator=(const ModelMutex&) = delete;

    void lock();
    bool tryLock(int timeoutMs = 0);
    bool try_lock() { return tryLock(0); }
    void unlock();

    // Called on the holder's thread when its outermost unlock is about to
    // let the lock go, the lock still held (the hook may lock again). Not
    // called on audio threads, which must never do the document's work. Set
    // it before other threads use the lock.
    void setBeforeRelease(std::function<void()> hook) { m_beforeRelease = std::move(hook); }
    // Called on the same thread just after that outermost unlock, the lock
    // no longer held: for work that must not lengthen the hold (freeing
    // what the release hook retired); it must not take this lock. Set it as
    // the release hook is.
    void setAfterRelease(std::function<void()> hook) { m_afterRelease = std::move(hook); }

    bool isHeldByCurrentThread() const
    {
        return m_owner.load(std::memory_order_relaxed) == QThread::currentThreadId();
    }
    // The calling thread's recursion depth, 0 when it does not hold the lock.
    int depth() const { return isHeldByCurrentThread() ? m_depth : 0; }

    static bool isAudioThread();
    // lock()/tryLock() calls made, in the whole process, from inside an
    // AudioThreadScope, whether they succeeded or not.
    static quint64 audioThreadAcquisitions();

private:
    void noteAcquisition();

    QMutex m_mutex;
    std::atomic<Qt::HANDLE> m_owner{nullptr};
    int m_depth = 0; // the owner's only
    bool m_inHook = false;
    std::function<void()> m_beforeRelease;
    std::function<void()> m_afterRelease;
};
