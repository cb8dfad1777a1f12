#pragma once

// HistoryBatchThread: hands a read's batches to the history backend on a
// thread of its own, so the read goes on parsing, locating and storing while
// the history takes the previous batch.
//   HistoryBatchThread t(backend);
//   t.post(std::move(batch));            // waits while two batches are queued
//   if (!t.drain(&counts, &error)) ...;  // every posted batch appended (or failed)
// The backend is used by this thread alone between post() and drain(); the
// caller touches it again only after drain() (SQLite and ODBC connections
// allow a connection to change threads so). After a failed append the rest
// is dropped and drain() reports that failure. The destructor drops what
// waits and lets an append under way end.

#include "store/history_backend.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class HistoryBatchThread {
public:
    explicit HistoryBatchThread(HistoryBackend& backend);
    ~HistoryBatchThread();
    HistoryBatchThread(const HistoryBatchThread&) = delete;
    HistoryBatchThread& operator=(const HistoryBatchThread&) = delete;

    void post(std::vector<HistoryAlert>&& batch);
    // Waits until every posted batch is appended; adds their counts to
    // *counts. False with *error when an append failed.
    bool drain(HistoryAppendCounts* counts, QString* error);

private:
    void run();

    HistoryBackend& m_backend;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<HistoryAlert>> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    bool m_failed = false;
    QString m_error;
    HistoryAppendCounts m_counts;
    std::thread m_thread; // last: starts once the rest is set up
};
