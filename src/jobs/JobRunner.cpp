#include "JobRunner.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// The window shows whole percents; posting smaller steps would only wake the
// GUI thread for nothing.
constexpr double kProgressStep = 0.005;

} // namespace

void JobContext::setProgress(double fraction)
{
    m_runner->reportProgress(fraction);
}

bool JobContext::cancelRequested() const
{
    return m_runner->m_cancel.load(std::memory_order_relaxed);
}

JobRunner::JobRunner(QObject* parent) : QObject(parent)
{
    m_worker = std::thread([this] { workerLoop(); });
}

JobRunner::~JobRunner()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_cancel = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

bool JobRunner::conflicts(const Job& a, const Job& b)
{
    if (a.documentWide || b.documentWide)
        return true;
    for (int t : a.tracks)
        if (b.tracks.contains(t))
            return true;
    return false;
}

bool JobRunner::start(Job job, QString* why)
{
    QString message;
    const bool silent = job.silent;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<std::atomic<bool>*> yielding;
        for (const auto& e : m_queue) {
            if (!conflicts(e->job, job))
                continue;
            if (e->job.giveWay) {
                yielding << e->job.giveWay.get();
                continue;
            }
            if (job.mayWait && !e->job.replacesDocument && e->job.label != job.label)
                continue; // its begin waits until this one has finished
            message = tr("«%1» no puede empezar mientras se ejecuta «%2».").arg(job.label, e->job.label);
            break;
        }
        if (message.isEmpty()) {
            // Jobs run one after another, so the new one starts once those
            // that give way have stopped.
            for (std::atomic<bool>* flag : std::as_const(yielding))
                flag->store(true);
            if (m_queue.empty()) {
                m_progress = -1.0;
                m_progressShown = -1.0;
            }
            auto e = std::make_shared<Entry>();
            e->job = std::move(job);
            m_queue.push_back(std::move(e));
        }
    }
    if (!message.isEmpty()) {
        if (why)
            *why = message;
        if (silent) {
            // Its caller tries again later; the user did not ask for it.
            qDebug().noquote() << "[JobRunner] not now:" << message;
            return false;
        }
        qWarning().noquote() << "[JobRunner] refused:" << message;
        emit refused(message);
        return false;
    }
    beginReady();
    announce();
    return true;
}

void JobRunner::beginReady(bool inFinish)
{
    // Inside a finish the install is not over yet: what waits for it begins
    // once the finish has returned, or once the finish itself waits.
    if (m_finishing > 0 && !inFinish)
        return;
    for (;;) {
        std::shared_ptr<Entry> next;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (std::size_t i = 0; i < m_queue.size() && !next; ++i) {
                const auto& e = m_queue[i];
                if (e->ready || e->beginning)
                    continue;
                bool blocked = false;
                for (std::size_t k = 0; k < i && !blocked; ++k)
                    blocked = conflicts(m_queue[k]->job, e->job);
                if (!blocked)
                    next = e;
            }
            if (!next)
                return;
            next->beginning = true;
        }
        bool failed = false;
        if (next->job.begin) {
            try {
                next->job.begin();
            } catch (const std::exception& ex) {
                qWarning().noquote() << "[JobRunner]" << next->job.label << "failed to begin:" << ex.what();
                failed = true;
            } catch (...) {
                qWarning().noquote() << "[JobRunner]" << next->job.label << "failed to begin";
                failed = true;
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (failed) {
                next->job.work = nullptr;
                next->job.finish = nullptr;
            }
            next->ready = true;
        }
        m_wake.notify_all();
    }
}

void JobRunner::announce()
{
    const bool nowBusy = busy();
    const QString now = label();
    const QString next = waiting();
    if (nowBusy != m_busyShown || now != m_labelShown || next != m_waitingShown) {
        m_busyShown = nowBusy;
        m_labelShown = now;
        m_waitingShown = next;
        emit busyChanged();
        emit progressChanged();
    }
}

bool JobRunner::busy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_queue.empty() || m_finishing > 0;
}

QString JobRunner::label() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.empty() ? QString() : m_queue.front()->job.label;
}

double JobRunner::progress() const
{
    return m_progress.load(std::memory_order_relaxed);
}

bool JobRunner::shown() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_queue.empty() && !m_queue.front()->job.silent;
}

QString JobRunner::waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::size_t i = 1; i < m_queue.size(); ++i)
        if (!m_queue[i]->job.silent)
            return m_queue[i]->job.label;
    return {};
}

