#include "shell/alert_console.h"

#include "base/console_options.h"
#include "base/text_rules.h"
#include "ingest/import_cycle_summary.h"
#include "ingest/sensor_names.h"
#include "store/history_location.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kCountsMs = 500;

} // namespace

// What the worker reads back from the freshly committed table.
struct AlertConsole::ReadBack {
    PointList points;
    UnlocatedCount unlocated;
    qint64 distinctLocations = 0;
    std::vector<EventCount> eventCounts;
};

AlertConsole::AlertConsole(const QString& programDir, QObject* parent)
    : QObject(parent)
    , m_programDir(programDir)
    , m_cycle(newCycle())
    , m_link(m_store, m_geo, m_histogram)
    , m_period(std::make_unique<PeriodSession>(QDir(programDir).filePath(QStringLiteral("orvanta_org.db"))))
{
    connect(&m_link, &RealtimeLink::alertsStored, this, &AlertConsole::onAlertsStored);
    connect(&m_link, &RealtimeLink::openFailed, this, &AlertConsole::onLinkFailed);
    m_countsTimer.setInterval(kCountsMs);
    connect(&m_countsTimer, &QTimer::timeout, this, [this] { Q_EMIT linkCountsChanged(linkCounts()); });
    // A failed prune is told once; the next hour's run tries again anyway.
    connect(&m_retention, &HistoryRetention::failed, this, [this](const QString& error) {
        if (!std::exchange(m_retentionFailureTold, true))
            Q_EMIT problem(tr("履歴の整理に失敗しました。\n%1").arg(error));
    });
    m_cancelGrace.setSingleShot(true);
    m_cancelGrace.setInterval(kCancelGraceMs);
    connect(&m_cancelGrace, &QTimer::timeout, this, &AlertConsole::endCancelledRead);
    m_period->setHistoryOpener(PeriodSession::openerFor(defaultHistoryLocation(programDir)));
    connect(m_period.get(), &PeriodSession::drillDownFinished, this, &AlertConsole::drillDownFinished);
}

AlertConsole::~AlertConsole() = default;

std::unique_ptr<ImportCycle> AlertConsole::newCycle()
{
    auto cycle = std::make_unique<ImportCycle>();
    connect(cycle.get(), &ImportCycle::finished, this, &AlertConsole::onCycleFinished);
    connect(cycle.get(), &ImportCycle::fetchProgress, this, &AlertConsole::fetchProgress);
    connect(cycle.get(), &ImportCycle::importProgress, this, &AlertConsole::importProgress);
    return cycle;
}

// --- Start-up -------------------------------------------------------------------

bool AlertConsole::prepareFolder(QString* error)
{
    const QDir program(m_programDir);
    const QString where = QDir::toNativeSeparators(program.absolutePath());
    if (!m_folderLock.acquire(m_programDir, error))
        return false;
    const QString templateStore = program.filePath(QStringLiteral("orvanta_org.db"));
    const QString store = program.filePath(QStringLiteral("orvanta.db"));
    if (!QFileInfo::exists(templateStore)) {
        *error = tr("イベント表のひな形 orvanta_org.db が見つかりません。\n探した場所: %1").arg(where);
        return false;
    }
    QString reason;
    if (!EventStore::replaceWithTemplate(templateStore, store, &reason)) {
        *error = tr("イベント表 orvanta.db をひな形 orvanta_org.db から作り直せません。\n場所: %1\n（%2）")
                     .arg(where, reason);
        return false;
    }
    return true;
}

bool AlertConsole::openStoreAndReader(QString* error)
{
    const QDir program(m_programDir);
    const QString where = QDir::toNativeSeparators(program.absolutePath());
    QString reason;
    if (!m_store.open(program.filePath(QStringLiteral("orvanta.db")), &reason)) {
        *error = tr("イベント表 orvanta.db を開けません。\n場所: %1\n（%2）").arg(where, reason);
        return false;
    }
    // The geo reader, on the data file in the current directory.
    const QString geoFile = geoDataFile(QDir::currentPath());
    const QString geoWhere = QDir::toNativeSeparators(QDir::currentPath());
    if (!QFileInfo::exists(geoFile)) {
        *error = tr("位置情報データ %1 が見つかりません。\n探した場所: %2")
                     .arg(QFileInfo(geoFile).fileName(), geoWhere);
        return false;
    }
    if (!QFileInfo::exists(program.filePath(QStringLiteral("country.txt")))) {
        *error = tr("国名の一覧 country.txt が見つかりません。\n探した場所: %1").arg(where);
        return false;
    }
    if (!m_geo.geoip_open(geoFile, QVariant(), m_programDir, &reason)) {
        *error = tr("位置情報データを開けません。\nファイル: %1\n探した場所: %2\n（%3）")
                     .arg(QFileInfo(geoFile).fileName(), geoWhere, reason);
        return false;
    }
    openHistory();
    return true;
}

