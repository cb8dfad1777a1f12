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
//   ...
//   link.close();
//
// Senders: with a sensor address set, only datagrams from that address are
// taken; the others are counted as refused and dropped unread. With none set,
// every sender is accepted. A sensor given by host name is looked up in the
// background (isResolving()): the port is bound at once, datagrams wait in
// the socket until the answer comes, and a name that does not resolve closes
// the link with openFailed().
//
// Storm handling: datagrams are taken in batches of a few milliseconds, each
// batch one short transaction, so the event loop turns between batches and
// the kernel's (enlarged) receive buffer covers the gaps. Every datagram is
// stored exactly as if it had been handled alone.
//
// Holding: while another writer holds the table (a read replacing it), the
// link keeps taking datagrams off the socket but only keeps them, in arrival
// order (held()). When the hold ends they are stored, batch by batch, before
// anything that arrives later. Closing the link drops what it holds. What is
// held is bounded (kMaxHeld datagrams, kMaxHeldBytes): past that, datagrams
// are dropped and counted (heldDropped()).
//
// Histogram: only an alert whose row was committed counts (an empty source,
// a failed insert or a batch whose commit failed adds nothing).
//
// History: with keepHistory(), each batch's alerts also go to the history in
// a transaction that commits with the batch's (a failed history write is
// kept in lastStoreError(); the event rows stay).
//
// Runs on the thread that owns the store, the reader and the histogram.

#include "base/log_text_decoder.h"
#include "ingest/sensor_datagram.h"
#include "ingest/live_history.h"
#include "store/event_writer.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

class EventStore;
class QHostInfo;
class MinuteHistogram;
class QUdpSocket;
class geoipcity;

// One received alert after it was stored: the datagram's fields and the
// reader's location of its source (city cleaned as the writer stores it; all
// four empty for an empty source).
struct RealtimeAlert {
    SensorAlert alert;
    bool stored = false; // a row was committed (false for an empty source, a failed insert or commit)
    QString city;
    QString country;
    QString latitude;
    QString longitude;
};

class RealtimeLink : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 9000;
    // Asked of the kernel for the socket's receive buffer (it may grant less).
    static constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;
    // What a hold keeps at most: a minute of a 1,000/s feed many times over.
    static constexpr int kMaxHeld = 200000;
    static constexpr qint64 kMaxHeldBytes = 64 * 1024 * 1024;

    RealtimeLink(EventStore& store, geoipcity& geo, MinuteHistogram& histogram, QObject* parent = nullptr);
    ~RealtimeLink() override;

    // Binds port on every local address, exclusively, and starts receiving.
    // sensorAddress: the only sender to accept (an address, or a host name
    // looked up in the background, see Senders), or empty for every sender.
    // Fails with *error (in Japanese, the system's text in brackets) when the
    // port cannot be bound (held by another program); the link then stays
    // closed. An open link is closed first. Counts restart.
    bool open(quint16 port, const QString& sensorAddress, QString* error = nullptr);
    // The sensor's host name is being looked up; nothing is taken meanwhile.
    bool isResolving() const { return m_lookupId >= 0; }
    // Stops receiving and releases the port; datagrams not yet taken are dropped.
    void close();
    bool isOpen() const;
    quint16 localPort() const;

    // Holds (true) or stores (false) what arrives; see Holding above. Ending
    // a hold stores what was held on the following turns of the event loop.
    void setHolding(bool hold);
    qint64 held() const { return m_held.size(); }
    // Datagrams dropped because the hold was full.
    qint64 heldDropped() const { return m_heldDropped; }

    // Keeps every stored alert in the history too (see LiveHistory); false
    // with *error naming the history when it cannot be opened.
    bool keepHistory(const LiveHistoryOptions& options, QString* error);

    bool acceptsEverySender() const { return m_sensors.isEmpty() && !isResolving(); }
    qint64 received() const { return m_received; }   // accepted datagrams
    qint64 refused() const { return m_refused; }     // from other senders
    qint64 stored() const { return m_stored; }      // rows committed
    qint64 storeFailures() const { return m_storeFailures; }
    qint64 portsOutOfRange() const { return m_writer.portsOutOfRange(); } // stored as 0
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
    // One batch: at most kBatchMs of work or kBatchSize datagrams.
    void takeBatch();
    // Moves what the socket holds into m_held, within the same time budget.
    void holdPending();
    void storeHeld();
    // The next accepted datagram, held ones first; false when none is waiting.
    bool nextDatagram(QNetworkDatagram& datagram);
    // The socket's next datagram from an accepted sender (others are counted
    // as refused); false when none is waiting.
    bool receiveAccepted(QNetworkDatagram& datagram);
    bool hasWaiting() const;
    void countStored(const std::vector<RealtimeAlert>& batch);
    bool accepts(const QHostAddress& sender) const;
    void hold(const QNetworkDatagram& datagram);
    void handle(const QNetworkDatagram& datagram, RealtimeAlert& out);

    EventStore& m_store;
    geoipcity& m_geo;
    MinuteHistogram& m_histogram;
    EventWriter m_writer;
    LiveHistory m_history;
    LogTextDecoder m_decoder;
    std::unique_ptr<QUdpSocket> m_socket;
    QTimer m_watchdog;
    QList<QHostAddress> m_sensors;
    QString m_sensorName; // while it is looked up
    int m_lookupId = -1;
    bool m_holding = false;
    QList<QNetworkDatagram> m_held; // accepted datagrams, oldest first
    qint64 m_heldBytes = 0;
    qint64 m_heldDropped = 0;
    QString m_text;
    qint64 m_received = 0;
    qint64 m_refused = 0;
    qint64 m_stored = 0;
    qint64 m_storeFailures = 0;
    QString m_lastStoreError;
};
