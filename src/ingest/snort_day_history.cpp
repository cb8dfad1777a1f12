#include "ingest/snort_day_history.h"

#include "base/cancel_flag.h"
#include "base/stamp_clock.h"
#include "geo/geoipcity.h"
#include "ingest/snort_day_sensors.h"
#include "ingest/sql_import.h"
#include "store/event_writer.h"
#include "store/history_appender.h"
#include "store/snort_database.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>

#include <vector>

namespace {

const QString kCancelled = snortReadCancelledText();

// The columns of a page, in the order of pageQuery's select list.
enum Column { Cid, Stamp, Name, Gid, Sid, Rev, Priority, Class, Src, Dst, Proto, TcpSport, TcpDport, UdpSport,
    UdpDport, kColumns };

QString pageQuery(int rows)
{
    return QStringLiteral(
        "select e.cid, e.timestamp, s.sig_name, s.sig_gid, s.sig_sid, s.sig_rev, s.sig_priority, c.sig_class_name,"
        " i.ip_src, i.ip_dst, i.ip_proto, t.tcp_sport, t.tcp_dport, u.udp_sport, u.udp_dport"
        " from event e"
        " left join signature s on s.sig_id = e.signature"
        " left join sig_class c on c.sig_class_id = s.sig_class_id"
        " left join iphdr i on i.sid = e.sid and i.cid = e.cid"
        " left join tcphdr t on t.sid = e.sid and t.cid = e.cid"
        " left join udphdr u on u.sid = e.sid and u.cid = e.cid"
        " where e.sid = ? and e.cid > ? and e.cid <= ? and e.timestamp >= ? and e.timestamp < ?"
        " order by e.cid limit %1")
        .arg(rows);
}


int number(const SnortTable& table, int column, int row, int none = 0)
{
    bool ok = false;
    const int n = table.at(column, row).toString().toInt(&ok);
    return ok ? n : none;
}

QString protocolName(int proto)
{
    switch (proto) {
    case 1: return QStringLiteral("ICMP");
    case 2: return QStringLiteral("IGMP");
    case 6: return QStringLiteral("TCP");
    case 17: return QStringLiteral("UDP");
    case 47: return QStringLiteral("GRE");
    case 50: return QStringLiteral("ESP");
    case 58: return QStringLiteral("IPV6-ICMP");
    default: return QStringLiteral("PROTO:%1").arg(proto);
    }
}

// "2011-11-11 09:30:00" as the stamp clock reads a stamp with its year.
QString clockStamp(const QString& timestamp)
{
    if (timestamp.size() < 19)
        return {};
    return timestamp.mid(5, 2) + QLatin1Char('/') + timestamp.mid(8, 2) + QLatin1Char('/') + timestamp.left(4)
        + QLatin1Char('-') + timestamp.mid(11, 8);
}

// Sets the alert's location as the event table keeps it, through the geo
// reader; false when its source has none. (A lookup costs about what a cache
// of the day's mostly distinct sources would.)
bool locate(geoipcity& geo, HistoryAlert& alert)
{
    geo.GeoIP_record_by_addr(alert.sip);
    alert.city = EventWriter::cleanCity(geo.city());
    alert.country = geo.country();
    alert.latitude = geo.latitude();
    alert.longitude = geo.longtude();
    return !alert.latitude.isEmpty() && !alert.longitude.isEmpty();
}

// One day's read: pages of each sensor's events into the appender.
class DayReader {
public:
    DayReader(SnortDatabase& db, HistoryAppender& appender, geoipcity& geo, const SnortDayHistoryRequest& request,
        SnortDayHistoryResult& result, const std::function<void(const LogImportProgress&)>& progress,
        const std::atomic_bool* cancel)
        : m_db(db)
        , m_appender(appender)
        , m_geo(geo)
        , m_request(request)
        , m_result(result)
        , m_progress(progress)
        , m_cancel(cancel)
        , m_page(kColumns, std::max(1, request.pageRows) + 1)
        , m_query(pageQuery(std::max(1, request.pageRows)))
    {
    }

    // The day's events of all sensors, for progress.
    void setTotal(qint64 total)
    {
        m_total = total;
        m_clock.start();
    }
    // True after a failure of the history (not of the database).
    bool historyFailed() const { return m_historyFailed; }

