#pragma once

// The whole of one day of a Snort database into the history: every event of
// the day (TCP, UDP, ICMP and any other protocol), of every sensor or of one,
// with its signature's gid:sid:rev, priority and classification, its ports
// (TCP or UDP header), its protocol (the IP header's) and its source's
// location. The event table is not touched: its day stays the TCP query of
// the SQL source (sql_import.h).
//
//   SnortDayHistoryRequest r {dsn, "2011-11-11", password, programDir, geoFolder};
//   SqliteHistory history; history.open(path, &error);
//   SnortDayHistoryResult out = importSnortDayHistory(r, history);
//   out.counts.perSensor  -> alerts read per sensor ("ids1:eth0" -> 3)
//
// Reading: per sensor (event.sid), the day's range of cids is found on the
// timestamp index, then read in pages in cid order (keyset pagination on
// (sid, cid)), so no page sorts the day and memory stays one page. Sensors
// are named from the `sensor` table ("hostname:interface", snortSensorName);
// a database without one names them "sensor <sid>". Works with both layouts
// in use, with and without the payload tables (data, opt): only event,
// signature, sig_class, sensor and the header tables are read. A signature
// without a class (sig_class_id 0) has an empty classification.
//
// Time: the database's DATETIME is the server's wall-clock time; the day is
// the server's calendar day, and each timestamp becomes an instant in the
// server's zone (serverZone, as the settings give it: "", "UTC" or an IANA
// name), an hour a daylight-saving change repeats read in cid order.
//
// History: all alerts go through one HistoryAppender transaction with the
// source "<dsn> <yyyy-mm-dd>" (kind sql) and the sensor's name, so reading
// the same day again adds nothing, and a failure or cancel leaves the history
// as it was.
//
// Failure: ok = false with a Japanese reason naming the data source (never
// the password): a date that is not yyyy-mm-dd, an unknown sensor, the data
// source not reachable, a failed query, geo data not openable, the history
// refusing a batch. Runs on any thread (own connection and geo reader); the
// history backend belongs to the calling thread.

#include "ingest/import_cycle_summary.h"
#include "ingest/log_import.h"
#include "store/history_backend.h"

#include <QString>

#include <atomic>
#include <functional>

struct SnortDayHistoryRequest {
    QString dsn; // the ODBC data source name
    QString date; // the day, yyyy-mm-dd
    QString password; // handed to the driver when the data source keeps none; never in messages
    QString programDir; // folder of the executable (country.txt)
    QString geoFolder; // folder holding the geo database
    QString sensor; // one sensor's name (or its host name); empty: every sensor
    QString serverZone; // the SQL server's zone setting
    int pageRows = 20000; // events per page
    int connectTimeoutSeconds = 15;
    int queryTimeoutSeconds = 300;
};

struct SnortDayHistoryResult {
    bool ok = false;
    bool cancelled = false;
    QString error;
    // found: events read; stored: handed to the history; skippedNotAddress:
    // events without an IPv4 header; unlocated*: sources without a location;
    // perSensor: events read per sensor name (every sensor that had events);
    // history*: the history's counts, so readSummaryText(counts) says all.
    ReadCounts counts;
    HistoryAppendCounts history; // of the stored ones: new, and kept already
    qint64 skippedHourStamps = 0; // timestamps in an hour the server's zone skips
    double seconds = 0;
};

// progress: events read so far (alertsRead) of the day's events (bytesTotal);
// cancel is polled between pages and every few hundred events.
SnortDayHistoryResult importSnortDayHistory(const SnortDayHistoryRequest& request, HistoryBackend& history,
    const std::function<void(const LogImportProgress&)>& progress = {}, const std::atomic_bool* cancel = nullptr);
