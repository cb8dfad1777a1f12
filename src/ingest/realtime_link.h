#pragma once

// RealtimeLink: the live feed from the sensor. While open, a UDP socket on
// all addresses (IPv4 and IPv6) takes one alert per datagram, stores each
// through the event writer, counts the minute of every stored alert into the
// histogram and looks its source up; every batch it has stored is announced
// with alertsStored().
//
//   RealtimeLink link(store, geo, histogram);
//   connect(&link, &RealtimeLink::alertsStored, ..., [](const std::vector<RealtimeAlert>& a) { ... });
//   if (!link.open(9000, settings.sensorAddress, &error)) tell(error);
//   or, with named sensors: link.open(9000, {{"192.0.2.7", "dmz"}, {"192.0.2.8", "lan"}}, &error);
//   ...
//   link.close();
//
// Senders: with sensors listed, only datagrams from their addresses are
// taken, each tagged with its sender's name (RealtimeAlert::sensor, the
// facts' sensor) and counted per name; the others are counted as refused and
// dropped unread. With none listed, every sender is accepted (untagged). A
// sensor given by host name is looked up in the background (isResolving()):
// the port is bound at once, datagrams wait in the socket until every answer
// has come, and a name that does not resolve closes the link with openFailed().
//
// Storm handling: a thread of the link's own reads the socket (DatagramReader),
// so the kernel's buffer need not hold what arrives while this thread is busy
// elsewhere. This thread takes what was read, in slices of a couple of
// milliseconds, and hands it to the storing thread
// (RealtimeBatchStore), which stores them in few short transactions on a
// connection of its own; every stored batch comes back here to be counted
// and announced. So no insert, commit, checkpoint or lock of the event store
// or the history holds up the event loop. What is handed on and not yet
// stored is bounded (kMaxInFlight, kMaxInFlightBytes), so that closing or a
// hold, which wait for it to be stored, stay short. Past that bound the
// store is behind: datagrams are still taken off the socket, and kept as a
// hold keeps them (below), until the store has caught up; the kernel's
// receive buffer, small on most systems, would soon drop them. Every
// datagram is stored exactly as if it had been handled alone. received()
// counts a datagram once it is stored (or held).
//
// Holding: while another writer holds the table (a read replacing it), the
// link keeps taking datagrams off the socket but only keeps them, in arrival
// order (held(), until they are stored). When the hold ends they are stored, batch by batch, before
// anything that arrives later. Closing the link drops what it holds. What is
// held is bounded (kMaxHeld datagrams, kMaxHeldBytes): past that, datagrams
// are dropped and counted (heldDropped()). Holding first waits until what
// was handed on is stored, so the other writer finds the table free.
//
// Histogram: only an alert whose row was committed counts (an empty source,
// a failed insert or a batch whose commit failed adds nothing).
//
// History: with keepHistory(), each batch's alerts also go to the history in
// a transaction that commits with the batch's (a failed history write is
// kept in lastStoreError(); the event rows stay).
//
// Runs on the thread that owns the histogram (the window thread); the store
// and the reader given are only read for their files: the storing thread
// opens its own. Closing waits until what was handed on is stored; those
// batches are then no longer announced.

#include "base/console_options.h"
#include "ingest/datagram_reader.h"
#include "ingest/realtime_batch_store.h"

#include <QHostAddress>
#include <QHash>
#include <QList>
#include <QMap>
#include <QNetworkDatagram>
#include <QObject>
#include <QString>
#include <QTimer>

#include <mutex>
#include <deque>
#include <memory>
#include <vector>

class EventStore;
class QHostInfo;
class MinuteHistogram;
class QUdpSocket;
class geoipcity;

