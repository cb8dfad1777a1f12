/*
 * Finds which sensors have events on one day of a Snort database, and what they are called.
 * SnortDayPlan::load groups the day's events by sid to get each sensor's cid range and event
 * count. It then looks each sid up in a map of hostname and interface that is read once from the
 * sensor table, and keeps only the sensor asked for. snortDaySensor uses load to pick the day's
 * single sensor.
 */
#include "ingest/snort_day_sensors.h"

#include "ingest/sensor_names.h"

#include <QDate>
#include <QHash>

namespace {

constexpr int kMaxSensors = 10000;

// sid -> (hostname, interface); empty when the database has no sensor table.
QHash<QString, std::pair<QString, QString>> sensorRows(SnortDatabase& db)
{
    QHash<QString, std::pair<QString, QString>> out;
    // Rows are read from 1 to n, so kMaxSensors + 1 rows leave room for kMaxSensors sensors.
    SnortTable rows(3, kMaxSensors + 1);
    int n = 0;
    // A failed query is not an error: load goes on with no names.
    if (!db.query_to_table(QStringLiteral("select sid, hostname, interface from sensor"), {}, rows, 3, n))
        return out;
    for (int r = 1; r <= n; ++r)
        out.insert(rows.at(0, r).toString(), {snortField(rows, 1, r), snortField(rows, 2, r)});
    return out;
}

} // namespace

QString snortField(const SnortTable& table, int column, int row)
{
    const QString text = table.at(column, row).toString();
    return text == u"-" ? QString() : text;
}

std::pair<QString, QString> snortDayBounds(const QString& date)
{
    const QDate day = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    // The end bound is the next day's midnight; addDays rolls over month and year ends, so
    // "2011-12-31" ends at "2012-01-01 00:00:00".
    return {date + QStringLiteral(" 00:00:00"), day.addDays(1).toString(QStringLiteral("yyyy-MM-dd 00:00:00"))};
}

bool SnortDayPlan::load(SnortDatabase& db, const QString& date, const QString& only, QString* error)
{
    const auto [from, to] = snortDayBounds(date);
    SnortTable ranges(4, kMaxSensors + 1);
    int n = 0;
    if (!db.query_to_table(QStringLiteral("select e.sid, min(e.cid), max(e.cid), count(*) from event e"
                                          " where e.timestamp >= ? and e.timestamp < ? group by e.sid order by e.sid"),
            {from.toUtf8(), to.toUtf8()}, ranges, 4, n, error))
        return false;
    const QHash<QString, std::pair<QString, QString>> named = sensorRows(db);
    for (int r = 1; r <= n; ++r) {
        SnortDaySensor s {ranges.at(0, r).toString(), {}, {}, ranges.at(1, r).toString(), ranges.at(2, r).toString(),
            ranges.at(3, r).toString().toLongLong()};
        // A sid missing from the sensor table gives an empty hostname and interface, which
        // snortSensorName receives as they are.
        const auto row = named.value(s.sid);
        s.host = row.first.trimmed();
        s.name = snortSensorName(row.first, row.second, s.sid.toLongLong());
        if (only.isEmpty() || s.name == only || s.host == only)
            sensors.push_back(s);
    }
    return true;
}

QString snortDaySensor(SnortDatabase& db, const QString& date)
{
    SnortDayPlan plan;
    QString error;
    // Yields a name only when exactly one sensor had events; the load error is dropped.
    return plan.load(db, date, QString(), &error) && plan.sensors.size() == 1 ? plan.sensors.front().name : QString();
}

QString snortDayHistorySource(const QString& dsn, const QString& date) { return dsn + QLatin1Char(' ') + date; }
