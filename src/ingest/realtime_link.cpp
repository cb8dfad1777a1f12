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

// A batch holds the event loop for at most this long; at 20,000 datagrams a
// second the kernel buffer holds several hundred milliseconds, so batches of
// a few milliseconds never let it fill.
constexpr int kBatchMs = 8;
constexpr int kBatchSize = 2000;
// Well inside what the receive buffer holds at storm rates.
constexpr int kWatchdogMs = 50;

} // namespace

RealtimeLink::RealtimeLink(EventStore& store, geoipcity& geo, MinuteHistogram& histogram, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_geo(geo)
    , m_histogram(histogram)
    , m_writer(store, geo)
{
    // The console counts unlocated sources itself, within bounds.
    m_writer.setKeepsUnlocatedAddresses(false);
    m_watchdog.setInterval(kWatchdogMs);
    connect(&m_watchdog, &QTimer::timeout, this, &RealtimeLink::onWatchdog);
}

RealtimeLink::~RealtimeLink() = default;

bool RealtimeLink::keepHistory(const LiveHistoryOptions& options, QString* error)
{
    m_writer.setHistory(nullptr);
    if (!m_history.open(options, error))
        return false;
    m_writer.setHistory(m_history.appender());
    return true;
}

bool RealtimeLink::open(quint16 port, const QString& sensorAddress, QString* error)
{
    close();
    m_received = m_refused = m_stored = m_storeFailures = m_heldDropped = 0;
    m_lastStoreError.clear();
    m_writer.resetCounts();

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
    connect(socket.get(), &QUdpSocket::readyRead, this, &RealtimeLink::onReadyRead);
    m_socket = std::move(socket);
    m_watchdog.start();

    m_sensors.clear();
    const QString name = sensorAddress.trimmed();
    QHostAddress literal;
    if (literal.setAddress(name)) {
        m_sensors << literal;
    } else if (!name.isEmpty()) {
        // A name server may take seconds to answer: never on this thread.
        m_sensorName = name;
        m_lookupId = QHostInfo::lookupHost(name, this, &RealtimeLink::onSensorResolved);
    }
    return true;
}

void RealtimeLink::onSensorResolved(const QHostInfo& info)
{
    if (info.lookupId() != m_lookupId)
        return; // the lookup of a link closed since
    m_lookupId = -1;
    m_sensors = info.addresses();
    if (m_sensors.isEmpty()) {
        const QString error
            = tr("センサーのアドレス %1 が見つかりません。設定のセンサーアドレスを確かめてください。")
                  .arg(m_sensorName);
        close();
        Q_EMIT openFailed(error);
        return;
    }
    takeBatch(); // what waited in the socket meanwhile
}

void RealtimeLink::close()
{
    m_watchdog.stop();
    m_held.clear();
    m_heldBytes = 0;
    // A lookup under way is not aborted (Qt then never frees its answer
    // object): its late answer no longer matches m_lookupId and is ignored.
    m_lookupId = -1;
    m_sensorName.clear();
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->close();
    m_socket.reset();
}

void RealtimeLink::setHolding(bool hold)
{
    m_holding = hold;
    if (!hold && !m_held.isEmpty())
        QTimer::singleShot(0, this, &RealtimeLink::storeHeld);
}

void RealtimeLink::storeHeld()
{
    // One batch per turn of the event loop, like a storm from the socket; a
    // batch starts with m_held, so nothing newer overtakes what was held.
    if (m_holding || m_held.isEmpty())
        return;
    takeBatch();
    if (!m_held.isEmpty())
        QTimer::singleShot(0, this, &RealtimeLink::storeHeld);
}

bool RealtimeLink::isOpen() const { return m_socket != nullptr; }

quint16 RealtimeLink::localPort() const { return m_socket ? m_socket->localPort() : 0; }

qint64 RealtimeLink::kernelDrops() const { return m_socket ? udpSocketDrops(m_socket->socketDescriptor()) : -1; }

int RealtimeLink::receiveBufferBytes() const
{
    return m_socket ? m_socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt() : 0;
}

bool RealtimeLink::accepts(const QHostAddress& sender) const
{
    if (m_sensors.isEmpty())
        return true;
    for (const QHostAddress& sensor : m_sensors) {
        if (sender.isEqual(sensor, QHostAddress::TolerantConversion))
            return true;
    }
    return false;
}

void RealtimeLink::onReadyRead()
{
    // One batch per signal. Reading re-arms the socket's notifier, so while
    // datagrams remain the signal comes again on the next turn of the event
    // loop, after whatever else waits.
    takeBatch();
}

void RealtimeLink::onWatchdog()
{
    // The socket disarms its notifier while a read notification is handled
    // and re-arms it only on a read; a notification that finds the datagram
    // already taken (it raced a batch) leaves it disarmed, and the link would
    // go deaf while the kernel buffer fills. Taking what waits re-arms it.
    takeBatch();
}

bool RealtimeLink::hasWaiting() const
{
    return m_socket && !isResolving() && (!m_held.isEmpty() || m_socket->hasPendingDatagrams());
}

void RealtimeLink::holdPending()
{
    QElapsedTimer clock;
    clock.start();
    QNetworkDatagram datagram;
    int taken = 0;
    while (taken++ < kBatchSize && clock.elapsed() < kBatchMs && receiveAccepted(datagram))
        hold(datagram);
}

void RealtimeLink::hold(const QNetworkDatagram& datagram)
{
    const qint64 size = datagram.data().size();
    if (m_held.size() >= kMaxHeld || m_heldBytes + size > kMaxHeldBytes) {
        ++m_heldDropped;
        return;
    }
    m_heldBytes += size;
    m_held.append(datagram);
}

bool RealtimeLink::nextDatagram(QNetworkDatagram& datagram)
{
    if (m_held.isEmpty())
        return receiveAccepted(datagram);
    datagram = m_held.takeFirst();
    m_heldBytes -= datagram.data().size();
    return true;
}

bool RealtimeLink::receiveAccepted(QNetworkDatagram& out)
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.isValid())
            return false; // a receive error: the next signal or watchdog tick tries again
        if (!accepts(datagram.senderAddress())) {
            ++m_refused;
            continue;
        }
        ++m_received;
        out = datagram;
        return true;
    }
    return false;
}

