#include "ingest/sql_import.h"

#include "base/cancel_flag.h"
#include "geo/geoipcity.h"
#include "base/text_rules.h"
#include "ingest/alert_log_parser.h"
#include "store/event_store.h"
#include "store/event_writer.h"
#include "store/report_indexes.h"
#include "store/snort_database.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <cmath>

namespace {

constexpr int kColumns = 6;
constexpr int kTableColumns = 7;
constexpr int kTableRows = 10000; // rows 1 to 9999, as the query's limit
const QString kCancelled = QStringLiteral("SQL データベースからの読み取りを中止しました。");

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

// The row's stamp read in the server's zone (whole seconds, as the column keeps them).
AlertFacts rowFacts(const QVariant& value, const QString& stamp, const QTimeZone& zone)
{
    AlertFacts facts;
    facts.stamp = stamp;
    facts.protocol = QStringLiteral("TCP"); // the day's query joins the TCP header
    QDateTime local = value.typeId() == QMetaType::QDateTime
        ? value.toDateTime()
        : QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (local.isValid())
        facts.instantUs = QDateTime(local.date(), local.time(), zone).toMSecsSinceEpoch() * 1000;
    return facts;
}

QString fieldText(const QVariant& value)
{
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'f', 0);
    return value.toString();
}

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
    if (!std::isfinite(num) || num < 0 || num > 4294967295.0 || num != std::floor(num))
        return {};
    const quint32 n = quint32(num);
    // Most significant byte first, leading zero bytes left out.
    int first = 3;
    while (first > 0 && (n >> (8 * first)) == 0)
        --first;
    char text[16];
    int length = 0;
    for (int i = first; i >= 0; --i) {
        const unsigned octet = (n >> (8 * i)) & 0xff;
        if (octet >= 100)
            text[length++] = char('0' + octet / 100);
        if (octet >= 10)
            text[length++] = char('0' + octet / 10 % 10);
        text[length++] = char('0' + octet % 10);
        if (i > 0)
            text[length++] = '.';
    }
    return QString::fromLatin1(text, length);
}

bool fetchSnortDay(SnortDatabase& db, const QString& date, SnortTable& table, int& n, QString* error)
{
    // Bound as bytes: the MariaDB driver mismatches a wide-character
    // parameter against the DATETIME column and finds nothing. The date is
    // plain ASCII digits and dashes (checked before), so nothing is lost.
    const QByteArray pattern = (date + QLatin1Char('%')).toUtf8();
    return db.query_to_table(snortDayQuery(), {pattern}, table, kColumns, n, error);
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
    using text_rules::mid;
    QElapsedTimer clock;
    clock.start();
    LogImportProgress status;
    status.bytesTotal = n;
    AlertRecord row; // the stored texts and what the summary counts
    for (int r = 1; r <= n; ++r) {
        row.wmsg = table.at(0, r).toString();
        const QString stamp = timestampText(table.at(1, r));
        const qsizetype sp = text_rules::find(stamp, u" ");
        row.inChart = false;
        if (sp > 0)
            row.wtime = mid(stamp, sp + 1).toString();
        row.sip = convert_IP(text_rules::val(fieldText(table.at(2, r))));
        row.dip = convert_IP(text_rules::val(fieldText(table.at(3, r))));
        row.skip = row.sip.isEmpty() ? AlertRecord::Skip::NotAnAddress : AlertRecord::Skip::None;
        const qint64 before = writer.rowsStored();
        if (!writer.addlist(row.sip, fieldText(table.at(4, r)), row.dip, fieldText(table.at(5, r)), row.wmsg,
                row.wtime, rowFacts(table.at(1, r), stamp, serverZone))) {
            if (error)
                *error = writer.lastError();
            return false;
        }
        const bool stored = writer.rowsStored() != before;
        // Only a stored row counts in the chart (a source that does not convert stores nothing).
        if (stored && sp > 0) {
            const double slot = text_rules::val(mid(stamp, sp + 1, 2)) * 60 + text_rules::val(mid(stamp, sp + 4, 2));
            row.inChart = slot >= 0 && slot < MinuteHistogram::kSlots && result.histogram.countSlot(int(slot));
            if (!row.inChart)
                ++result.minutesOutOfRange;
        }
        countRecord(result.counts, row, stored);
        status.alertsRead = status.bytesDone = r;
        if ((r & 255) == 0) {
            if (cancelled(cancel)) {
                if (error)
                    *error = kCancelled;
                return false;
            }
            if (progress && clock.elapsed() >= 100) {
                progress(status);
                clock.restart();
            }
        }
    }
    if (progress)
        progress(status);
    return true;
}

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
    db.setPassword(request.password);
    db.setTimeouts(request.connectTimeoutSeconds, request.queryTimeoutSeconds);
    db.setCancelFlag(cancel);
    auto stop = [&] {
        result.cancelled = true;
        return fail(kCancelled);
    };
    if (cancelled(cancel))
        return stop();
    if (!db.open_snort_db(request.dsn, &error))
        return cancelled(cancel) ? stop()
                                 : fail(QStringLiteral("%1に接続できません。\n（%2）").arg(source, error));

    // The day is fetched before the store's write lock is taken, so a slow
    // server never holds up another writer of the store.
    SnortTable table = newSnortDayTable();
    int n = 0;
    const bool fetched = fetchSnortDay(db, request.date, table, n, &error);
    db.close_snort_db();
    if (!fetched && cancelled(cancel))
        return stop();
    if (!fetched)
        return fail(QStringLiteral("%1からその日の警告を読み取れません。\n（%2）").arg(source, error));

    EventWriter writer(store, geo);
    ReadHistory history(request.history);
    const QString dayName = request.dsn + QLatin1Char(' ') + request.date;
    if (!history.open({ AlertOrigin::Kind::Sql, dayName, request.dsn }, AlertFacts::kNoInstant, &error))
        return fail(error);
    history.attach(writer);
    // Written in bulk like a log: the report indexes are built once at the end.
    bool ok = report_indexes::beginBulkWrite(store, request.clearFirst, &error)
        && storeSnortRows(
            table, n, writer, result, &error, progress, cancel, ReadHistory::zone(request.history.zone));
    ok = ok && history.flush(&error) && report_indexes::finishBulkWrite(store, &error);
    if (!ok) {
        history.rollback();
        store.rollback();
        result.cancelled = error == kCancelled;
        return fail(error);
    }
    result.ok = true;
    // The chart's date corner shows the day read (month/day, as a log's
    // time stamps give it), also for a day without alerts.
    result.histogram.setLastAlertDate(
        QDate::fromString(request.date, QStringLiteral("yyyy-MM-dd")).toString(QStringLiteral("MM/dd")));
    result.takeWriterCounts(writer);
    history.commit(result);
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    return result;
}
