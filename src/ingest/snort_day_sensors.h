#pragma once

// The sensors of one day of a Snort database: which sensors (event.sid) have
// events that day, the range of their cids and their names from the `sensor`
// table ("hostname:interface", see snortSensorName; "sensor <sid>" for a sid
// the table does not name, or a database without one).
//   SnortDayPlan plan;
//   if (plan.load(db, "2011-11-11", QString(), &error)) for (auto& s : plan.sensors) ...
// The day is the server's calendar day of its DATETIME column. Same thread
// as the open SnortDatabase; failures leave *error (the driver's words).

#include "store/snort_database.h"

#include <QString>

#include <utility>
#include <vector>

struct SnortDaySensor {
    QString sid;
    QString name;
    QString host; // the hostname alone (a sensor may be chosen by it)
    QString firstCid; // its cids of the day lie in [firstCid, lastCid]
    QString lastCid;
    qint64 events = 0;
};

class SnortDayPlan {
public:
    // Every sensor with events on date (yyyy-mm-dd), in sid order; only that
    // one when only names a sensor (its name or its host name).
    bool load(SnortDatabase& db, const QString& date, const QString& only, QString* error);
    std::vector<SnortDaySensor> sensors;
};

// The sensor all of the day's events in db come from; empty when they come
// from several or none, or the query fails. For the event table's day read,
// whose query names no sensor.
QString snortDaySensor(SnortDatabase& db, const QString& date);

// The history source name of a day: "<dsn> <yyyy-mm-dd>".
QString snortDayHistorySource(const QString& dsn, const QString& date);

// The day's [from, to) as DATETIME texts: "2011-11-11 00:00:00", "2011-11-12 00:00:00".
std::pair<QString, QString> snortDayBounds(const QString& date);

// A field of a query's table: SnortDatabase hands NULL or empty as "-"; here empty.
QString snortField(const SnortTable& table, int column, int row);
