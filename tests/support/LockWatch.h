#pragma once

#include "ModelMutex.h"

#include <atomic>
#include <chrono>
#include <thread>

// A thread that keeps taking the document's lock while it runs and keeps the
// longest time it had to wait for it: how long the lock was unavailable to
// anybody else.
class LockWatch
{
public:
    explicit LockWatch(ModelMutex* lock)
        : m_thread([this, lock] {
            using clock = std::chrono::steady_clock;
            while (!m_stop.load()) {
                // Only a lock that is taken counts: a wait of the watcher's own
                // (its thread not running on a busy machine) is no hold.
                if (lock->tryLock()) {
                    lock->unlock();
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    continue;
                }
                const auto t0 = clock::now();
                lock->lock();
                const auto t1 = clock::now();
                lock->unlock();
                const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
                if (ms > m_max.load())
                    m_max.store(ms);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        })
    {
    }
    ~LockWatch() { stop(); }
    LockWatch(const LockWatch&) = delete;
    LockWatch& operator=(const LockWatch&) = delete;

    // The longest wait, in milliseconds; the watch ends.
    double stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_max.load();
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_max{0.0};
    std::thread m_thread;
};
