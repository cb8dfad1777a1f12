#include "ingest/sql_import.h"

#include "base/cancel_flag.h"
#include "geo/geoipcity.h"
#include "base/text_rules.h"
#include "ingest/alert_log_parser.h"
#include "ingest/alert_store_thread.h"
#include "ingest/snort_day_sensors.h"
#include "store/event_store.h"
#include "store/event_writer.h"
#include "store/report_indexes.h"
#include "store/snort_database.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <array>
#include <cmath>
#include <optional>

namespace {

constexpr int kColumns = 6;
constexpr int kTableColumns = 7;
constexpr int kTableRows = 10000; // rows 1 to 9999, as the query's limit
const QString kCancelled = snortReadCancelledText();

LogImportResult failed(LogImportResult result, const QString& error)
{
    result.ok = false;
    result.alertsStored = 0;
    result.error = error;
    return result;
}

// The time stamp as "yyyy-mm-dd hh:mm:ss": the driver hands DATETIME over as
// a date-time value, whose own text form has no blank before the time.
QString timestampText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return value.toString();
}

QString fieldText(const QVariant& value)
{
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'f', 0);
    return value.toString();
}

// The six selected fields of a row as text, "-" for NULL, in select order.
using DayFields = std::array<QString, kColumns>;

// Server wall-clock stamps ("yyyy-mm-dd hh:mm:ss", whole seconds, as the
// DATETIME column gives them) as instants in the server's zone. A day on
// which the zone changes no offset (nor on the days beside it) is read with
// its one offset; any other day through QDateTime, as the zone's rules say.
class ServerClock {
public:
    explicit ServerClock(const QTimeZone& zone)
        : m_zone(zone)
    {
    }

    // AlertFacts::kNoInstant for a stamp that is no such date and time.
    qint64 instantUs(const QString& stamp)
    {
        QDate date;
        QTime time;
        if (!parse(stamp, date, time))
            return AlertFacts::kNoInstant;
        if (date != m_day) {
            m_day = date;
            m_offset = steadyOffset(date);
        }
        if (!m_offset)
            return QDateTime(date, time, m_zone).toMSecsSinceEpoch() * 1000;
        const qint64 wallMs = (date.toJulianDay() - kEpochDay) * 86400000 + time.msecsSinceStartOfDay();
        return (wallMs - qint64(*m_offset) * 1000) * 1000;
    }

private:
    static constexpr qint64 kEpochDay = 2440588; // 1970-01-01

    static int digits(QStringView text, int from, int count)
    {
        int n = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            n = n * 10 + (c - u'0');
        }
        return n;
    }

    static bool parse(QStringView stamp, QDate& date, QTime& time)
    {
        if (stamp.size() != 19 || stamp[4] != u'-' || stamp[7] != u'-' || stamp[10] != u' '
            || stamp[13] != u':' || stamp[16] != u':')
            return false;
        const int year = digits(stamp, 0, 4), month = digits(stamp, 5, 2), day = digits(stamp, 8, 2);
        const int hour = digits(stamp, 11, 2), minute = digits(stamp, 14, 2), second = digits(stamp, 17, 2);
        if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
            return false;
        date = QDate(year, month, day);
        time = QTime(hour, minute, second);
        return date.isValid() && time.isValid();
    }

    std::optional<int> steadyOffset(QDate date) const
    {
        if (!m_zone.isValid())
            return std::nullopt;
        const QDateTime from(date.addDays(-1), QTime(0, 0), Qt::UTC);
        const QDateTime to(date.addDays(2), QTime(0, 0), Qt::UTC);
        if (m_zone.hasTransitions()) {
            const QTimeZone::OffsetData next = m_zone.nextTransition(from);
            if (next.atUtc.isValid() && next.atUtc <= to)
                return std::nullopt;
        }
        return m_zone.offsetFromUtc(from);
    }

    QTimeZone m_zone;
    QDate m_day; // the day m_offset is for
    std::optional<int> m_offset; // that day's one offset in seconds; none: the zone changes near it
};

// The dotted text of an address number into out (its buffer reused); empty
// for a number that is no address.
void dottedIp(double num, QString& out)
{
    if (!std::isfinite(num) || num < 0 || num > 4294967295.0 || num != std::floor(num)) {
        out.resize(0);
        return;
    }
    const quint32 n = quint32(num);
    // Most significant byte first, leading zero bytes left out.
    int first = 3;
    while (first > 0 && (n >> (8 * first)) == 0)
        --first;
    char16_t text[16];
    int length = 0;
    for (int i = first; i >= 0; --i) {
        const unsigned octet = (n >> (8 * i)) & 0xff;
        if (octet >= 100)
            text[length++] = char16_t(u'0' + octet / 100);
        if (octet >= 10)
            text[length++] = char16_t(u'0' + octet / 10 % 10);
        text[length++] = char16_t(u'0' + octet % 10);
        if (i > 0)
            text[length++] = u'.';
    }
    text_rules::assign(out, QStringView(text, length));
}

