#pragma once

// AlertConsole: the console without its window. It owns what the console
// knows (the settings record, the event store, the geo reader, the own site,
// the minute histogram, the map's point list, the report table) and the three
// alert sources: a read of the log (file or URL) or of one SQL day, run by
// the import cycle on a worker, and the realtime sensor link. It says what
// changed through signals; windows draw from it and forward commands to it.
//
//   AlertConsole console(programDir);
//   if (!console.prepareFolder(&error) || !console.openStoreAndReader(&error)) fail(error);
//   connect(&console, &AlertConsole::tableReplaced, ...);  // a read committed
//   connect(&console, &AlertConsole::alertsAppended, ...); // a live batch stored
//   console.read(sqlDate);                  // false while a read runs
//   console.cancelRead();                   // the operator gave up waiting
//   console.switchLink(true, &error);       // the realtime link on
//   return finishProgram(console, app.exec()); // in main(), once the window closed
//
// States: a read is idle or running (isReading()); the link is off or on
// (linkOn()); both may run at once. While a read holds the table the link
// keeps taking datagrams but holds them (linkCounts().held); once the read
// has replaced the table (or failed and left it) they are stored into it in
// arrival order, then the link stores as things come. Switching the link
// either way empties the table and everything drawn from it (tableCleared);
// during a read the read's table takes the place of the emptied one.
//
// Invariants: the histogram counts exactly the alerts stored since the table
// was last replaced or cleared; the point list holds their locations (up to
// its capacity), and the unlocated count the rest.
//
// Bounds: what the link keeps in memory beside the table is bounded, since
// any host may send (see EventTally, UnlocatedSources and the link's hold);
// linkCounts() says what went past a bound.
//
// Cancel: a cancelled read ends as soon as its worker notices (a fetch is
// aborted, a log import or the storing of SQL rows stops at its next block).
// A SQL worker still blocked in the database driver after kCancelGraceMs is
// left to end on its own (it has not touched the table by then and never
// will) and the read is reported cancelled at once.
//
// Thread: the thread that owns it (the user-interface thread); the import
// and the drill-down's reading run on workers and report back here. The sensor's host name is looked
// up in the background, never on this thread. Failure: Japanese texts, through
// readFailed and the error out-parameters; a failed read leaves the table and
// everything drawn from it as they were.

#include "base/console_options.h"
#include "base/settings.h"
#include "geo/geoipcity.h"
#include "geo/site_location.h"
#include "ingest/import_cycle.h"
#include "ingest/minute_histogram.h"
#include "ingest/realtime_link.h"
#include "shell/period_session.h"
#include "shell/program_folder_lock.h"
#include "store/event_store.h"
#include "store/history_backend.h"
#include "store/history_retention.h"
#include "view/drill_down_runner.h"
#include "view/event_drill_down.h"
#include "view/event_list.h"
#include "view/event_tally.h"
#include "view/map_plot.h"
#include "view/point_list.h"
#include "view/report_table.h"
#include "view/unlocated_sources.h"

#include <QColor>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

// What a committed read gives the windows besides the console's own state.
struct ReadReport {
    QDateTime started; // when the read was asked for
    ReadCounts counts; // what became of every address line
    qint64 distinctLocations = 0; // in the new table (the point list holds at most kCapacity)
    std::vector<EventCount> eventCounts; // the event list of the new table
    QString notice; // something the operator should still know (the log shrank)
};

// The realtime link's counts, for a status line.
struct LinkCounts {
    bool on = false;
    bool acceptsEverySender = true;
    qint64 received = 0; // accepted datagrams
    qint64 refused = 0; // from other senders
    QMap<QString, qint64> perSensor; // accepted datagrams per named sensor
    qint64 stored = 0; // rows committed
    qint64 held = 0; // waiting for a read to finish, or for the store to catch up
    bool holding = false; // a read holds the table (else the store is behind)
    qint64 heldDropped = 0; // what is kept was full
    qint64 kernelDrops = -1; // -1: unknown
    int receiveBufferBytes = 0; // what the system granted the socket; 0: unknown
    qint64 storeFailures = 0;
    QString lastStoreError;
    bool resolving = false; // the sensor's host name is being looked up
    QString sensorAddress; // as set
    qint64 leftOutOfList = 0; // alerts the event list does not show (EventTally bounds)
    bool unlocatedFull = false; // the unlocated address count is a lower bound
};

class AlertConsole : public QObject {
    Q_OBJECT
public:
    // programDir: the folder of the executable, holding the settings, the
    // event store, its template and the other files that ship beside it. The
    // geo data file is looked for in the current directory.
    explicit AlertConsole(const QString& programDir, QObject* parent = nullptr);
    // How long a cancelled SQL read may take to end by itself before it is
    // reported cancelled and its worker left behind.
    static constexpr int kCancelGraceMs = 500;