void AlertConsole::openHistory()
{
    const ConsoleOptionsLoad load = loadConsoleOptions(QDir(m_programDir).filePath(consoleOptionsFileName()));
    m_options = load.options;
    m_history.reset();
    m_historyLocation.clear();
    m_historyProblem.clear();
    m_retention.stop();
    if (!m_options.historyOn)
        return;
    const QString location = defaultHistoryLocation(m_programDir);
    QString reason;
    m_history = openHistoryBackend(location, &reason);
    if (!m_history) {
        m_historyProblem = tr("履歴のファイル %1 を開けないため、履歴を残さずに続けます。\n%2")
                               .arg(QDir::toNativeSeparators(location), reason);
        return;
    }
    m_historyLocation = location;
    m_retention.start(location, m_options.historyKeepDays, m_options.historyMaxMegabytes * 1024 * 1024);
}

HistoryReadOptions AlertConsole::historyReadOptions() const
{
    HistoryReadOptions history;
    history.location = m_historyLocation;
    const bool sql = m_settings.logSource == LogSource::Sql;
    history.zone = sql ? m_options.sqlServerZone : m_options.sensorZone;
    if (!sql)
        history.sensor = logSensorName(m_settings.logLocation, m_options.logSensorName);
    return history;
}

const SiteLocation& AlertConsole::locateOwnSite(const QString& ownHost)
{
    m_site = lookupSite(m_geo, ownHost);
    return m_site;
}

UnlocatedCount AlertConsole::unlocated() const
{
    const UnlocatedCount live = m_liveUnlocated.count();
    return { m_readUnlocated.alerts + live.alerts, m_readUnlocated.addresses + live.addresses };
}

// --- Reads --------------------------------------------------------------------------

bool AlertConsole::read(const QString& sqlDate, const QColor& plotColour, bool automatic)
{
    if (m_cycle->isRunning())
        return false;
    m_readStarted = QDateTime::currentDateTime();
    m_readSource = m_settings.logSource == LogSource::Sql ? CycleSource::SqlDatabase : CycleSource::AlertLog;

    ImportCycleRequest request;
    request.source = m_readSource;
    request.logLocation = m_settings.logLocation;
    request.programDir = m_programDir;
    request.storePath = m_store.path();
    request.geoFolder = QDir::currentPath();
    request.sqlDataSource = m_settings.sql[0];
    request.sqlDate = sqlDate;
    request.sqlPassword = m_settings.sql[5];
    // The log's format and the sensor's zone live in the options file beside orvanta.ini.
    const ConsoleOptions options = loadConsoleOptions(QDir(m_programDir).filePath(consoleOptionsFileName())).options;
    request.logFormat = options.logFormat;
    request.sensorZone = options.sensorZone;
    request.history = historyReadOptions();
    request.keepResumePoint = m_readSource == CycleSource::AlertLog;
    if (automatic)
        request.resume = m_resumePoint;
    m_resumePoint.reset();

    // Read back what the windows show on the worker too, from the committed
    // table, so this thread never waits for a query over a big table. The map
    // gets every distinct location, the event list every event's count.
    auto pending = std::make_shared<ReadBack>();
    const QRgb colour = plotColour.rgb();
    request.readBack = [pending, colour](EventStore& store, QString* error) {
        EventTableSummary summary;
        if (!summariseEventTable(store, PointList::kCapacity, &summary, error))
            return false;
        std::vector<PointList::Entry> entries;
        entries.reserve(summary.locations.size());
        // A location the geo data did not give draws no line; the map counts it.
        for (const EventTableSummary::Location& l : summary.locations)
            if (hasLocation(l.latitude, l.longitude))
                entries.push_back({ text_rules::val(l.latitude), text_rules::val(l.longitude), colour });
        pending->points.assign(std::move(entries));
        pending->unlocated = { summary.unlocatedAlerts, summary.unlocatedAddresses };
        pending->distinctLocations = summary.distinctLocations;
        pending->eventCounts.reserve(summary.eventCounts.size());
        for (auto& [count, event] : summary.eventCounts)
            pending->eventCounts.push_back({ count, std::move(event) });
        return true;
    };
    m_pending = pending;
    // The import holds the table's write lock until it commits: what the link
    // takes meanwhile waits, and goes into the new table after the read's rows.
    m_link.setHolding(true);
    m_clearAfterFailedRead = false;
    m_cycle->start(request);
    Q_EMIT readStarted();
    return true;
}

