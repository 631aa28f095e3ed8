#pragma once

#include <algorithm>
#include <functional>

// One job's progress over steps of different cost (a measurement, a copy of
// the source, a scan, an overview), each given a weight: a step that tells
// its own share done moves the whole from where the steps before it ended.
// The value told only rises, whatever a step tells, so a step that turns
// out to be needless can be skipped without a jump back.
class ProgressShares
{
public:
    using Progress = std::function<void(double)>;

    ProgressShares(const Progress& progress, double total) : m_progress(progress), m_total(total) {}

    // The steps from here on weigh `total` together, and share what is left
    // of the whole: for a job that learns its remaining work halfway.
    void rest(double total)
    {
        m_from = m_last;
        m_done = 0.0;
        m_total = total;
    }

    // Part (0..1) of the next step, which weighs `weight`.
    void within(double weight, double part) { tell(m_done + std::clamp(part, 0.0, 1.0) * weight); }
    // The next step, weighing `weight`, is done (or not needed).
    void done(double weight)
    {
        m_done += weight;
        tell(m_done);
    }
    // A kernel's own progress as that of the next step; empty when the job
    // does not listen, so the kernel skips its reports.
    Progress step(double weight)
    {
        if (!m_progress)
            return {};
        return [this, weight](double part) { within(weight, part); };
    }

private:
    void tell(double done)
    {
        if (!m_progress || !(m_total > 0.0))
            return;
        const double v = std::min(1.0, m_from + (1.0 - m_from) * done / m_total);
        if (v <= m_last)
            return;
        m_last = v;
        m_progress(v);
    }

    Progress m_progress;
    double m_total = 0.0;
    double m_from = 0.0;
    double m_done = 0.0;
    double m_last = 0.0;
};