// The day's rows as the records the event table and the history take, in
// order, each stored row's minute counted into the result's histogram. A row
// without a time keeps the time of the row before.
class DayRecords {
public:
    DayRecords(LogImportResult& result, const QTimeZone& serverZone, StampClock* historyClock)
        : m_result(result)
        , m_clock(serverZone)
        , m_historyClock(historyClock)
    {
    }

    // Event text, time of day after the first blank of the time stamp,
    // addresses through convert_IP, ports as they come. Every field the day
    // gives is copied into row's own buffers (row may be one stored earlier,
    // refilled), so neither row nor fields share a text that the next row
    // must allocate again.
    void fill(const DayFields& fields, AlertRecord& row)
    {
        using text_rules::assign;
        using text_rules::mid;
        assign(row.wmsg, fields[0]);
        const QString& stamp = fields[1];
        const qsizetype sp = text_rules::find(stamp, u" ");
        // A stamp without a blank keeps the time of day of the row before.
        if (sp > 0)
            assign(m_wtime, mid(stamp, sp + 1));
        assign(row.wtime, m_wtime);
        dottedIp(text_rules::val(fields[2]), row.sip);
        dottedIp(text_rules::val(fields[3]), row.dip);
        assign(row.sport, fields[4]);
        assign(row.dport, fields[5]);
        row.skip = row.sip.isEmpty() ? AlertRecord::Skip::NotAnAddress : AlertRecord::Skip::None;
        assign(row.facts.stamp, stamp);
        row.facts.protocol = kTcp; // the day's query joins the TCP header
        row.facts.instantUs = m_clock.instantUs(stamp);
        if (!row.facts.hasInstant() && m_historyClock && !row.sip.isEmpty() && !stamp.isEmpty())
            row.facts.instantUs = m_historyClock->instant(stamp).value_or(AlertFacts::kNoInstant);
        // Only a stored row counts in the chart (a source that does not convert stores nothing).
        row.inChart = false;
        if (!row.sip.isEmpty() && sp > 0) {
            const double slot
                = text_rules::val(mid(stamp, sp + 1, 2)) * 60 + text_rules::val(mid(stamp, sp + 4, 2));
            row.inChart
                = slot >= 0 && slot < MinuteHistogram::kSlots && m_result.histogram.countSlot(int(slot));
            if (!row.inChart)
                ++m_result.minutesOutOfRange;
        }
    }

private:
    inline static const QString kTcp = QStringLiteral("TCP");
    LogImportResult& m_result;
    ServerClock m_clock;
    StampClock* m_historyClock;
    QString m_wtime; // the last time of day read
};

// The day's rows handed to a storing thread as they come: this thread turns
// them into records, polls cancel and reports progress (rows handed over so
// far; the day's count is known only at its end) while the storing thread
// inserts. Transactions are the caller's.
class DayStoring {
public:
    DayStoring(EventWriter& writer, LogImportResult& result, const QTimeZone& serverZone,
        StampClock* historyClock, const std::function<void(const LogImportProgress&)>& progress,
        const std::atomic_bool* cancel)
        : m_records(result, serverZone, historyClock)
        , m_storing(writer, result.counts)
        , m_progress(progress)
        , m_cancel(cancel)
    {
        m_clock.start();
        report();
    }

    // False once the read is to stop: cancelled, or storing failed.
    bool add(const DayFields& fields)
    {
        m_records.fill(fields, m_row);
        if (!m_storing.push(std::move(m_row)))
            return false;
        const qint64 r = ++m_status.alertsRead;
        m_status.bytesDone = m_status.bytesTotal = r;
        if ((r & 255) != 0)
            return true;
        if (cancelled(m_cancel)) {
            m_cancelled = true;
            return false;
        }
        if (m_clock.elapsed() >= 100)
            report();
        return true;
    }

    // Waits for every row handed over to be stored. False with *error: the
    // cancel, or the failed insert.
    bool finish(QString* error)
    {
        if (m_cancelled || cancelled(m_cancel)) {
            if (error)
                *error = kCancelled;
            return false;
        }
        if (!m_storing.finish(error))
            return false;
        report();
        return true;
    }

private:
    // The next report is due 100 ms after this one began.
    void report()
    {
        m_clock.restart();
        if (m_progress)
            m_progress(m_status);
    }

    DayRecords m_records;
    AlertRecord m_row; // filled, then handed over for an earlier one to refill
    AlertStoreThread m_storing;
    const std::function<void(const LogImportProgress&)>& m_progress;
    const std::atomic_bool* m_cancel;
    QElapsedTimer m_clock;
    LogImportProgress m_status;
    bool m_cancelled = false;
};

} // namespace