void AlertConsole::cancelRead()
{
    if (!m_cycle->isRunning() || m_cancelGrace.isActive())
        return;
    m_cancelGrace.start(); // before: a fetch may end inside cancel()
    m_cycle->cancel();
}

void AlertConsole::endCancelledRead()
{
    // A fetch or a log import stops at its next block; only a SQL worker can
    // still be running now, waiting in the database driver for a server that
    // does not answer, before it has touched the table. It ends by itself
    // within the driver's timeouts, sees the cancel and stops.
    if (!m_cycle->isRunning() || m_readSource != CycleSource::SqlDatabase)
        return;
    ImportCycle* blocked = m_cycle.release();
    blocked->disconnect(this);
    connect(blocked, &ImportCycle::finished, blocked, &QObject::deleteLater);
    std::erase_if(m_leftBehind, [](const QPointer<ImportCycle>& c) { return c.isNull(); });
    m_leftBehind.emplace_back(blocked);
    m_cycle = newCycle();
    ImportCycleOutcome outcome;
    outcome.error = tr("SQL データベースの読み取りを中止しました。表は前回のままです。");
    onCycleFinished(outcome);
}

bool AlertConsole::workerRunning() const
{
    if (m_cycle->isRunning())
        return true;
    return std::any_of(
        m_leftBehind.begin(), m_leftBehind.end(), [](const QPointer<ImportCycle>& c) { return !c.isNull(); });
}

void AlertConsole::closeForExit()
{
    m_cycle->cancel();
    m_cancelGrace.stop();
    m_countsTimer.stop();
    m_link.close();
    m_store.close();
    m_folderLock.release();
}

int finishProgram(AlertConsole& console, int code)
{
    if (!console.workerRunning())
        return code;
    // Waiting for the worker would keep the process (and, before this, the
    // folder lock) for as long as the driver waits for its server.
    console.closeForExit();
    std::fflush(nullptr);
    std::_Exit(code);
}

void AlertConsole::onCycleFinished(const ImportCycleOutcome& outcome)
{
    m_cancelGrace.stop();
    std::shared_ptr<ReadBack> data = std::move(m_pending);
    if (outcome.ok) {
        applyRead(outcome, *data);
    } else {
        if (m_clearAfterFailedRead)
            clearTable();
        Q_EMIT readFailed(outcome.error);
    }
    m_clearAfterFailedRead = false;
    // Only now: a held datagram must not be stored before the windows took the new table.
    m_link.setHolding(false);
    Q_EMIT readFinished(outcome.ok);
}

void AlertConsole::applyRead(const ImportCycleOutcome& outcome, ReadBack& data)
{
    m_lastImport = outcome.import;
    m_resumePoint = std::move(m_lastImport.resumePoint);
    if (m_drillDowns)
        m_drillDowns->cancel(); // it read the table that is gone now
    // The counts start afresh with every read; the last alert date changes
    // only when the log held a time stamp.
    const QString previousDate = m_histogram.lastAlertDate();
    m_histogram = outcome.import.histogram;
    if (m_histogram.lastAlertDate().isEmpty())
        m_histogram.setLastAlertDate(previousDate);
    m_points = std::move(data.points);
    m_readUnlocated = data.unlocated;
    m_liveUnlocated.clear();
    m_tally.clear();
    // The tally serves the event list only while the link runs (switching it
    // on starts one afresh), so a read without the link skips the copy.
    if (m_link.isOpen())
        for (const EventCount& row : data.eventCounts)
            m_tally.add(row.event, row.count);

    ReadReport report;
    report.started = m_readStarted;
    report.counts = outcome.import.counts;
    report.distinctLocations = data.distinctLocations;
    report.eventCounts = std::move(data.eventCounts);
    report.notice = outcome.notice;
    Q_EMIT tableReplaced(report);
}

void AlertConsole::startDrillDown(const QString& event, const QColor& colour)
{
    if (m_period->isShown()) {
        m_period->startDrillDown(event, colour);
        return;
    }
    if (!m_drillDowns)
        m_drillDowns = drillDownRunnerInto(m_store.path(), m_histogram, m_points, this,
                                           &AlertConsole::drillDownFinished);
    m_drillDowns->start(event, colour);
}

