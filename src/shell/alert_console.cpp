#include "shell/alert_console.h"

#include "base/text_rules.h"
#include "ingest/import_cycle_summary.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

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
    , m_link(m_store, m_geo, m_histogram)
{
    connect(&m_cycle, &ImportCycle::finished, this, &AlertConsole::onCycleFinished);
    connect(&m_cycle, &ImportCycle::fetchProgress, this, &AlertConsole::fetchProgress);
    connect(&m_cycle, &ImportCycle::importProgress, this, &AlertConsole::importProgress);
    connect(&m_link, &RealtimeLink::alertsStored, this, &AlertConsole::onAlertsStored);
    m_countsTimer.setInterval(kCountsMs);
    connect(&m_countsTimer, &QTimer::timeout, this, [this] { Q_EMIT linkCountsChanged(linkCounts()); });
}

AlertConsole::~AlertConsole() = default;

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
    return true;
}

const SiteLocation& AlertConsole::locateOwnSite(const QString& ownHost)
{
    m_site = lookupSite(m_geo, ownHost);
    return m_site;
}

UnlocatedCount AlertConsole::unlocated() const
{
    return { m_readUnlocated.alerts + m_liveUnlocatedAlerts,
        m_readUnlocated.addresses + qint64(m_liveUnlocatedAddresses.size()) };
}

// --- Reads --------------------------------------------------------------------------

bool AlertConsole::read(const QString& sqlDate, const QColor& plotColour)
{
    if (m_cycle.isRunning())
        return false;
    m_readStarted = QDateTime::currentDateTime();

    ImportCycleRequest request;
    request.source
        = m_settings.logSource == LogSource::Sql ? CycleSource::SqlDatabase : CycleSource::AlertLog;
    request.logLocation = m_settings.logLocation;
    request.programDir = m_programDir;
    request.storePath = m_store.path();
    request.geoFolder = QDir::currentPath();
    request.sqlDataSource = m_settings.sql[0];
    request.sqlDate = sqlDate;
    request.sqlPassword = m_settings.sql[5];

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
    m_cycle.start(request);
    Q_EMIT readStarted();
    return true;
}

void AlertConsole::cancelRead() { m_cycle.cancel(); }

void AlertConsole::onCycleFinished(const ImportCycleOutcome& outcome)
{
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
    // The counts start afresh with every read; the last alert date changes
    // only when the log held a time stamp.
    const QString previousDate = m_histogram.lastAlertDate();
    m_histogram = outcome.import.histogram;
    if (m_histogram.lastAlertDate().isEmpty())
        m_histogram.setLastAlertDate(previousDate);
    m_points = std::move(data.points);
    m_readUnlocated = data.unlocated;
    m_liveUnlocatedAlerts = 0;
    m_liveUnlocatedAddresses.clear();
    m_tally.clear();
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

DrillDownResult AlertConsole::drillDown(const QString& event, const QColor& colour)
{
    return ::drill_down(m_store, event, m_histogram, m_points, colour);
}

// --- Realtime link ----------------------------------------------------------------

void AlertConsole::clearTable()
{
    m_histogram.clear();
    m_points.clear();
    m_tally.clear();
    m_readUnlocated = {};
    m_liveUnlocatedAlerts = 0;
    m_liveUnlocatedAddresses.clear();
    // A running read holds the table: its own table replaces this one, or,
    // should it fail, the table is emptied once it has let go.
    QString error;
    if (m_cycle.isRunning())
        m_clearAfterFailedRead = true;
    else if (!m_store.exec(QStringLiteral("delete from log"), {}, &error))
        Q_EMIT problem(tr("イベント表を空にできません。\n(%1)").arg(error));
    Q_EMIT tableCleared();
}

bool AlertConsole::switchLink(bool on, QString* error)
{
    clearTable();
    if (!on) {
        m_link.close();
        m_countsTimer.stop();
        Q_EMIT linkSwitched(false);
        return true;
    }
    m_link.setHolding(m_cycle.isRunning());
    QString reason;
    if (!m_link.open(m_linkPort, m_settings.sensorAddress, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    m_countsTimer.start();
    Q_EMIT linkSwitched(true);
    return true;
}

LinkCounts AlertConsole::linkCounts() const
{
    LinkCounts c;
    c.on = m_link.isOpen();
    c.acceptsEverySender = m_link.acceptsEverySender();
    c.received = m_link.received();
    c.refused = m_link.refused();
    c.stored = m_link.stored();
    c.held = m_link.held();
    c.kernelDrops = m_link.kernelDrops();
    c.storeFailures = m_link.storeFailures();
    c.lastStoreError = m_link.lastStoreError();
    return c;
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
            ++m_liveUnlocatedAlerts;
            m_liveUnlocatedAddresses.insert(a.alert.sip);
        }
    }
    Q_EMIT alertsAppended(alerts);
}