void RealtimeLink::takeBatch()
{
    if (!hasWaiting())
        return;
    if (m_holding) {
        holdPending();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // One transaction per batch; should another connection hold the store,
    // the rows go in one by one instead.
    const bool transaction = m_store.begin();
    const bool history = m_history.begin();
    std::vector<RealtimeAlert> batch;
    QNetworkDatagram datagram;
    while (int(batch.size()) < kBatchSize && clock.elapsed() < kBatchMs && nextDatagram(datagram)) {
        batch.emplace_back();
        handle(datagram, batch.back());
    }
    QString error;
    // The live rows stay even when the history cannot take them.
    if (history && !m_history.flush(&m_lastStoreError))
        m_history.rollback();
    if (transaction && !m_store.commit(&error)) {
        m_history.rollback();
        m_store.rollback();
        m_lastStoreError = error;
        for (RealtimeAlert& a : batch) {
            m_storeFailures += a.stored ? 1 : 0;
            a.stored = false;
        }
    }
    m_history.commit(&m_lastStoreError);
    countStored(batch);
    if (!batch.empty())
        Q_EMIT alertsStored(batch);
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

void RealtimeLink::handle(const QNetworkDatagram& datagram, RealtimeAlert& out)
{
    m_decoder.decode(datagram.data(), m_text);
    out.alert = sensor_datagram::parse(m_text);
    const SensorAlert& a = out.alert;
    const QStringView stamp = QStringView(m_text).left(m_text.indexOf(u','));
    if (!m_writer.addlist(a.sip, a.sport, a.dip, a.dport, a.message, a.wtime,
            m_history.facts(datagram.senderAddress(), stamp))) {
        ++m_storeFailures;
        m_lastStoreError = m_writer.lastError();
    } else {
        out.stored = !a.sip.isEmpty();
    }
    if (a.sip.isEmpty())
        return;
    m_geo.GeoIP_record_by_addr(a.sip);
    out.country = m_geo.country();
    out.city = EventWriter::cleanCity(m_geo.city());
    out.latitude = m_geo.latitude();
    out.longitude = m_geo.longtude();
}
