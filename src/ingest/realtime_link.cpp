#include "ingest/realtime_link.h"

#include "geo/geoipcity.h"
#include "ingest/minute_histogram.h"
#include "ingest/udp_drops.h"
#include "store/event_store.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

// Taking datagrams off the socket holds the event loop for at most this long
// a turn; at 20,000 datagrams a second the kernel buffer holds several
// hundred milliseconds, so slices this short never let it fill.
constexpr qint64 kSliceNs = 1500000;
constexpr int kSliceSize = 2000;
// Alerts announced per turn of the event loop: what the windows do with
// them then stays well inside a frame.
constexpr size_t kAnnounceSize = 256;
// Well inside what the receive buffer holds at storm rates.
constexpr int kWatchdogMs = 50;

} // namespace

RealtimeLink::RealtimeLink(EventStore& store, geoipcity& geo, MinuteHistogram& histogram, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_geo(geo)
    , m_histogram(histogram)
    , m_batches([this](RealtimeBatchStore::Outcome&& outcome) {
        // On the storing thread: counted and announced on this object's.
        std::lock_guard lock(m_inboxMutex);
        m_inbox.push_back(std::move(outcome));
        if (m_inbox.size() == 1)
            QMetaObject::invokeMethod(this, &RealtimeLink::onStored, Qt::QueuedConnection);
    })
{
    m_watchdog.setInterval(kWatchdogMs);
    connect(&m_watchdog, &QTimer::timeout, this, &RealtimeLink::onWatchdog);
}

RealtimeLink::~RealtimeLink() { close(); }

bool RealtimeLink::keepHistory(const LiveHistoryOptions& options, QString* error)
{
    m_batches.drain();
    return m_batches.keepHistory(options, error);
}

bool RealtimeLink::open(quint16 port, const QString& sensorAddress, QString* error)
{
    const QString address = sensorAddress.trimmed();
    QList<NamedSensor> sensors;
    if (!address.isEmpty())
        sensors << NamedSensor {address, address};
    return open(port, sensors, error);
}

bool RealtimeLink::open(quint16 port, const QList<NamedSensor>& sensors, QString* error)
{
    close();
    m_received = m_refused = m_stored = m_storeFailures = m_heldDropped = 0;
    m_perSensor.clear();
    m_lastStoreError.clear();
    m_portsOutOfRange = 0;
    m_batches.resetCounts();
    if (!m_batches.open(m_store.path(), m_geo, error))
        return false;

    auto socket = std::make_unique<QUdpSocket>();
    // Exclusive: a port another program holds is reported, not shared.
    if (!socket->bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress)) {
        if (error)
            *error = tr("UDP ポート %1 を開けません。ほかのプログラムが使っている可能性があります。\n(%2)")
                         .arg(port)
                         .arg(socket->errorString());
        return false;
    }
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
    m_socket = std::move(socket);
    // The reader's thread only queues a call here; the link may close meanwhile.
    m_reader = std::make_unique<DatagramReader>(m_socket->socketDescriptor(),
        [this] { QMetaObject::invokeMethod(this, &RealtimeLink::onReadyRead, Qt::QueuedConnection); });
    m_watchdog.start();

    m_sensors.clear();
    m_sensorsListed = false;
    for (const NamedSensor& sensor : sensors)
        addSensor(sensor);
    return true;
}

void RealtimeLink::addSensor(const NamedSensor& sensor)
{
    const QString address = sensor.address.trimmed();
    if (address.isEmpty())
        return;
    m_sensorsListed = true;
    NamedSensor named {address, sensor.name.trimmed().isEmpty() ? address : sensor.name.trimmed()};
    QHostAddress literal;
    if (literal.setAddress(address)) {
        m_sensors << Sender {literal, named.name};
        return;
    }
    // A name server may take seconds to answer: never on this thread.
    m_lookups.insert(QHostInfo::lookupHost(address, this, &RealtimeLink::onSensorResolved), named);
}

void RealtimeLink::onSensorResolved(const QHostInfo& info)
{
    const auto found = m_lookups.constFind(info.lookupId());
    if (found == m_lookups.cend())
        return; // the lookup of a link closed since
    const NamedSensor sensor = *found;
    m_lookups.erase(found);
    if (info.addresses().isEmpty()) {
        const QString error
            = tr("センサーのアドレス %1 が見つかりません。設定のセンサーアドレスを確かめてください。")
                  .arg(sensor.address);
        close();
        Q_EMIT openFailed(error);
        return;
    }
    for (const QHostAddress& address : info.addresses())
        m_sensors << Sender {address, sensor.name};
    takeBatch(); // what waited in the socket meanwhile
}