bool JobRunner::has(const QString& label) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& e : m_queue)
        if (e->job.label == label)
            return true;
    return false;
}

bool JobRunner::isTrackBusy(int track) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& e : m_queue)
        if ((e->job.documentWide && e->job.blocksEdits) || e->job.tracks.contains(track))
            return true;
    return false;
}

bool JobRunner::editsBlocked() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& e : m_queue)
        if (e->job.blocksEdits)
            return true;
    return false;
}

QString JobRunner::editsBlockedBy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& e : m_queue)
        if (e->job.blocksEdits)
            return e->job.label;
    return {};
}

void JobRunner::waitForIdle()
{
    if (QThread::currentThread() != thread()) {
        qWarning() << "[JobRunner] waitForIdle called off the GUI thread; not waiting";
        return;
    }
    // Called from a finish (a handler of the install's signal that saves),
    // the finishes under way are the caller's own: they end only once this
    // returns, so they are not waited for, and what the finish started
    // begins now that the finish waits for it.
    const int own = m_finishing;
    const auto pending = [this, own] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_queue.empty() || m_finishing > own;
    };
    while (pending()) {
        if (own > 0)
            beginReady(true);
        QEventLoop loop;
        bool woken = false;
        const auto wake = [&loop, &woken] {
            woken = true;
            loop.quit();
        };
        connect(this, &JobRunner::jobFinished, &loop, wake);
        connect(this, &JobRunner::busyChanged, &loop, wake);
        if (!pending())
            break;
        loop.exec();
        // Once the application was told to quit, a new event loop returns at
        // once: the job's finish would then never run and this would spin.
        // Events are still handled by hand until the job is done.
        if (!woken && pending())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void JobRunner::reportProgress(double fraction)
{
    if (!std::isfinite(fraction))
        return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    m_progress.store(fraction, std::memory_order_relaxed);
    const double shown = m_progressShown.load(std::memory_order_relaxed);
    if (shown >= 0.0 && std::abs(fraction - shown) < kProgressStep && fraction < 1.0)
        return;
    // One post in flight at a time; it reads the latest value when it runs.
    if (m_progressPosted.exchange(true))
        return;
    // Named slots, not functors: a queued functor is state of ours handed
    // over through Qt's event queue, which ThreadSanitizer cannot see order.
    QMetaObject::invokeMethod(this, "showProgress", Qt::QueuedConnection);
}

void JobRunner::showProgress()
{
    m_progressPosted = false;
    m_progressShown = m_progress.load(std::memory_order_relaxed);
    emit progressChanged();
}

void JobRunner::workerLoop()
{
    for (;;) {
        std::shared_ptr<Entry> next;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // In start order; one that waits for its begin holds back
            // those behind it too, so finishes keep that order.
            m_wake.wait(lock, [this] {
                if (m_stopping)
                    return true;
                for (const auto& e : m_queue)
                    if (!e->workDone)
                        return e->ready;
                return false;
            });
            if (m_stopping)
                return;
            for (const auto& e : m_queue)
                if (!e->workDone) {
                    next = e;
                    break;
                }
        }
        JobContext ctx(this);
        if (next->job.work) {
            try {
                next->job.work(ctx);
            } catch (const std::exception& ex) {
                qWarning().noquote() << "[JobRunner]" << next->job.label << "failed:" << ex.what();
                next->job.finish = nullptr;
            } catch (...) {
                qWarning().noquote() << "[JobRunner]" << next->job.label << "failed";
                next->job.finish = nullptr;
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            next->workDone = true;
            if (m_stopping)
                return;
        }
        QMetaObject::invokeMethod(this, "finishFront", Qt::QueuedConnection);
    }
}

void JobRunner::finishFront()
{
    // The worker runs jobs in queue order, so each post finishes the oldest
    // one; the job leaves the queue before its finish runs, so the install it
    // makes (and any edit of the same tracks it starts) is not refused as a
    // conflict with itself.
    std::shared_ptr<Entry> done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.empty() || !m_queue.front()->workDone)
            return;
        done = m_queue.front();
        m_queue.pop_front();
        ++m_finishing;
        if (!m_queue.empty()) {
            m_progress = -1.0;
            m_progressShown = -1.0;
        }
    }
    if (done->job.finish)
        done->job.finish();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_finishing;
    }
    emit jobFinished(done->job.label);
    beginReady();
    announce();
}
