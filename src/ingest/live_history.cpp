/*
 * Links realtime datagrams to the history. open builds a backend and a HistoryAppender with a
 * realtime origin. Each datagram's facts call resets the origin to its sender's address and sensor
 * name and reads its stamp into an instant. flush, commit and rollback pass through and do nothing
 * when off.
 */
#include "ingest/live_history.h"

#include "base/stamp_clock.h"
#include "ingest/read_history.h"
#include "store/history_location.h"

#include <QDateTime>

LiveHistory::LiveHistory() = default;

LiveHistory::~LiveHistory() { close(); }

// Closing first drops any earlier appender and backend. An empty location leaves the history off
// and still succeeds, and the options are kept only on success.
bool LiveHistory::open(const LiveHistoryOptions& options, QString* error)
{
    close();
    if (options.location.isEmpty())
        return true;
    m_backend = openHistoryBackend(options.location, error);
    if (!m_backend)
        return false;
    m_options = options;
    m_zone = ReadHistory::zone(options.zone);
    m_appender = std::make_unique<HistoryAppender>(*m_backend,
        AlertOrigin { AlertOrigin::Kind::Realtime, {}, {} }, QDateTime::currentMSecsSinceEpoch() * 1000);
    return true;
}

void LiveHistory::close()
{
    // The appender goes first, since it was built on a reference to the backend.
    m_appender.reset();
    m_backend.reset();
}

bool LiveHistory::begin() { return m_appender && m_appender->begin(nullptr); }

QString LiveHistory::sensorName(const QHostAddress& sender, const QString& address) const
{
    for (const NamedSensor& sensor : m_options.sensors) {
        const QHostAddress named(sensor.address.trimmed());
        if (sensor.address.trimmed() == address
            || (!named.isNull() && named.isEqual(sender, QHostAddress::TolerantConversion)))
            return sensor.name;
    }
    return address;
}

AlertFacts LiveHistory::facts(const QHostAddress& sender, QStringView stamp)
{
    AlertFacts facts;
    if (!m_appender)
        return facts;
    // An IPv4 sender on the dual-stack socket comes as ::ffff:a.b.c.d.
    bool v4 = false;
    const quint32 ipv4 = sender.toIPv4Address(&v4);
    const QString address = v4 ? QHostAddress(ipv4).toString() : sender.toString();
    const QString sensor = sensorName(sender, address);
    m_appender->setOrigin({ AlertOrigin::Kind::Realtime, address, sensor });
    const qint64 arrivalUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    // Each datagram on its own, the arrival its year's reference: a link
    // that runs across New Year reads both sides right.
    StampClock clock(m_zone, arrivalUs);
    facts.stamp = stamp.toString();
    // An unreadable stamp takes the arrival time.
    facts.instantUs = clock.instant(stamp).value_or(arrivalUs);
    facts.sensor = sensor;
    return facts;
}

// Off or not open counts as success; otherwise the error is the appender's.
bool LiveHistory::flush(QString* error)
{
    if (!m_appender || !m_appender->isOpen() || m_appender->flush())
        return true;
    if (error)
        *error = m_appender->error();
    return false;
}

void LiveHistory::commit(QString* error)
{
    if (m_appender && m_appender->isOpen())
        m_appender->commit(error);
}

void LiveHistory::rollback()
{
    if (m_appender)
        m_appender->rollback();
}