void RealtimeLink::close()
{
    m_watchdog.stop();
    m_held.clear();
    m_heldBytes = 0;
    // A lookup under way is not aborted (Qt then never frees its answer
    // object): its late answer no longer matches a lookup id and is ignored.
    m_lookups.clear();
    // What was handed on is stored, but no longer announced.
    m_batches.drain();
    takeInbox();
    m_inFlight = m_inFlightBytes = m_heldInFlight = 0;
    m_storedBatches.clear();
    m_announced = 0;
    m_batches.close();
    m_reader.reset(); // what it read and nobody took is dropped
    if (!m_socket)
        return;
    m_socket->close();
    m_socket.reset();
}

void RealtimeLink::setHolding(bool hold)
{
    m_holding = hold;
    if (hold) {
        // The other writer finds the table free, and what was stored before
        // is announced before its table replaces it.
        m_batches.drain();
        onStored();
        while (!m_storedBatches.empty())
            announce();
    }
    // What was held goes on one batch per turn of the event loop, like a
    // storm from the socket.
    if (!hold && !m_held.isEmpty())
        takeLater();
}

bool RealtimeLink::storeIsBehind() const
{
    return m_inFlight >= kMaxInFlight || m_inFlightBytes >= kMaxInFlightBytes;
}

bool RealtimeLink::isOpen() const { return m_socket != nullptr; }

quint16 RealtimeLink::localPort() const { return m_socket ? m_socket->localPort() : 0; }

qint64 RealtimeLink::kernelDrops() const { return m_socket ? udpSocketDrops(m_socket->socketDescriptor()) : -1; }

int RealtimeLink::receiveBufferBytes() const
{
    return m_socket ? m_socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt() : 0;
}

bool RealtimeLink::accepts(const QHostAddress& sender, QString* name) const
{
    if (!m_sensorsListed)
        return true;
    for (const Sender& sensor : m_sensors) {
        if (sender.isEqual(sensor.address, QHostAddress::TolerantConversion)) {
            *name = sensor.name;
            return true;
        }
    }
    return false;
}

void RealtimeLink::onReadyRead()
{
    // One batch per wake; what the reader still holds is taken on the next
    // turns of the event loop, after whatever else waits.
    takeBatch();
}

void RealtimeLink::onWatchdog()
{
    // A backstop: whatever waits is taken within a watchdog period even if
    // no wake came for it.
    takeBatch();
}

void RealtimeLink::takeLater()
{
    if (m_takeQueued)
        return;
    m_takeQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_takeQueued = false;
        takeBatch();
    });
}

bool RealtimeLink::hasWaiting() const
{
    return m_reader && !isResolving() && (!m_held.isEmpty() || m_reader->hasWaiting());
}

void RealtimeLink::holdPending()
{
    QElapsedTimer clock;
    clock.start();
    Datagram datagram;
    int taken = 0;
    while (taken++ < kSliceSize && clock.nsecsElapsed() < kSliceNs && receiveAccepted(datagram))
        hold(datagram);
}

void RealtimeLink::hold(Datagram& datagram)
{
    datagram.counted = true;
    ++m_received;
    if (m_sensorsListed)
        ++m_perSensor[datagram.sensor];
    if (m_held.size() >= kMaxHeld || m_heldBytes + datagram.packet.data().size() > kMaxHeldBytes) {
        ++m_heldDropped;
        return;
    }
    m_heldBytes += datagram.packet.data().size();
    m_held.append(datagram);
}

bool RealtimeLink::nextDatagram(Datagram& datagram)
{
    if (m_held.isEmpty())
        return receiveAccepted(datagram);
    datagram = m_held.takeFirst();
    m_heldBytes -= datagram.packet.data().size();
    return true;
}

bool RealtimeLink::receiveAccepted(Datagram& out)
{
    QNetworkDatagram datagram;
    while (m_reader && m_reader->take(datagram)) {
        out.sensor.clear();
        if (!accepts(datagram.senderAddress(), &out.sensor)) {
            ++m_refused;
            continue;
        }
        out.packet = std::move(datagram);
        out.counted = false; // counted once stored, or when held
        return true;
    }
    return false;
}