    // A running read is cancelled (its import rolls back) and waited for;
    // the link closes. Workers left behind by cancelRead are not waited for.
    ~AlertConsole() override;

    const QString& programDir() const { return m_programDir; }

    // Start-up, in this order; each fails with a Japanese text naming the
    // file and where it was looked for. prepareFolder: one console per
    // folder, then a fresh event store from its template. openStoreAndReader:
    // the store's connection and the geo reader (with country.txt).
    bool prepareFolder(QString* error);
    bool openStoreAndReader(QString* error);

    // --- History ---------------------------------------------------------------
    // openStoreAndReader also loads orvanta-options.ini and, when it keeps a
    // history, opens orvanta-history.db in the program folder (creating it)
    // and starts its retention (at once, then about hourly, on a worker).
    // A history that cannot be opened is not an error: historyProblem() says
    // why, once, and the console goes on without one.
    const ConsoleOptions& options() const { return m_options; }
    bool historyOn() const { return m_history != nullptr; }
    // The history's location for another thread's connection; empty when off.
    const QString& historyLocation() const { return m_historyLocation; }
    // This thread's connection to the history; nullptr when off.
    HistoryBackend* history() { return m_history.get(); }
    const QString& historyProblem() const { return m_historyProblem; }
    HistoryRetention& retention() { return m_retention; }

    Settings& settings() { return m_settings; }
    const Settings& settings() const { return m_settings; }
    EventStore& eventStore() { return m_store; }
    geoipcity& geoReader() { return m_geo; }
    MinuteHistogram& histogram() { return m_histogram; }
    PointList& pointList() { return m_points; }
    // Alerts the point list leaves out for want of a location.
    UnlocatedCount unlocated() const;
    // The five statistics reports; filled after every read of orvanta.ini.
    ReportTable& reportTable() { return m_reports; }

    // The own site, looked up from ownHost (empty for an empty or unusable address).
    const SiteLocation& locateOwnSite(const QString& ownHost);
    const SiteLocation& ownSite() const { return m_site; }

    // --- Reads ---------------------------------------------------------------
    // Reads the configured source (the log location, or the SQL day sqlDate,
    // yyyy-mm-dd) into a new table. Returns false and does nothing while a
    // read runs. readStarted now; then tableReplaced or readFailed, then
    // readFinished. plotColour: the colour of the new point list's entries.
    // automatic: the interval timer's read, which for a log file that only
    // grew since the last read takes only the appended bytes (the table ends
    // the same as a whole read would leave it); every other read is whole.
    bool read(const QString& sqlDate, const QColor& plotColour = Qt::black, bool automatic = false);
    bool isReading() const { return m_cycle->isRunning(); }
    // Stops the running read: a fetch is aborted, an import rolls back;
    // readFailed follows promptly (see Cancel above). Nothing
    // when no read runs.
    void cancelRead();
    // An import worker runs: the read's, or one left behind by cancelRead.
    bool workerRunning() const;
    // For the end of the program: stops the reads and the link, closes the
    // event store and releases the folder lock, without waiting for any
    // worker. The console is of no further use.
    void closeForExit();
    // Counts and time of the last successful import.
    const LogImportResult& lastImport() const { return m_lastImport; }

    // Narrows the histogram and the point list to one event's alerts. The
    // alerts are read on a worker (its own connection to the store); the
    // histogram and the points change when drillDownFinished is sent. A
    // new drill-down, a read that replaces the table and an emptied table
    // cancel the one running, which is then never reported.
    // While a period is shown the drill-down runs on the period's alerts.
    void startDrillDown(const QString& event, const QColor& colour);

    // --- History -------------------------------------------------------------
    // The history's periods and their replay, beside the live state.
    PeriodSession& period() { return *m_period; }
    // What the map, the chart and the event list draw: the live state, or the
    // shown period's (and the map the minutes dragged across on the chart).
    MinuteHistogram& shownHistogram();
    PointList& shownPoints();
    UnlocatedCount shownUnlocated() const;
    // The store reports, drill-down and exports run on: the event table, or the period's.
    EventStore& shownStore();
    // Reads orvanta-options.ini again and reopens the history by it (after the
    // options dialog saved it); false, doing nothing, while a read runs.
    bool reloadOptions();