QString snortDayQuery()
{
    return QStringLiteral("select s.sig_name,e.timestamp,i.ip_src,i.ip_dst,t.tcp_sport,t.tcp_dport"
                          " From event as e,signature as s, iphdr as i,tcphdr As t"
                          " Where e.signature = s.sig_id and e.sid=i.sid and e.cid=i.cid and e.sid=t.sid and e.cid=t.cid"
                          " and e.timestamp like ? limit 9999");
}

bool isSqlDate(const QString& date)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    return shape.match(date).hasMatch() && QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid();
}

QString convert_IP(double num)
{
    QString text;
    dottedIp(num, text);
    return text.isEmpty() ? QString() : text;
}

QByteArray dayPattern(const QString& date)
{
    // Bound as bytes: the MariaDB driver mismatches a wide-character
    // parameter against the DATETIME column and finds nothing. The date is
    // plain ASCII digits and dashes (checked before), so nothing is lost.
    return (date + QLatin1Char('%')).toUtf8();
}

bool fetchSnortDay(SnortDatabase& db, const QString& date, SnortTable& table, int& n, QString* error)
{
    return db.query_to_table(snortDayQuery(), { dayPattern(date) }, table, kColumns, n, error);
}

bool alertlog_sql(SnortDatabase& db, const QString& date, EventWriter& writer, LogImportResult& result,
    QString* error, const std::function<void(const LogImportProgress&)>& progress, const std::atomic_bool* cancel)
{
    SnortTable table = newSnortDayTable();
    int n = 0;
    return fetchSnortDay(db, date, table, n, error) && storeSnortRows(table, n, writer, result, error, progress, cancel);
}

SnortTable newSnortDayTable() { return SnortTable(kTableColumns, kTableRows); }

bool storeSnortRows(const SnortTable& table, int n, EventWriter& writer, LogImportResult& result, QString* error,
    const std::function<void(const LogImportProgress&)>& progress, const std::atomic_bool* cancel,
    const QTimeZone& serverZone)
{
    DayStoring storing(writer, result, serverZone, nullptr, progress, cancel);
    DayFields fields;
    for (int r = 1; r <= n; ++r) {
        fields[0] = table.at(0, r).toString();
        fields[1] = timestampText(table.at(1, r));
        for (int c = 2; c < kColumns; ++c)
            fields[size_t(c)] = fieldText(table.at(c, r));
        if (!storing.add(fields))
            break;
    }
    return storing.finish(error);
}

QString snortReadCancelledText() { return QStringLiteral("SQL データベースからの読み取りを中止しました。"); }

bool openSnortSource(SnortDatabase& db, const QString& dsn, const QString& date, const QString& password,
    int connectTimeoutSeconds, int queryTimeoutSeconds, const std::atomic_bool* cancel, QString* error)
{
    QString reason;
    if (!isSqlDate(date))
        reason = QStringLiteral("日付「%1」は yyyy-mm-dd の形の日付ではありません。").arg(date);
    else if (cancelled(cancel))
        reason = snortReadCancelledText();
    if (reason.isEmpty()) {
        db.setPassword(password);
        db.setTimeouts(connectTimeoutSeconds, queryTimeoutSeconds);
        db.setCancelFlag(cancel);
        if (db.open_snort_db(dsn, &reason))
            return true;
        reason = cancelled(cancel) ? snortReadCancelledText()
                                   : QStringLiteral("データソース「%1」に接続できません。\n（%2）").arg(dsn, reason);
    }
    if (error)
        *error = reason;
    return false;
}

namespace {

// One day's read into the event table (and the history) while it is
// fetched: the storing starts with the day's first row, so the store's
// write lock is taken only once the server has answered the query.
class DayImport {
public:
    DayImport(const SqlImportRequest& request, EventStore& store, geoipcity& geo, LogImportResult& result,
        const std::function<void(const LogImportProgress&)>& progress, const std::atomic_bool* cancel)
        : m_request(request)
        , m_store(store)
        , m_writer(store, geo)
        , m_history(request.history)
        , m_result(result)
        , m_progress(progress)
        , m_cancel(cancel)
    {
    }
    ~DayImport() { abandon(); }

    // sensor: the database's one sensor of the day, for the history.
    void setSensor(const QString& sensor) { m_sensor = sensor; }

    // Hands one fetched row over; false: the read is to stop (stopReason()).
    bool take(const SnortRecord& record)
    {
        if (!m_storing && !start())
            return false;
        for (int c = 0; c < kColumns; ++c)
            record.text(c, m_fields[size_t(c)]);
        if (m_storing->add(m_fields))
            return true;
        m_storing->finish(&m_stopReason);
        return false;
    }
    // Why take() stopped the read; empty when it did not.
    const QString& stopReason() const { return m_stopReason; }

