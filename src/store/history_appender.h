#pragma once

// HistoryAppender: one read's alerts into the history, whatever the backend.
//   HistoryAppender h(backend, origin, readTimeUs);
//   h.begin(&error);                     // with the event table's transaction
//   for each stored alert: h.add(alert); // sets source, ordinal, defaults
//   h.commit(&error) after the event table committed, else h.rollback();
//   h.counts().added / .alreadyKept for the read's summary
//
// Identity ordinals: the n-th alert of this read identical to earlier ones
// (same instant, event, addresses and ports) gets ordinal n, so two identical
// alerts in one microsecond stay two, and reading the same log again gives
// the same ordinals and adds nothing. A read that goes on where an earlier
// read of the same source stopped (only the bytes a log grew by) calls
// continueFrom() first: each identity then counts on from what the history
// holds. The read's identities are remembered in a table of hashes that
// forgets what lies more than an hour before the newest instant once it
// grows large (a live feed runs for days).
//
// Rows go to the backend in batches, all inside the one transaction begun by
// begin(): a read that fails or is cancelled rolls back and leaves the
// history as it was. A full batch gets its ordinals and is written on a
// thread of the appender's own while the caller (a read's storing thread)
// fills the next; flush(), commit() and rollback() wait for it, so the
// backend is never used by two threads at once. States: idle -> open
// (begin) -> idle (commit/rollback); add() outside begin() .. commit() is
// refused. The identities met are kept from one begin() to the next (a live
// feed's batches). The caller's thread is the backend's between batches.
// Failure: add() and commit() return false with error() naming the history
// (a batch written beside the caller fails at the next add() or commit()).

#include "base/serial_worker.h"
#include "store/history_backend.h"
#include "store/identity_counts.h"


#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class HistoryAppender {
public:
    // readTimeUs: the instant given to alerts that came without one.
    HistoryAppender(HistoryBackend& backend, AlertOrigin origin, qint64 readTimeUs);
    ~HistoryAppender();
    HistoryAppender(const HistoryAppender&) = delete;
    HistoryAppender& operator=(const HistoryAppender&) = delete;

    bool begin(QString* error);
    void continueFrom() { m_continue = true; }
    // The origin of the alerts added from now on (a live feed's sender
    // changes from datagram to datagram).
    void setOrigin(AlertOrigin origin)
    {
        const bool otherName = origin.name != m_origin.name;
        if (otherName)
            m_originKey = qHash(origin.name);
        m_originChanged = m_originChanged || otherName || origin.sensor != m_origin.sensor
            || origin.kind != m_origin.kind;
        m_origin = std::move(origin);
    }
    // Fills the instant (the read's time when it has none) and queues the
    // alert; a full batch gets the source, the sensor (the origin's when the
    // alert names none) and the ordinals, and goes to the backend.
    bool add(HistoryAlert alert);
    // Sends the queued alerts to the backend (still inside the transaction).
    bool flush();
    bool commit(QString* error);
    void rollback();

    const HistoryAppendCounts& counts() const { return m_counts; }
    const QString& error() const { return m_error; }
    const AlertOrigin& origin() const { return m_origin; }
    bool isOpen() const { return m_open; }

    static constexpr size_t kBatchSize = 4096;

private:
    // Alerts on their way to the backend. Their source and default sensor
    // are filled in where the batch is written, from the origins it names.
    struct Batch {
        std::vector<HistoryAlert> alerts;
        std::vector<quint64> keys; // the origin's hash of each alert (its identity's once written)
        std::vector<std::pair<size_t, AlertOrigin>> origins; // the origin from each alert on
        void clear();
    };

    // The queued batch to the backend, beside the caller.
    bool send();
    // A new batch, with the room of a written one when there is one.
    Batch takeSpentBatch();
    // Waits for the batch the worker writes; false when it failed (its
    // error is then error()).
    bool settle();
    // The batch's origins, ordinals, then the backend.
    bool write(Batch& batch, QString* error);
    static void fillOrigins(Batch& batch);
    bool assignOrdinals(Batch& batch, QString* error);
    bool assignOrdinal(HistoryAlert& alert, quint64 key, QString* error);
    void forgetOld();

    HistoryBackend& m_backend;
    AlertOrigin m_origin;
    quint64 m_originKey = 0; // the hash of the origin's name, kept to spare hashing it per alert
    qint64 m_readTimeUs;
    bool m_originChanged = false; // since the last alert added
    Batch m_batch;
    // Full batches waiting for the worker besides the one it writes: a batch
    // that takes the worker long does not hold the caller at once.
    static constexpr size_t kBatchesWaiting = 2;
    std::unique_ptr<SerialWorker> m_worker; // made for the first full batch
    std::atomic_bool m_sendOk = true; // the worker's batches so far; the error in m_sendError
    std::mutex m_spentMutex;
    std::vector<Batch> m_spent; // written and emptied by the worker, to be filled again
    QString m_sendError;
    IdentityCounts m_seen; // alerts of each identity met so far
    qint64 m_newestUs = 0;
    qsizetype m_forgetAbove; // the size of m_seen that makes it forget
    HistoryAppendCounts m_counts;
    QString m_error;
    bool m_open = false;
    bool m_continue = false;
};
