/*
 * A single worker thread takes queued batches from a deque and appends each to the backend. post()
 * blocks the producer while two batches wait. drain() waits until the queue is empty and the
 * worker is idle, then hands over the summed counts. One mutex and one condition variable cover
 * every change to the queue and the busy, failed and stop flags. The first failed append keeps its
 * error and drops what waits.
 */
#include "store/history_batch_thread.h"

namespace {

// Two batches waiting bound what a read holds beside the one being appended.
constexpr size_t kMaxQueued = 2;

} // namespace

HistoryBatchThread::HistoryBatchThread(HistoryBackend& backend)
    : m_backend(backend)
    , m_thread([this] { run(); })
{
}

HistoryBatchThread::~HistoryBatchThread()
{
    {
        // What still waits is dropped: a read that ends so rolls back anyway.
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

void HistoryBatchThread::post(std::vector<HistoryAlert>&& batch)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() < kMaxQueued || m_failed; });
    if (m_failed)
        return;
    m_queue.push_back(std::move(batch));
    m_changed.notify_all();
}

bool HistoryBatchThread::drain(HistoryAppendCounts* counts, QString* error)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return (m_queue.empty() && !m_busy) || m_failed; });
    // Even when a failure ended the first wait, this holds until no append is under way, so the
    // backend is the caller's again on return.
    m_changed.wait(lock, [this] { return !m_busy; });
    if (m_failed) {
        if (error)
            *error = m_error;
        return false;
    }
    // std::exchange zeroes the totals as it hands them over, so a later drain() adds only batches
    // appended since.
    counts->added += std::exchange(m_counts.added, 0);
    counts->alreadyKept += std::exchange(m_counts.alreadyKept, 0);
    return true;
}

void HistoryBatchThread::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The destructor clears the queue before setting m_stop, so the loop ends without
        // appending anything more.
        m_changed.wait(lock, [this] { return !m_queue.empty() || m_stop; });
        if (m_queue.empty())
            return;
        std::vector<HistoryAlert> batch = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        // Unlocked during the append so post() can queue the next batch meanwhile.
        lock.unlock();
        HistoryAppendCounts counts;
        QString error;
        const bool ok = m_backend.append(batch, &counts, &error);
        batch.clear();
        lock.lock();
        m_busy = false;
        m_counts.added += counts.added;
        m_counts.alreadyKept += counts.alreadyKept;
        if (!ok && !m_failed) {
            m_failed = true;
            m_error = error;
            m_queue.clear();
        }
        m_changed.notify_all();
    }
}