    // --- Realtime link -------------------------------------------------------
    // Switches the link on or off. Either way the table, the histogram, the
    // points and the tally are emptied first (tableCleared). Switching on
    // fails with *error when the port cannot be bound; the link then stays
    // off (linkSwitched(false)). A sensor host name is looked up afterwards: should it not
    // resolve, problem() tells so and the link switches off (linkSwitched).
    bool switchLink(bool on, QString* error = nullptr);
    bool linkOn() const { return m_link.isOpen(); }
    LinkCounts linkCounts() const;
    // The link itself, for its finer figures (receive buffer, last port).
    const RealtimeLink& link() const { return m_link; }
    // The UDP port to bind (RealtimeLink::kPort unless a test changes it).
    void setLinkPort(quint16 port) { m_linkPort = port; }
    quint16 linkPort() const { return m_link.isOpen() ? m_link.localPort() : m_linkPort; }
    // The event list while the link runs: kept alert by alert (the read's
    // events first when a read replaced the table meanwhile).
    const EventTally& tally() const { return m_tally; }

Q_SIGNALS:
    void readStarted();
    // While a URL log is fetched (total is -1 when the server gives no length).
    void fetchProgress(qint64 received, qint64 total);
    // While the log is imported, about every 100 ms.
    void importProgress(qint64 alertsRead, qint64 bytesDone, qint64 bytesTotal);
    // A read committed: histogram, points and unlocated count are the new table's.
    void tableReplaced(const ReadReport& report);
    // A read failed; the table and the state drawn from it are unchanged.
    void readFailed(const QString& error);
    // After tableReplaced or readFailed.
    void readFinished(bool ok);
    // The link switched: table, histogram, points, tally and unlocated count are empty.
    void tableCleared();
    // A live batch was handled (histogram, points and tally already count its stored alerts).
    void alertsAppended(const std::vector<RealtimeAlert>& alerts);
    void linkSwitched(bool on);
    // About twice a second while the link is on.
    void linkCountsChanged(const LinkCounts& counts);
    // A drill-down was read: on success histogram and points are the event's.
    void drillDownFinished(const QString& event, const DrillDownResult& result);
    // Something the operator should be told that no call returns (Japanese).
    void problem(const QString& text);

private:
    // The realtime link's named senders: the settings' address, then the options file's list.
    QList<NamedSensor> linkSensors() const;
    struct ReadBack;

    std::unique_ptr<ImportCycle> newCycle();
    void onCycleFinished(const ImportCycleOutcome& outcome);
    void endCancelledRead();
    void onLinkFailed(const QString& error);
    void applyRead(const ImportCycleOutcome& outcome, ReadBack& data);
    void onAlertsStored(const std::vector<RealtimeAlert>& alerts);
    void clearTable();
    void openHistory();
    HistoryReadOptions historyReadOptions() const;

    QString m_programDir;
    // Declared first so that it goes last, after the store and the worker.
    ProgramFolderLock m_folderLock;
    Settings m_settings;
    EventStore m_store;
    geoipcity m_geo;
    SiteLocation m_site;
    MinuteHistogram m_histogram;
    PointList m_points;
    ReportTable m_reports;

    std::unique_ptr<ImportCycle> m_cycle;
    std::unique_ptr<DrillDownRunner> m_drillDowns; // made on the first drill-down
    // Cancelled cycles whose worker was still blocked; each deletes itself
    // once its worker has ended.
    std::vector<QPointer<ImportCycle>> m_leftBehind;
    QTimer m_cancelGrace;
    CycleSource m_readSource = CycleSource::AlertLog;
    QDateTime m_readStarted;
    LogImportResult m_lastImport;
    // Where the last read of the log file stopped, for the next automatic read
    // (in memory only: the first read after a start is whole).
    std::shared_ptr<LogResumePoint> m_resumePoint;
    std::shared_ptr<ReadBack> m_pending;
    // The link was switched during the read: a failed read must still leave
    // the table empty.
    bool m_clearAfterFailedRead = false;

    RealtimeLink m_link;
    quint16 m_linkPort = RealtimeLink::kPort;
    QTimer m_countsTimer;
    EventTally m_tally;
    // Sources the geo data had no place for: the last read's count plus those
    // met live (an address met both in the read and live counts twice).
    UnlocatedCount m_readUnlocated;
    UnlocatedSources m_liveUnlocated;

    std::unique_ptr<PeriodSession> m_period;
    ConsoleOptions m_options;
    QString m_historyLocation;
    QString m_historyProblem;
    std::unique_ptr<HistoryBackend> m_history;
    HistoryRetention m_retention;
    bool m_retentionFailureTold = false;
};

// The end of main(), once the window has closed and the event loop returned
// code: returns code when no import worker runs (main returns it and
// everything closes in order). Otherwise a worker may be blocked in a
// database driver for minutes: the console is closed for exit (store closed,
// folder lock released) and the process ends at once with code.
int finishProgram(AlertConsole& console, int code);
