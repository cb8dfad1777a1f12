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

#include "base/console_options.h"
#include "base/log_text_decoder.h"
#include "ingest/sensor_datagram.h"
#include "ingest/live_history.h"
#include "store/event_writer.h"

#include <QHostAddress>
#include <QHash>
#include <QList>
#include <QMap>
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
    QString sensor; // the sender's name among the listed sensors; empty when every sender is accepted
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
    qint64 held() const { return m_held.size(); }
    // Datagrams dropped because the hold was full.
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
    struct Datagram {
        QNetworkDatagram packet;
        QString sensor; // the sender's name, see Senders
    };
    bool nextDatagram(Datagram& datagram);
    // The socket's next datagram from an accepted sender (others are counted
    // as refused); false when none is waiting.
    bool receiveAccepted(Datagram& datagram);
    bool hasWaiting() const;
    void countStored(const std::vector<RealtimeAlert>& batch);
    // Whether sender is accepted, and its name (*name) when sensors are listed.
    bool accepts(const QHostAddress& sender, QString* name) const;
    void addSensor(const NamedSensor& sensor);
    void hold(const Datagram& datagram);
    void handle(const Datagram& datagram, RealtimeAlert& out);

    EventStore& m_store;
    geoipcity& m_geo;
    MinuteHistogram& m_histogram;
    EventWriter m_writer;
    LiveHistory m_history;
    LogTextDecoder m_decoder;
    std::unique_ptr<QUdpSocket> m_socket;
    QTimer m_watchdog;
    struct Sender {
        QHostAddress address;
        QString name;
    };
    QList<Sender> m_sensors;
    bool m_sensorsListed = false; // an empty m_sensors then accepts nobody (yet)
    QHash<int, NamedSensor> m_lookups; // host names being looked up, by lookup id
    bool m_holding = false;
    QList<Datagram> m_held; // accepted datagrams, oldest first
    qint64 m_heldBytes = 0;
    qint64 m_heldDropped = 0;
    QString m_text;
    qint64 m_received = 0;
    qint64 m_refused = 0;
    QMap<QString, qint64> m_perSensor;
    qint64 m_stored = 0;
    qint64 m_storeFailures = 0;
    QString m_lastStoreError;
};
