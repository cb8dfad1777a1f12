#pragma once

// AlertStoreThread: a read's alerts stored through an EventWriter on a thread
// of its own, so one core parses and locates the next lines while the other
// inserts.
//   AlertStoreThread t(writer, counts);
//   for each alert the reader gives: t.push(record);  // false: storing failed, stop reading
//   (or t.push(std::move(record)): no copy, record gets back an earlier one's buffers)
//   ok = t.finish(&error);                            // every pushed alert stored (or the failure)
//
// Order: one thread takes the alerts in the order pushed, so the table gets
// the rows exactly as a read that stores line by line would. Batches of
// records circulate between the reader and the thread (a fixed few, reused),
// so memory stays the same whatever the log's size, and a reader that runs
// ahead waits.
//
// Thread: push() and finish() on the reader's thread. Between the
// construction and finish() (or the destruction) the writer, its store and
// its history, and counts belong to the storing thread; the caller touches
// them again only afterwards. The writer must have no stamp clock: stamps are
// read on the reader's thread, in log order.
//
// Failure: the first failed insert stops the storing; push() then returns
// false and finish() gives the writer's error. Destroying without finish()
// (a cancelled read) drops what waits and lets the alert being stored end.

#include "ingest/alert_log_parser.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class EventWriter;
struct ReadCounts;

class AlertStoreThread {
public:
    // counts: each alert's outcome is counted into it (countRecord).
    AlertStoreThread(EventWriter& writer, ReadCounts& counts);
    ~AlertStoreThread();
    AlertStoreThread(const AlertStoreThread&) = delete;
    AlertStoreThread& operator=(const AlertStoreThread&) = delete;

    // Queues a copy of record; false once storing has failed.
    bool push(const AlertRecord& record);
    // Queues record itself, without copying its texts: record is left
    // holding an alert stored earlier (or a blank one), whose unshared
    // buffers a reader that overwrites every field fills again without
    // allocating. False once storing has failed.
    bool push(AlertRecord&& record);
    bool failed() const { return m_failed.load(std::memory_order_relaxed); }
    // Stores what is queued, waits for it and ends the thread. False with
    // *error (the writer's) when an insert failed.
    bool finish(QString* error);

    static constexpr size_t kBatchSize = 1024;

private:
    using Batch = std::vector<AlertRecord>;

    bool added(); // one more record in the batch being filled
    void post();
    void run();
    bool store(AlertRecord& record); // hands its texts on
    void stop();

    EventWriter& m_writer;
    ReadCounts& m_counts;
    Batch m_filling; // the reader's
    size_t m_filled = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_full; // waiting to be stored, oldest first
    std::vector<Batch> m_free; // stored, to be filled again
    bool m_busy = false; // a batch is being stored
    bool m_stop = false;
    std::atomic_bool m_failed { false };
    QString m_error;
    std::thread m_thread; // last: starts once the rest is set up
};
