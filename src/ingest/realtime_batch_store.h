#pragma once

// RealtimeBatchStore: stores the realtime link's datagrams on a thread of its
// own, so neither an insert, a commit, a checkpoint of the event store or of
// the history, nor a lock another writer holds ever stops the window thread.
//
//   RealtimeBatchStore batches([](RealtimeBatchStore::Outcome&& o) { ...hand o to the window thread... });
//   batches.open(store.path(), geo, &error);   // its own connection and reader
//   batches.keepHistory(options, &error);      // optional
//   batches.post(std::move(datagrams));        // from the window thread, any number of times; never waits
//                                              // (false: kept, in order, for the next post or drain)
//   batches.drain();                           // every datagram posted so far stored and delivered
//
// Each round takes what was posted (at most kRoundSize datagrams, in arrival
// order, gathered for up to kGatherMs) and stores it in one transaction of the event table and one of the
// history, exactly as the link once did on the window thread: every datagram
// decoded, parsed, located, inserted through the event writer and kept in the
// history; the history committed after the event table; a failed commit
// counts its rows as failures. The round's outcome goes to the delivery
// function, called on the storing thread, rounds in order.
//
// States: closed -> open (open) -> closed (close). open, close, keepHistory
// and resetCounts may be called only while idle (nothing posted since the last
// drain, or never): the storing thread then touches nothing.
// Failure: open fails (false, *error in Japanese naming the file) when the
// event store cannot be opened; a failing insert or commit is reported in
// the outcome, never stops the thread. The destructor stores what was posted.

#include "base/log_text_decoder.h"
#include "ingest/live_history.h"
#include "ingest/sensor_datagram.h"
#include "geo/geoipcity.h"
#include "store/event_store.h"
#include "store/event_writer.h"

#include <QMap>
#include <QNetworkDatagram>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// One received alert after it was stored: the datagram's fields and the
// reader's location of its source (city cleaned as the writer stores it; all
// four empty for an empty source).
struct RealtimeAlert {
    SensorAlert alert;
    QString sensor; // the sender's name among the listed sensors; empty when every sender is accepted
    bool stored = false; // a row was committed (false for an empty source, a failed insert or commit)
    QString city;
    QString country;
    QString latitude;
    QString longitude;
};

// One accepted datagram as the link hands it on.
struct RealtimeDatagram {
    QNetworkDatagram packet;
    QString sensor; // the sender's name when sensors are listed, else empty
    bool counted = false; // already counted as received (it was held)
};

class RealtimeBatchStore {
public:
    static constexpr size_t kRoundSize = 4096;
    // A round that finds fewer datagrams waiting waits this long for more
    // (a storm then costs few transactions; a lone alert shows no later).
    static constexpr int kGatherMs = 4;

    struct Outcome {
        std::vector<RealtimeAlert> alerts; // one per datagram, in arrival order
        qint64 received = 0; // datagrams not counted before (not held)
        QMap<QString, qint64> receivedPerSensor; // the same per sensor name
        qint64 failures = 0; // failed inserts, and rows lost to a failed commit
        QString lastError; // the round's last store or history error; empty: none
        qint64 portsOutOfRange = 0; // the writer's count since resetCounts()
        qint64 bytes = 0; // the round's datagrams' sizes, summed
    };
    using Delivery = std::function<void(Outcome&&)>;

    explicit RealtimeBatchStore(Delivery deliver);
    ~RealtimeBatchStore();
    RealtimeBatchStore(const RealtimeBatchStore&) = delete;
    RealtimeBatchStore& operator=(const RealtimeBatchStore&) = delete;

    // Opens a connection of its own to the store at storePath, and a reader
    // of the data geo was opened on (none when geo was never opened: sources
    // are then unlocated, as with that reader).
    bool open(const QString& storePath, const geoipcity& geo, QString* error);
    void close();
    bool isOpen() const { return m_store.isOpen(); }
    // See RealtimeLink::keepHistory.
    bool keepHistory(const LiveHistoryOptions& options, QString* error);
    void resetCounts() { m_writer.resetCounts(); }

    // Hands datagrams on to the storing thread without ever waiting for it:
    // false when it held the queue at that moment; the datagrams are then
    // kept, in order, and go with the next post (an empty one will do) or drain.
    bool post(std::vector<RealtimeDatagram>&& datagrams);
    // Waits until every datagram posted so far is stored and delivered.
    void drain();

private:
    void run();
    // m_handing into the queue; with m_mutex held.
    void handOn();
    // The next round out of the queue; with m_mutex held.
    std::vector<RealtimeDatagram> takeRound();
    Outcome storeRound(std::vector<RealtimeDatagram>& round);
    void handle(const RealtimeDatagram& datagram, RealtimeAlert& out, Outcome& outcome);

    Delivery m_deliver;
    EventStore m_store;
    geoipcity m_geo;
    EventWriter m_writer;
    LiveHistory m_history;
    LogTextDecoder m_decoder;
    QString m_text;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RealtimeDatagram> m_queue;
    std::vector<RealtimeDatagram> m_handing; // posted, not yet in the queue (the posting thread's own)
    bool m_busy = false;
    bool m_stop = false;
    int m_draining = 0; // callers waiting in drain(): no round waits to gather

    std::thread m_thread; // last: starts once the rest is set up
};
