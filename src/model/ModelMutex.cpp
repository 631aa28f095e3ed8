/*
 * Builds a recursive lock from a plain QMutex: the stored owner id tells lock() and tryLock()
 * whether to raise the depth or take the mutex, and unlock() counts back down, running the hooks
 * around the outermost release. Depth and the hook flag belong to the holder. A thread-local scope
 * count marks audio threads, whose attempts are counted and whose releases skip both hooks.
 */
#include "ModelMutex.h"

namespace {

thread_local int t_audioScopes = 0;
std::atomic<quint64> g_audioAcquisitions{0};

} // namespace

ModelMutex::AudioThreadScope::AudioThreadScope() { ++t_audioScopes; }
ModelMutex::AudioThreadScope::~AudioThreadScope() { --t_audioScopes; }

bool ModelMutex::isAudioThread() { return t_audioScopes > 0; }

quint64 ModelMutex::audioThreadAcquisitions() { return g_audioAcquisitions.load(std::memory_order_relaxed); }

void ModelMutex::noteAcquisition()
{
    if (t_audioScopes > 0)
        g_audioAcquisitions.fetch_add(1, std::memory_order_relaxed);
}

void ModelMutex::lock()
{
    noteAcquisition();
    const Qt::HANDLE self = QThread::currentThreadId();
    // A match can only be this thread's own store, so relaxed order is enough; another thread's id
    // just leads to the mutex.
    if (m_owner.load(std::memory_order_relaxed) == self) {
        ++m_depth;
        return;
    }
    m_mutex.lock();
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
}

bool ModelMutex::tryLock(int timeoutMs)
{
    noteAcquisition();
    const Qt::HANDLE self = QThread::currentThreadId();
    if (m_owner.load(std::memory_order_relaxed) == self) {
        ++m_depth;
        return true;
    }
    if (!m_mutex.tryLock(timeoutMs))
        return false;
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
    return true;
}

void ModelMutex::unlock()
{
    Q_ASSERT(isHeldByCurrentThread() && m_depth > 0);
    if (m_depth == 1 && !m_inHook && m_beforeRelease && t_audioScopes == 0) {
        // The hook runs one level deeper, so its own lock/unlock pairs neither
        // release the lock nor call it again.
        m_inHook = true;
        ++m_depth;
        m_beforeRelease();
        --m_depth;
        m_inHook = false;
    }
    if (--m_depth > 0)
        return;
    const bool after = !m_inHook && m_afterRelease && t_audioScopes == 0;
    // Cleared while the mutex is still held; afterwards it could wipe out the next holder's id.
    m_owner.store(nullptr, std::memory_order_relaxed);
    m_mutex.unlock();
    if (after)
        m_afterRelease();
}
