#pragma once

// The Snort SQL database as an alert source: one day of TCP alerts (at most
// 9,999) read from Snort's output tables through an ODBC data source, stored
// through the event writer like the alert log's.
//   LogImportResult r = importSnortDay({dsn, "2004-05-12", password, programDir, storePath, geoFolder});
// Used by the console's import cycle (on a worker thread) and by
// orvanta-import --dsn. Opens its own Snort connection, store connection and
// geo reader, so it may run on any thread.

#include "ingest/log_import.h"

#include <QString>
#include <QTimeZone>

#include <atomic>
#include <functional>

#include "store/snort_database.h"

class EventWriter;

// The day's query; the one "?" takes the date followed by "%".
QString snortDayQuery();

// True for a calendar date written yyyy-mm-dd (digits only, a real day).
bool isSqlDate(const QString& date);

// num as dotted decimal text, most significant byte first, without leading
// zero bytes: 3232235777 -> "192.168.1.1", 65536 -> "1.0.0", 0 -> "0".
// Empty for anything that is not a whole number from 0 to 4294967295.
QString convert_IP(double num);

// The message of a read of a Snort data source that was cancelled.
QString snortReadCancelledText();

// Checks date (yyyy-mm-dd), then opens db on the data source dsn for one read:
// the password handed to the driver, the timeouts, cancel polled. False with
// *error in Japanese, naming the data source (a bad date, no connection, or
// cancelled: snortReadCancelledText()).
bool openSnortSource(SnortDatabase& db, const QString& dsn, const QString& date, const QString& password,
    int connectTimeoutSeconds, int queryTimeoutSeconds, const std::atomic_bool* cancel, QString* error);

struct SqlImportRequest {
    QString dsn; // the ODBC data source name
    QString date; // the day, yyyy-mm-dd
    QString password; // handed to the driver when the data source keeps none; never in messages
    QString programDir; // folder of the executable (country.txt)
    QString storePath; // existing event store file (table log)
    QString geoFolder; // folder holding the geo database
    bool clearFirst = true; // "delete from log" in the same transaction first
    int connectTimeoutSeconds = 15; // to reach the server and log in
    int queryTimeoutSeconds = 300; // for each exchange of the day's query
    // The history the day's alerts also go to (off by default); its source
    // name defaults to "<dsn> <date>", its zone is the server's.
    HistoryReadOptions history {};
};

// Reads one day for alertlog_sql's loop: refuses a date that is not
// yyyy-mm-dd before anything else, opens the data source, runs the day's
// query with the date bound as a parameter, then in ONE transaction clears
// the table (when clearFirst) and stores every row. The rows are stored
// while they are fetched: this thread turns each fetched row into a record
// and a storing thread (AlertStoreThread) inserts them in the day's order; the
// store's write lock and the history's transaction are taken only once the
// server has answered with the day's first row (or with none). Any failure
// (bad date, data source not reachable, failed query, store or geo data not
// openable, a failed insert, a server that does not answer within the
// request's timeouts) or cancel leaves the table and the history as they
// were and returns ok = false with a reason that names the data source (and
// never the password). cancel is polled between blocks of fetched records,
// every 256 rows and before the commit. progress reports the rows handed
// over so far (alertsRead, bytesDone and bytesTotal alike: the day's count
// is known only at its end): once when the first row is in hand, about every
// 100 ms, and at the end.
// The result's counts say what became of every row, as a log read's do:
// found, stored, skipped (source not an address), not in the chart (no
// usable time), without location. The histogram's last alert date is the
// day read, as MM/dd.
LogImportResult importSnortDay(const SqlImportRequest& request,
    const std::function<void(const LogImportProgress&)>& progress = {},
    const std::atomic_bool* cancel = nullptr);

// The day's import without the connection and transaction handling:
// queries db (open) for date and stores each row through writer, counting
// minutes into result.histogram. Transactions are the caller's. False with
// *error on a failed query, a failed insert or cancel. It is fetchSnortDay
// followed by storeSnortRows.
bool alertlog_sql(SnortDatabase& db, const QString& date, EventWriter& writer, LogImportResult& result,
    QString* error, const std::function<void(const LogImportProgress&)>& progress = {},
    const std::atomic_bool* cancel = nullptr);

// The result table of the day's query: columns 0-6, rows 0-9999.
SnortTable newSnortDayTable();
// Runs the day's query for date (bound as a parameter) into table; n rows.
bool fetchSnortDay(SnortDatabase& db, const QString& date, SnortTable& table, int& n, QString* error);
// Stores rows 1 to n of table: event text, time of day after the first blank
// of the time stamp (counted into the histogram), addresses through
// convert_IP, ports as they come. Counts each row into result.counts (the
// location counts excepted: they are the writer's). The rows are inserted by
// a storing thread, as importSnortDay's are: writer (which must have no
// stamp clock) belongs to it until the call returns.
// Each row's time stamp is read in serverZone for the history (the DATETIME
// column carries no zone).
bool storeSnortRows(const SnortTable& table, int n, EventWriter& writer, LogImportResult& result, QString* error,
    const std::function<void(const LogImportProgress&)>& progress = {}, const std::atomic_bool* cancel = nullptr,
    const QTimeZone& serverZone = QTimeZone::systemTimeZone());