    // The whole day fetched: stores what waits and commits the event table
    // (the history is flushed, and commits after it).
    bool finish(QString* error)
    {
        bool ok = (m_storing || start()) && m_storing->finish(error);
        ok = ok && m_history.flush(error) && report_indexes::finishBulkWrite(m_store, error);
        m_storing.reset();
        if (!ok) {
            abandon();
            return false;
        }
        m_started = false;
        m_result.takeWriterCounts(m_writer);
        m_history.commit(m_result.counts, &m_result.historyError);
        return true;
    }

    // Drops what waits and leaves the table and the history as they were.
    void abandon()
    {
        m_storing.reset();
        if (!m_started)
            return;
        m_history.rollback();
        m_store.rollback();
        m_started = false;
    }

private:
    // Opens the history and the bulk write and starts the storing thread.
    bool start()
    {
        const QString dayName = snortDayHistorySource(m_request.dsn, m_request.date);
        if (!m_history.open(
                { AlertOrigin::Kind::Sql, dayName, m_sensor.isEmpty() ? m_request.dsn : m_sensor },
                AlertFacts::kNoInstant, &m_stopReason))
            return false;
        m_history.attach(m_writer);
        // The writer stores on a thread of its own: stamps are read here, in the day's order.
        m_writer.setStampClock(nullptr);
        // Written in bulk like a log: the report indexes are built once at the end.
        m_started = true;
        if (!report_indexes::beginBulkWrite(m_store, m_request.clearFirst, &m_stopReason))
            return false;
        m_storing.emplace(m_writer, m_result, ReadHistory::zone(m_request.history.zone), m_history.clock(),
            m_progress, m_cancel);
        return true;
    }

    const SqlImportRequest& m_request;
    EventStore& m_store;
    EventWriter m_writer;
    ReadHistory m_history;
    LogImportResult& m_result;
    const std::function<void(const LogImportProgress&)>& m_progress;
    const std::atomic_bool* m_cancel;
    QString m_sensor;
    DayFields m_fields;
    std::optional<DayStoring> m_storing; // from the first row on
    QString m_stopReason;
    bool m_started = false; // the history and the bulk write are open
};

} // namespace

LogImportResult importSnortDay(const SqlImportRequest& request,
    const std::function<void(const LogImportProgress&)>& progress, const std::atomic_bool* cancel)
{
    QElapsedTimer clock;
    clock.start();
    LogImportResult result;
    const QString source = QStringLiteral("データソース「%1」").arg(request.dsn);
    auto fail = [&](const QString& what) {
        return failed(result, withoutSecret(what, request.password));
    };

    if (!isSqlDate(request.date))
        return fail(QStringLiteral("日付「%1」は yyyy-mm-dd の形の日付ではありません。").arg(request.date));

    QString error;
    EventStore store;
    if (!store.open(request.storePath, &error))
        return fail(error);
    geoipcity geo;
    if (!geo.geoip_open(geoDataFile(request.geoFolder), QVariant(), request.programDir, &error))
        return fail(error);

    SnortDatabase db;
    auto stop = [&] {
        result.cancelled = true;
        return fail(kCancelled);
    };
    if (!openSnortSource(db, request.dsn, request.date, request.password, request.connectTimeoutSeconds,
            request.queryTimeoutSeconds, cancel, &error))
        return cancelled(cancel) ? stop() : fail(error);

    DayImport day(request, store, geo, result, progress, cancel);
    // The query names no sensor: the history takes the database's one, if it has one that day.
    if (request.history.on())
        day.setSensor(snortDaySensor(db, request.date));
    // Each row goes to the storing thread as it is fetched.
    const bool fetched = db.query_rows(
        snortDayQuery(), { dayPattern(request.date) }, kColumns, kTableRows - 1,
        [&day](const SnortRecord& record) { return day.take(record); }, &error);
    db.close_snort_db();
    if (!fetched) {
        day.abandon();
        const QString why = day.stopReason();
        if (why == kCancelled || (why.isEmpty() && cancelled(cancel)))
            return stop();
        return fail(why.isEmpty()
                ? QStringLiteral("%1からその日の警告を読み取れません。\n（%2）").arg(source, error)
                : why);
    }
    if (!day.finish(&error)) {
        result.cancelled = error == kCancelled;
        return fail(error);
    }
    result.ok = true;
    // The chart's date corner shows the day read (month/day, as a log's
    // time stamps give it), also for a day without alerts.
    result.histogram.setLastAlertDate(
        QDate::fromString(request.date, QStringLiteral("yyyy-MM-dd")).toString(QStringLiteral("MM/dd")));
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    return result;
}
