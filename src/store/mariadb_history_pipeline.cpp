/*
 * Runs a read's batches on two MariaDbHistory connections, each with its own worker thread, taking
 * turns so that one batch's statements run while the batch before it may still be committing.
 * send() hands a copy of a batch to a lane's worker and blocks on the lane's condition variable
 * until the history's statements-done hook, or the end of the append, marks the lane. collect()
 * later joins that worker and merges the counts or passes on the error. settle() drains both lanes
 * before any call that uses the first connection alone.
 */
#include "store/mariadb_history_pipeline.h"

#include "base/serial_worker.h"

#include <condition_variable>
#include <mutex>

struct MariaDbHistoryPipeline::Lane {
    explicit Lane(const MariaDbHistorySettings& settings)
        : history(settings)
    {
        // The hook fires on the lane's worker thread inside history.append, so the flag is set
        // under the mutex and the waiting caller is woken.
        history.onStatementsDone([this] { mark(&Lane::statementsDone); });
    }

    // A pointer to member lets one routine set either flag; notify_all wakes send(), which waits
    // on both flags.
    void mark(bool Lane::*flag)
    {
        std::lock_guard lock(mutex);
        this->*flag = true;
        changed.notify_all();
    }

    MariaDbHistory history;
    std::mutex mutex;
    std::condition_variable changed;
    // Under mutex: the batch in flight has had its statements run / has ended.
    bool statementsDone = false;
    // True before the first batch, so a lane with nothing in flight counts as ended.
    bool ended = true;
    // The batch in flight and what became of it: the lane's thread's until
    // the caller collects it.
    bool pending = false;
    std::vector<HistoryAlert> batch;
    HistoryAppendCounts counts;
    HistoryAppendCounts* into = nullptr;
    bool ok = true;
    QString error;
    SerialWorker worker; // last: its thread ends first, after the batch it runs
};

MariaDbHistoryPipeline::MariaDbHistoryPipeline(const MariaDbHistorySettings& settings)
    : m_lanes {std::make_unique<Lane>(settings), std::make_unique<Lane>(settings)}
{
}

MariaDbHistoryPipeline::~MariaDbHistoryPipeline() = default;

MariaDbHistory& MariaDbHistoryPipeline::first() { return m_lanes[0]->history; }

bool MariaDbHistoryPipeline::open(QString* error) { return first().open(error); }

bool MariaDbHistoryPipeline::append(
    std::span<const HistoryAlert> batch, HistoryAppendCounts* counts, QString* error)
{
    if (batch.empty())
        return true;
    // Outside a read, batches still in flight are collected first; then this batch is committed on
    // the first connection before returning.
    if (!m_reading)
        return settle(error) && first().append(batch, counts, error);
    // With m_next 0, batch one goes to lane 0 and batch two to lane 1. Batch three returns to lane
    // 0 only after collect() has waited for batch one to end, and a failure of batch one is
    // reported instead of sending.
    Lane& lane = *m_lanes[std::size_t(m_next)];
    m_next = 1 - m_next;
    return collect(lane, error) && send(lane, batch, counts, error);
}

bool MariaDbHistoryPipeline::send(
    Lane& lane, std::span<const HistoryAlert> batch, HistoryAppendCounts* counts, QString* error)
{
    // The worker reads the lane's own copy, because the caller's span need not outlive append().
    lane.batch.assign(batch.begin(), batch.end());
    lane.into = counts;
    lane.pending = true;
    {
        std::lock_guard lock(lane.mutex);
        // Both flags are reset under the mutex before the worker starts, so marks left by the
        // previous batch cannot release the wait below.
        lane.statementsDone = false;
        lane.ended = false;
    }
    lane.worker.start([&lane] {
        lane.counts = {};
        lane.error.clear();
        lane.ok = lane.history.append(lane.batch, &lane.counts, &lane.error);
        lane.mark(&Lane::ended);
    });
    std::unique_lock lock(lane.mutex);
    // Waiting on ended as well covers an append that fails before its statements run and so never
    // fires the hook.
    lane.changed.wait(lock, [&lane] { return lane.statementsDone || lane.ended; });
    const bool ended = lane.ended;
    lock.unlock();
    // A batch that ended at once (refused, no server) fails now.
    return !ended || collect(lane, error);
}

bool MariaDbHistoryPipeline::collect(Lane& lane, QString* error)
{
    if (!lane.pending)
        return true;
    lane.worker.wait();
    // Pending is cleared before the outcome is checked, so a failure is reported once and a later
    // collect() returns true.
    lane.pending = false;
    lane.batch.clear();
    if (!lane.ok) {
        if (error)
            *error = lane.error;
        return false;
    }
    if (lane.into) {
        lane.into->added += lane.counts.added;
        lane.into->alreadyKept += lane.counts.alreadyKept;
    }
    return true;
}

bool MariaDbHistoryPipeline::settle(QString* error)
{
    bool ok = true;
    // Starting at m_next visits the lane holding the older batch first. Both lanes are always
    // collected, and only the first error is kept.
    for (int k = 0; k < 2; ++k) {
        QString reason;
        if (!collect(*m_lanes[std::size_t((m_next + k) % 2)], &reason) && ok) {
            ok = false;
            if (error)
                *error = reason;
        }
    }
    return ok;
}

bool MariaDbHistoryPipeline::begin(QString* error)
{
    if (!settle(error) || !first().begin(error))
        return false;
    // If the second lane cannot begin, the first lane's read is rolled back so that no read stays
    // open on it.
    if (!m_lanes[1]->history.begin(error)) {
        first().rollback();
        return false;
    }
    m_reading = true;
    m_next = 0;
    return true;
}

bool MariaDbHistoryPipeline::commit(QString* error)
{
    // A batch that failed fails the read; the caller rolls it back.
    if (!settle(error))
        return false;
    // Reading ends before the commits, so later appends go straight to the first connection. Both
    // lanes commit even when the first fails, and the result is true only when both succeed.
    m_reading = false;
    const bool ok = first().commit(error);
    return m_lanes[1]->history.commit(error) && ok;
}

void MariaDbHistoryPipeline::rollback()
{
    // Batches in flight are waited for, errors ignored, so their rows exist when each lane takes
    // its read back.
    settle(nullptr);
    m_reading = false;
    for (const auto& lane : m_lanes)
        lane->history.rollback();
}

bool MariaDbHistoryPipeline::identicalCount(const HistoryAlert& alert, qint64* count, QString* error)
{
    return settle(error) && first().identicalCount(alert, count, error);
}

bool MariaDbHistoryPipeline::count(const HistoryFilter& filter, qint64* count, QString* error)
{
    return settle(error) && first().count(filter, count, error);
}

bool MariaDbHistoryPipeline::buckets(
    const HistoryFilter& filter, qint64 bucketUs, bool perSensor, std::vector<Bucket>* out, QString* error)
{
    return settle(error) && first().buckets(filter, bucketUs, perSensor, out, error);
}

bool MariaDbHistoryPipeline::alerts(
    const HistoryFilter& filter, const std::function<bool(const HistoryAlert&)>& onAlert, QString* error)
{
    return settle(error) && first().alerts(filter, onAlert, error);
}

bool MariaDbHistoryPipeline::sensors(QStringList* out, QString* error)
{
    return settle(error) && first().sensors(out, error);
}

bool MariaDbHistoryPipeline::prune(qint64 beforeUs, qint64 maxBytes, qint64* removed, QString* error)
{
    return settle(error) && first().prune(beforeUs, maxBytes, removed, error);
}

QString MariaDbHistoryPipeline::describe() const { return m_lanes[0]->history.describe(); }