    // One sensor's events of the day, page by page, in cid order.
    bool read(const SnortDaySensor& sensor, const QString& from, const QString& to, QString* error)
    {
        StampClock clock(*StampClock::zoneFromSetting(m_request.serverZone), QDateTime::currentMSecsSinceEpoch() * 1000);
        QString after = QString::number(sensor.firstCid.toLongLong() - 1);
        for (;;) {
            int n = 0;
            if (cancelled(m_cancel))
                return stop(error);
            if (!m_db.query_to_table(m_query, {sensor.sid.toUtf8(), after.toUtf8(), sensor.lastCid.toUtf8(),
                                                  from.toUtf8(), to.toUtf8()},
                    m_page, kColumns, n, error))
                return false;
            for (int r = 1; r <= n; ++r) {
                if (!take(sensor.name, clock, r, error))
                    return false;
            }
            if (n < m_page.rows() - 1)
                break;
            after = m_page.at(Cid, n).toString();
        }
        m_result.skippedHourStamps += clock.skippedHourStamps();
        return true;
    }

private:
    bool take(const QString& sensor, StampClock& clock, int r, QString* error)
    {
        ReadCounts& counts = m_result.counts;
        ++counts.found;
        ++counts.perSensor[sensor];
        HistoryAlert a;
        a.sip = convert_IP(snortField(m_page, Src, r).isEmpty() ? -1.0 : m_page.at(Src, r).toString().toDouble());
        if (a.sip.isEmpty()) {
            ++counts.skippedNotAddress; // no IPv4 header
            return progressed(error);
        }
        a.dip = convert_IP(m_page.at(Dst, r).toString().toDouble());
        a.stamp = snortField(m_page, Stamp, r);
        a.wtime = a.stamp.mid(11);
        a.instantUs = clock.instant(clockStamp(a.stamp)).value_or(AlertFacts::kNoInstant);
        a.sensor = sensor;
        a.event = m_page.at(Name, r).toString(); // "-" for a signature without a name, as the event table has it
        const QString sid = snortField(m_page, Sid, r);
        if (!sid.isEmpty())
            a.rule = QStringLiteral("%1:%2:%3").arg(number(m_page, Gid, r, 1)).arg(sid).arg(number(m_page, Rev, r));
        a.priority = number(m_page, Priority, r);
        a.classification = snortField(m_page, Class, r);
        a.protocol = protocolName(number(m_page, Proto, r));
        const bool tcp = !snortField(m_page, TcpSport, r).isEmpty();
        a.sport = number(m_page, tcp ? TcpSport : UdpSport, r);
        a.dport = number(m_page, tcp ? TcpDport : UdpDport, r);
        if (!locate(m_geo, a)) {
            ++counts.unlocatedAlerts;
            m_unlocated.insert(a.sip);
            counts.unlocatedAddresses = m_unlocated.size();
        }
        if (!m_appender.add(std::move(a))) {
            m_historyFailed = true;
            if (error)
                *error = m_appender.error();
            return false;
        }
        ++counts.stored;
        return progressed(error);
    }

    // Events read so far, polled for cancel and reported now and then.
    bool progressed(QString* error)
    {
        const qint64 done = m_result.counts.found;
        if ((done & 255) != 0)
            return true;
        if (cancelled(m_cancel))
            return stop(error);
        if (m_progress && m_clock.elapsed() >= 100) {
            m_progress({done, done, m_total});
            m_clock.restart();
        }
        return true;
    }

    bool stop(QString* error)
    {
        if (error)
            *error = kCancelled;
        return false;
    }

    SnortDatabase& m_db;
    HistoryAppender& m_appender;
    geoipcity& m_geo;
    const SnortDayHistoryRequest& m_request;
    SnortDayHistoryResult& m_result;
    const std::function<void(const LogImportProgress&)>& m_progress;
    const std::atomic_bool* m_cancel;
    SnortTable m_page;
    QString m_query;
    QSet<QString> m_unlocated;
    QElapsedTimer m_clock;
    qint64 m_total = 0;
    bool m_historyFailed = false;
};

} // namespace

SnortDayHistoryResult importSnortDayHistory(const SnortDayHistoryRequest& request, HistoryBackend& history,
    const std::function<void(const LogImportProgress&)>& progress, const std::atomic_bool* cancel)
{
    QElapsedTimer clock;
    clock.start();
    SnortDayHistoryResult result;
    const QString source = QStringLiteral("データソース「%1」").arg(request.dsn);
    auto fail = [&](const QString& what) {
        result.ok = false;
        result.cancelled = cancelled(cancel);
        result.error = withoutSecret(what, request.password);
        result.seconds = double(clock.nsecsElapsed()) / 1e9;
        return result;
    };
    if (!StampClock::zoneFromSetting(request.serverZone))
        return fail(QStringLiteral("SQL サーバーのタイムゾーン「%1」を知りません。").arg(request.serverZone));
    QString error;
    geoipcity geo;
    if (!geo.geoip_open(geoDataFile(request.geoFolder), QVariant(), request.programDir, &error))
        return fail(error);
    SnortDatabase db;
    if (!openSnortSource(db, request.dsn, request.date, request.password, request.connectTimeoutSeconds,
            request.queryTimeoutSeconds, cancel, &error))
        return fail(error);

    const auto [from, to] = snortDayBounds(request.date);
    SnortDayPlan plan;
    if (!plan.load(db, request.date, request.sensor.trimmed(), &error))
        return fail(cancelled(cancel) ? kCancelled
                                      : QStringLiteral("%1からその日の警告を読み取れません。\n（%2）").arg(source, error));
    if (!request.sensor.trimmed().isEmpty() && plan.sensors.empty())
        return fail(QStringLiteral("%1の %2 にはセンサー「%3」の警告がありません。")
                        .arg(source, request.date, request.sensor.trimmed()));

    AlertOrigin origin {AlertOrigin::Kind::Sql, snortDayHistorySource(request.dsn, request.date), QString()};
    HistoryAppender appender(history, origin, QDateTime::currentMSecsSinceEpoch() * 1000);
    if (!appender.begin(&error))
        return fail(error);
    DayReader reader(db, appender, geo, request, result, progress, cancel);
    qint64 total = 0;
    for (const SnortDaySensor& s : plan.sensors)
        total += s.events;
    reader.setTotal(total);
    for (const SnortDaySensor& s : plan.sensors) {
        if (!reader.read(s, from, to, &error)) {
            appender.rollback();
            if (reader.historyFailed() || error == kCancelled)
                return fail(error);
            return fail(cancelled(cancel) ? kCancelled
                                          : QStringLiteral("%1からその日の警告を読み取れません。\n（%2）").arg(source, error));
        }
    }
    if (!appender.commit(&error))
        return fail(error);
    result.history = appender.counts();
    result.counts.historyOn = true;
    result.counts.historyAdded = result.history.added;
    result.counts.historyAlreadyKept = result.history.alreadyKept;
    if (progress)
        progress({result.counts.found, result.counts.found, total});
    result.ok = true;
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    return result;
}
