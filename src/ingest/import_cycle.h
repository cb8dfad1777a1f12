#pragma once

// ImportCycle: the part of one read of the alert source that does not touch a
// window. It fetches a URL log into the program folder, then imports the log
// (or, for the SQL source, one day of Snort's database) into the event table
// on a worker thread, and finally runs the caller's read-back on that thread
// while the window stays responsive.
//
//   ImportCycle cycle;
//   connect(&cycle, &ImportCycle::finished, ..., [](const ImportCycleOutcome& o) { ... });
//   cycle.start(request);      // false when a cycle is already running
//
// States: idle -> (fetching ->) importing -> idle. finished is emitted exactly
// once per accepted start (unless the object is destroyed first, which cancels
// the cycle), on the thread that owns the object (the GUI thread), after the
// worker has ended. While a cycle runs, start() refuses, so a timer
// tick or a second click during an import is dropped. The import is one
// transaction: a failure anywhere leaves the table as the last good cycle left
// it, and nothing of the failed cycle reaches the caller but the error.
// A URL fetch ends with an error when no byte arrives for fetchTimeoutMs, and
// when the whole fetch outlasts its deadline (fetchDeadlineMs, lengthened by
// what has arrived), so a server that trickles cannot hold the read for ever.

#include "ingest/log_import.h"
#include "ingest/url_passwords.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class EventStore;
class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// Which source the settings select.
enum class CycleSource { AlertLog, SqlDatabase };

// True when location names a log to fetch over HTTP: it holds "http://" or
// "HTTP://" (case-sensitive, anywhere in the text), or likewise "https://" or
// "HTTPS://". Any other mix of cases ("Http://") is a file path.
bool isUrlLocation(const QString& location);

// Name of the fetched copy of a URL log, relative to the program folder.
QString fetchedLogName();


struct ImportCycleRequest {
    CycleSource source = CycleSource::AlertLog;
    QString logLocation;  // the settings' log location: a path, or a URL
    QString programDir;   // folder of the executable (country.txt, url/alert.ids, relative paths)
    QString storePath;    // the event store file
    QString geoFolder;    // folder of the geo data file
    QString logFormat = QStringLiteral("auto"); // the alert log's format (LogImportRequest::logFormat)
    QString sensorZone;   // the sensor's zone for year-less stamps (LogImportRequest::sensorZone)
    int fetchTimeoutMs = 120000; // without a single byte arriving
    // The whole fetch ends after fetchDeadlineMs plus one second for every
    // fetchDeadlineBytesPerSecond bytes that have arrived by then: a big log
    // that keeps coming gets its time, a trickle does not.
    qint64 fetchDeadlineMs = 10 * 60 * 1000;
    qint64 fetchDeadlineBytesPerSecond = 64 * 1024;
    // The SQL source: the data source name, the day (the main window's
    // log_date, yyyy-mm-dd) and the password, only to keep it out of messages.
    QString sqlDataSource;
    QString sqlDate;
    QString sqlPassword;

    // The history the read's alerts also go to (off when its location is
    // empty). A URL log is kept under its URL, with the URL's host as the
    // sensor when none is named and its Last-Modified as the year's reference.
    HistoryReadOptions history {};
    // A log file's read: where the last read of it stopped (null: read it
    // whole), and whether to hand back where this one stops
    // (LogImportRequest::resume, keepResumePoint).
    std::shared_ptr<LogResumePoint> resume {};
    bool keepResumePoint = false;

    // Runs on the worker thread after a successful import, on a connection of
    // its own to the committed table (e.g. to read the map's locations and the
    // event counts without holding up the window). A false return with the
    // error text fails the cycle, though the import itself stays committed.
    std::function<bool(EventStore& store, QString* error)> readBack;
};

struct ImportCycleOutcome {
    bool ok = false;
    QString error;              // what failed and where, for the operator
    QString notice;             // when ok: something the operator should still know (the log shrank)
    QString workingFile;        // the file that was imported (empty when none or for the SQL source)
    LogImportResult import;     // counts and the minute histogram of the import
};

class ImportCycle : public QObject {
    Q_OBJECT
public:
    explicit ImportCycle(QObject* parent = nullptr);
    // Stops a running worker (its import rolls back) and waits for it.
    ~ImportCycle() override;

    // Starts a cycle for request. Returns false and does nothing while a cycle
    // is running.
    bool start(const ImportCycleRequest& request);
    bool isRunning() const { return m_running; }

    // Asks the running cycle to stop: a fetch is aborted, an import rolls back.
    // finished follows with ok = false.
    void cancel();

Q_SIGNALS:
    // While a URL log is fetched (total is -1 when the server gives no length).
    void fetchProgress(qint64 received, qint64 total);
    // While the log is imported, about every 100 ms.
    void importProgress(qint64 alertsRead, qint64 bytesDone, qint64 bytesTotal);
    void finished(const ImportCycleOutcome& outcome);

private:
    void failSoon(const QString& error);
    void fetch_url_log();
    void onFetchData();
    void storeChunk(QNetworkReply* reply);
    qint64 fetchAllowanceMs() const;
    void onFetchDeadline();
    void onFetchFinished();
    QString fetchFailure(QNetworkReply* reply) const;
    void keepUrlInHistory(QNetworkReply* reply);
    void runWorker(const QString& workingFile);
    void workerBody(const QString& workingFile);
    void finish(ImportCycleOutcome outcome);

    ImportCycleRequest m_request;
    bool m_running = false;
    std::atomic_bool m_cancel {false};
    std::thread m_worker;
    QNetworkAccessManager* m_network = nullptr;
    QNetworkReply* m_reply = nullptr;
    std::unique_ptr<QSaveFile> m_download;
    QString m_fetchError;
    QElapsedTimer m_fetchClock;
    QTimer m_fetchDeadline;
    qint64 m_fetchReceived = 0;
};
