/*
 * Hands parsed alerts from the reading thread to a storing thread in fixed batches. push fills
 * m_filling, and once it holds kBatchSize records post moves it to m_full and takes an empty batch
 * from m_free, waiting if none is free. run takes batches oldest first, stores each record through
 * the writer, and returns the batch to m_free. m_mutex guards the queues, m_busy and m_stop, and
 * m_changed wakes both sides. A failed insert sets m_failed and clears what waits, so later pushes
 * return false; finish waits until nothing is queued or being stored, then joins the thread.
 */
#include "ingest/alert_store_thread.h"

#include "ingest/import_cycle_summary.h"
#include "store/event_writer.h"

namespace {

// Batches in circulation: one filled by the reader, one stored, the rest
// waiting either way. Bounds what a read holds beside the table.
constexpr size_t kBatches = 4;

} // namespace

AlertStoreThread::AlertStoreThread(EventWriter& writer, ReadCounts& counts)
    : m_writer(writer)
    , m_counts(counts)
    , m_filling(kBatchSize)
    , m_thread([this] { run(); })
{
    // m_filling is the first of the kBatches, so kBatches - 1 = 3 start free. The lock orders
    // these writes before the already running thread can touch m_free.
    std::lock_guard lock(m_mutex);
    for (size_t i = 1; i < kBatches; ++i)
        m_free.emplace_back(kBatchSize);
}

AlertStoreThread::~AlertStoreThread() { stop(); }

void AlertStoreThread::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        // Clearing m_full drops the batches not yet stored, so run returns as soon as the batch it
        // holds is done.
        m_full.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

bool AlertStoreThread::push(const AlertRecord& record)
{
    if (failed())
        return false;
    m_filling[m_filled++] = record;
    return added();
}

bool AlertStoreThread::push(AlertRecord&& record)
{
    if (failed())
        return false;
    std::swap(m_filling[m_filled++], record);
    return added();
}

bool AlertStoreThread::added()
{
    if (m_filled == kBatchSize)
        post();
    return !failed();
}

void AlertStoreThread::post()
{
    std::unique_lock lock(m_mutex);
    // With every batch queued or in use, the reader blocks here until run returns one. After a
    // failure the filled records are discarded instead.
    m_changed.wait(lock, [this] { return !m_free.empty() || m_failed; });
    if (m_failed) {
        m_filled = 0;
        return;
    }
    m_filling.resize(m_filled);
    m_full.push_back(std::move(m_filling));
    m_filling = std::move(m_free.back());
    m_free.pop_back();
    m_filled = 0;
    m_changed.notify_all();
}

bool AlertStoreThread::finish(QString* error)
{
    if (m_filled > 0)
        post();
    {
        std::unique_lock lock(m_mutex);
        // m_busy covers the batch run has already taken off m_full, so finish does not return
        // while its last records are still being inserted.
        m_changed.wait(lock, [this] { return (m_full.empty() && !m_busy) || m_failed; });
    }
    stop();
    if (m_failed && error)
        *error = m_error;
    return !m_failed;
}

bool AlertStoreThread::store(AlertRecord& r)
{
    const qint64 before = m_writer.rowsStored();
    // The record's texts go to the history: the reader fills new ones.
    const bool ok = m_writer.addlist(
        std::move(r.sip), r.sport, std::move(r.dip), r.dport, std::move(r.wmsg), std::move(r.wtime), std::move(r.facts));
    if (ok)
        countRecord(m_counts, r, m_writer.rowsStored() != before);
    return ok;
}

void AlertStoreThread::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_full.empty() || m_stop; });
        if (m_full.empty())
            return;
        Batch batch = std::move(m_full.front());
        m_full.pop_front();
        m_busy = true;
        lock.unlock();
        bool ok = true;
        for (AlertRecord& record : batch) {
            if (!(ok = store(record)))
                break;
        }
        batch.resize(kBatchSize); // the records keep their buffers for the next fill
        lock.lock();
        m_busy = false;
        m_free.push_back(std::move(batch));
        if (!ok) {
            m_error = m_writer.lastError();
            m_failed = true;
            m_full.clear();
        }
        m_changed.notify_all();
    }
}