void RealtimeLink::takeBatch()
{
    if (!hasWaiting())
        return;
    // While the store is behind, what arrives waits here, in order, and is
    // handed on (before anything later) once the store's batches come back.
    if (m_holding || storeIsBehind())
        holdPending();
    else
        handOnSlice();
    // Another turn while something can move: what the reader holds always
    // (into a slice or the hold), what is held once neither a hold nor the
    // store stops it (a store behind goes on when its next batch comes back).
    if (m_reader->hasWaiting() || (!m_held.isEmpty() && !m_holding && !storeIsBehind()))
        takeLater();
}

void RealtimeLink::handOnSlice()
{
    QElapsedTimer clock;
    clock.start();
    std::vector<Datagram> slice;
    while (int(slice.size()) < kSliceSize && clock.nsecsElapsed() < kSliceNs) {
        Datagram datagram; // fresh: a moved-from datagram cannot be assigned to
        if (!nextDatagram(datagram))
            break;
        m_inFlightBytes += datagram.packet.data().size();
        m_heldInFlight += datagram.counted ? 1 : 0;
        slice.push_back(std::move(datagram));
    }
    m_inFlight += qint64(slice.size());
    postOrRetry(std::move(slice));
}

void RealtimeLink::postOrRetry(std::vector<Datagram>&& slice)
{
    // The storing thread held its queue: what was handed on waits in the
    // store, in order, and is posted again shortly (also when nothing more arrives).
    if (m_batches.post(std::move(slice)) || m_repostQueued)
        return;
    m_repostQueued = true;
    QTimer::singleShot(1, this, [this] {
        m_repostQueued = false;
        postOrRetry({});
    });
}

void RealtimeLink::takeInbox()
{
    std::lock_guard lock(m_inboxMutex);
    for (RealtimeBatchStore::Outcome& batch : m_inbox)
        m_storedBatches.push_back(std::move(batch));
    m_inbox.clear();
}

void RealtimeLink::onStored()
{
    takeInbox();
    if (!m_announceQueued)
        announce();
}

void RealtimeLink::announce()
{
    m_announceQueued = false;
    if (m_storedBatches.empty())
        return;
    RealtimeBatchStore::Outcome& batch = m_storedBatches.front();
    const size_t end = std::min(batch.alerts.size(), m_announced + kAnnounceSize);
    std::vector<RealtimeAlert> part(std::make_move_iterator(batch.alerts.begin() + qsizetype(m_announced)),
                                    std::make_move_iterator(batch.alerts.begin() + qsizetype(end)));
    m_announced = end;
    const bool wasBehind = storeIsBehind();
    if (end == batch.alerts.size()) {
        // The batch's counts once all of it is counted in the histogram too.
        m_inFlight -= qint64(batch.alerts.size());
        m_heldInFlight -= qint64(batch.alerts.size()) - batch.received;
        m_inFlightBytes -= batch.bytes;
        m_received += batch.received;
        for (auto it = batch.receivedPerSensor.cbegin(); it != batch.receivedPerSensor.cend(); ++it)
            m_perSensor[it.key()] += it.value();
        m_storeFailures += batch.failures;
        if (!batch.lastError.isEmpty())
            m_lastStoreError = batch.lastError;
        m_portsOutOfRange = batch.portsOutOfRange;
        m_storedBatches.pop_front();
        m_announced = 0;
    }
    countStored(part);
    if (!part.empty())
        Q_EMIT alertsStored(part); // may close the link
    if (!m_storedBatches.empty()) {
        m_announceQueued = true;
        QTimer::singleShot(0, this, &RealtimeLink::announce);
    }
    if (wasBehind && !storeIsBehind())
        takeBatch(); // what waited meanwhile, held ones first
}

void RealtimeLink::countStored(const std::vector<RealtimeAlert>& batch)
{
    for (const RealtimeAlert& a : batch) {
        if (!a.stored)
            continue;
        ++m_stored;
        if (a.alert.hasTimeStamp) {
            m_histogram.setLastAlertDate(a.alert.alertDate);
            if (a.alert.minuteOfDay >= 0)
                m_histogram.countSlot(a.alert.minuteOfDay);
        }
    }
}