// --- History ------------------------------------------------------------------------

MinuteHistogram& AlertConsole::shownHistogram() { return m_period->isShown() ? m_period->histogram() : m_histogram; }

PointList& AlertConsole::shownPoints() { return m_period->drawsPoints() ? m_period->points() : m_points; }

UnlocatedCount AlertConsole::shownUnlocated() const
{
    return m_period->drawsPoints() ? m_period->unlocated() : unlocated();
}

bool AlertConsole::reloadOptions()
{
    if (m_cycle->isRunning())
        return false;
    openHistory();
    return true;
}

EventStore& AlertConsole::shownStore() { return m_period->isShown() ? m_period->store() : m_store; }

// --- Realtime link ----------------------------------------------------------------

void AlertConsole::clearTable()
{
    if (m_drillDowns)
        m_drillDowns->cancel();
    m_histogram.clear();
    m_points.clear();
    m_tally.clear();
    m_readUnlocated = {};
    m_liveUnlocated.clear();
    // A running read holds the table: its own table replaces this one, or,
    // should it fail, the table is emptied once it has let go.
    QString error;
    if (m_cycle->isRunning())
        m_clearAfterFailedRead = true;
    else if (!m_store.exec(QStringLiteral("delete from log"), {}, &error))
        Q_EMIT problem(tr("イベント表を空にできません。\n(%1)").arg(error));
    Q_EMIT tableCleared();
}

bool AlertConsole::switchLink(bool on, QString* error)
{
    // Closed first: what the link had handed on is stored before the table empties.
    m_link.close();
    clearTable();
    if (!on) {
        m_countsTimer.stop();
        Q_EMIT linkSwitched(false);
        return true;
    }
    m_link.setHolding(m_cycle->isRunning());
    QString reason;
    const QList<NamedSensor> sensors = linkSensors();
    if (!m_link.keepHistory({ m_historyLocation, m_options.sensorZone, sensors }, &reason))
        Q_EMIT problem(reason); // the link runs on without the history
    if (!m_link.open(m_linkPort, sensors, &reason)) {
        if (error)
            *error = reason;
        Q_EMIT linkSwitched(false);
        return false;
    }
    m_countsTimer.start();
    Q_EMIT linkSwitched(true);
    return true;
}

QList<NamedSensor> AlertConsole::linkSensors() const
{
    // Read at each switch, so a sensor added to the options file counts from
    // the next switch on.
    const QString optionsPath = QDir(m_programDir).filePath(consoleOptionsFileName());
    return realtimeSensors(m_settings.sensorAddress, loadConsoleOptions(optionsPath).options.sensors);
}

LinkCounts AlertConsole::linkCounts() const
{
    LinkCounts c;
    c.on = m_link.isOpen();
    c.acceptsEverySender = m_link.acceptsEverySender();
    c.received = m_link.received();
    c.refused = m_link.refused();
    c.perSensor = m_link.receivedPerSensor();
    c.stored = m_link.stored();
    c.held = m_link.held();
    c.holding = m_link.isHolding();
    c.heldDropped = m_link.heldDropped();
    c.kernelDrops = m_link.kernelDrops();
    c.receiveBufferBytes = m_link.receiveBufferBytes();
    c.storeFailures = m_link.storeFailures();
    c.lastStoreError = m_link.lastStoreError();
    c.resolving = m_link.isResolving();
    c.sensorAddress = m_settings.sensorAddress.trimmed();
    c.leftOutOfList = m_tally.leftOut();
    c.unlocatedFull = m_liveUnlocated.full();
    return c;
}

void AlertConsole::onLinkFailed(const QString& error)
{
    m_countsTimer.stop();
    Q_EMIT linkSwitched(false);
    Q_EMIT problem(error);
}

void AlertConsole::onAlertsStored(const std::vector<RealtimeAlert>& alerts)
{
    for (const RealtimeAlert& a : alerts) {
        // Only a stored alert has a place on the map and in the list (the
        // link counted its minute); a source without a location is counted,
        // not drawn.
        if (!a.stored)
            continue;
        m_tally.add(a.alert.message);
        if (hasLocation(a.latitude, a.longitude)) {
            m_points.append(QStringView(a.latitude), QStringView(a.longitude));
        } else {
            m_liveUnlocated.add(a.alert.sip);
        }
    }
    Q_EMIT alertsAppended(alerts);
}