class RealtimeLink : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 9000;
    // Asked of the kernel for the socket's receive buffer (it may grant less).
    static constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;
    // What a hold (or a store that is behind) keeps at most: a minute of a
    // 1,000/s feed many times over, or ten seconds of a 20,000/s storm.
    static constexpr int kMaxHeld = 200000;
    static constexpr qint64 kMaxHeldBytes = 64 * 1024 * 1024;
    // What is handed to the storing thread and not yet stored, at most.
    static constexpr qint64 kMaxInFlight = 8192;
    static constexpr qint64 kMaxInFlightBytes = 16 * 1024 * 1024;

    RealtimeLink(EventStore& store, geoipcity& geo, MinuteHistogram& histogram, QObject* parent = nullptr);
    ~RealtimeLink() override;

    // Binds port on every local address, exclusively, and starts receiving.
    // sensorAddress: the only sender to accept (an address, or a host name
    // looked up in the background, see Senders), or empty for every sender.
    // Fails with *error (in Japanese, the system's text in brackets) when the
    // port cannot be bound (held by another program); the link then stays
    // closed; so it does when the store cannot be opened on a connection of
    // the storing thread's own. An open link is closed first. Counts restart.
    bool open(quint16 port, const QString& sensorAddress, QString* error = nullptr);
    // The same with named sensors: only senders at their addresses (or host
    // names) are taken, each tagged with its name; empty: every sender.
    bool open(quint16 port, const QList<NamedSensor>& sensors, QString* error = nullptr);
    // A sensor's host name is being looked up; nothing is taken meanwhile.
    bool isResolving() const { return !m_lookups.isEmpty(); }
    // Stops receiving and releases the port; datagrams not yet taken are dropped.
    void close();
    bool isOpen() const;
    quint16 localPort() const;

    // Holds (true) or stores (false) what arrives; see Holding above. Ending
    // a hold stores what was held on the following turns of the event loop.
    void setHolding(bool hold);
    qint64 held() const { return m_held.size() + m_heldInFlight; }
    // A hold is on (else what is held waits for a store that is behind).
    bool isHolding() const { return m_holding; }
    // Datagrams dropped because what the link keeps (in a hold, or while the
    // store is behind) was full.
    qint64 heldDropped() const { return m_heldDropped; }

    // Keeps every stored alert in the history too (see LiveHistory); false
    // with *error naming the history when it cannot be opened.
    bool keepHistory(const LiveHistoryOptions& options, QString* error);

    bool acceptsEverySender() const { return !m_sensorsListed; }
    qint64 received() const { return m_received; }   // accepted datagrams
    qint64 refused() const { return m_refused; }     // from other senders
    // Accepted datagrams per sensor name (empty while every sender is accepted).
    const QMap<QString, qint64>& receivedPerSensor() const { return m_perSensor; }
    qint64 stored() const { return m_stored; }      // rows committed
    // Handed to the storing thread and not yet counted back (stored and announced).
    qint64 inFlight() const { return m_inFlight; }
    qint64 storeFailures() const { return m_storeFailures; }
    qint64 portsOutOfRange() const { return m_portsOutOfRange; } // stored as 0
    const QString& lastStoreError() const { return m_lastStoreError; }
    // Datagrams the kernel dropped because the receive buffer was full; -1
    // when unknown. Read live, so cheap enough for a status line, not per datagram.
    qint64 kernelDrops() const;
    int receiveBufferBytes() const;

Q_SIGNALS:
    // One batch, in arrival order, after its transaction was committed.
    void alertsStored(const std::vector<RealtimeAlert>& alerts);
    // The sensor's host name did not resolve: the link has closed itself.
    void openFailed(const QString& error);

private:
    void onSensorResolved(const QHostInfo& info);
    void onReadyRead();
    void onWatchdog();
    // takeBatch() again on a later turn of the event loop (once, however often asked).
    void takeLater();
    // One slice: at most kSliceNs of work or kSliceSize datagrams, handed on
    // (or held); another turn follows while something can move.
    void takeBatch();
    void handOnSlice();
    void postOrRetry(std::vector<RealtimeDatagram>&& slice);
    // On this thread: the batches the storing thread has stored since, queued
    // to be announced.
    void onStored();
    // Moves the stored batches from the storing thread's inbox to m_storedBatches.
    void takeInbox();
    // Announces the next kAnnounceSize alerts stored; one part per turn of
    // the event loop, so a large batch never holds it up.
    void announce();
    bool storeIsBehind() const;
    // Moves what the socket holds into m_held, within the same time budget.
    void holdPending();
    // The next accepted datagram, held ones first; false when none is waiting.
    using Datagram = RealtimeDatagram;
    bool nextDatagram(Datagram& datagram);
    // The socket's next datagram from an accepted sender (others are counted
    // as refused); false when none is waiting.
    bool receiveAccepted(Datagram& datagram);
    bool hasWaiting() const;
    void countStored(const std::vector<RealtimeAlert>& batch);
    // Whether sender is accepted, and its name (*name) when sensors are listed.
    bool accepts(const QHostAddress& sender, QString* name) const;
    void addSensor(const NamedSensor& sensor);
    void hold(Datagram& datagram);

    EventStore& m_store;
    geoipcity& m_geo;
    MinuteHistogram& m_histogram;
    std::unique_ptr<QUdpSocket> m_socket; // bound here; read by m_reader
    std::unique_ptr<DatagramReader> m_reader;
    bool m_takeQueued = false; // a takeBatch() is due on a later turn
    QTimer m_watchdog;
    struct Sender {
        QHostAddress address;
        QString name;
    };
    QList<Sender> m_sensors;
    bool m_sensorsListed = false; // an empty m_sensors then accepts nobody (yet)
    QHash<int, NamedSensor> m_lookups; // host names being looked up, by lookup id
    bool m_holding = false;
    bool m_repostQueued = false; // a post the storing thread's lock put off is due again
    QList<Datagram> m_held; // accepted datagrams, oldest first
    qint64 m_heldBytes = 0;
    qint64 m_heldDropped = 0;
    // Stored batches not yet wholly announced, oldest first, and how many
    // alerts of the first one are.
    std::deque<RealtimeBatchStore::Outcome> m_storedBatches;
    size_t m_announced = 0;
    bool m_announceQueued = false;
    qint64 m_inFlight = 0; // datagrams handed on, not yet announced
    qint64 m_inFlightBytes = 0;
    qint64 m_heldInFlight = 0; // of those, the ones that were held
    // Stored batches handed over by the storing thread.
    std::mutex m_inboxMutex;
    std::vector<RealtimeBatchStore::Outcome> m_inbox;
    qint64 m_received = 0;
    qint64 m_refused = 0;
    QMap<QString, qint64> m_perSensor;
    qint64 m_stored = 0;
    qint64 m_storeFailures = 0;
    QString m_lastStoreError;
    qint64 m_portsOutOfRange = 0;
    // Last: its thread delivers to the members above until it is destroyed.
    RealtimeBatchStore m_batches;
};
