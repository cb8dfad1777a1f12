#include "shell/period_session.h"

#include "store/history_location.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>

#include <utility>

PeriodSession::PeriodSession(const QString& templateStore, QObject* parent)
    : QObject(parent)
    , m_templateStore(templateStore)
{
}

PeriodSession::HistoryOpener PeriodSession::openerFor(const QString& location)
{
    return [location](QString* error) -> std::unique_ptr<HistoryBackend> {
        if (!QFile::exists(location)) {
            *error = tr("履歴 %1 がまだありません。ログを読み取ると作られます。").arg(QDir::toNativeSeparators(location));
            return nullptr;
        }
        return openHistoryBackend(location, error);
    };
}

PeriodSession::~PeriodSession() { waitForWorker(); }

void PeriodSession::waitForWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

bool PeriodSession::run(Job job, Done done)
{
    if (!m_opener)
        return false;
    m_queue.emplace_back(std::move(job), std::move(done));
    if (!m_busy)
        startNext();
    return true;
}

void PeriodSession::startNext()
{
    if (m_queue.empty())
        return;
    auto [job, done] = std::move(m_queue.front());
    m_queue.pop_front();
    waitForWorker();
    m_busy = true;
    m_worker = std::thread([this, opener = m_opener, job = std::move(job), done = std::move(done)] {
        QString error;
        std::unique_ptr<HistoryBackend> history = opener(&error);
        const bool ok = history && job(*history, &error);
        history.reset();
        // Dropped unheard when the session is gone by then (its destructor waited for this thread).
        QMetaObject::invokeMethod(this, [this, ok, error, done] {
            m_busy = false;
            waitForWorker();
            done(ok, error);
            if (!m_busy)
                startNext();
        }, Qt::QueuedConnection);
    });
}

bool PeriodSession::show(const HistoryFilter& filter)
{
    const QString path = m_folder.filePath(QStringLiteral("period-%1.db").arg(++m_fileNumber));
    const QString templateStore = m_templateStore;
    auto loaded = std::make_shared<PeriodView>();
    auto gathered = std::make_shared<bool>(false); // set on this thread before the store's job starts
    const int generation = ++m_generation;
    // First the picture, from a light read of the history ...
    const bool started = run([=](HistoryBackend& history, QString* error) {
        return gatherPeriod(history, filter, ShownZone(), loaded.get(), error);
    }, [this, loaded, gathered, generation](bool ok, const QString& error) {
        // A later period or the live view was asked for meanwhile.
        if (generation != m_generation)
            return;
        if (!ok) {
            Q_EMIT failed(error);
            return;
        }
        *gathered = true;
        m_drillDowns.reset(); // it reads the file of the period shown before
        m_storeReady = false;
        m_whenStoreReady.clear();
        m_view = std::move(*loaded);
        m_replay.load(std::move(m_view.timeline), m_view.filter.fromUs, m_view.filter.toUs);
        m_view.timeline.clear();
        m_shown = true;
        m_replaying = false;
        showWhole();
        Q_EMIT periodShown(m_view);
    });
    if (!started)
        return false;
    // ... then the store behind it, for the reports, the drill-down and the CSV.
    run([=](HistoryBackend& history, QString* error) {
        return !*gathered || writePeriodStore(history, filter, templateStore, path, ShownZone(), error);
    }, [this, path, gathered, generation](bool ok, const QString& error) {
        if (!*gathered || generation != m_generation) {
            for (const char* side : { "", "-wal", "-shm" })
                QFile::remove(path + QLatin1String(side));
            return;
        }
        if (ok)
            openStore(path);
        else
            Q_EMIT failed(error);
    });
    return true;
}

void PeriodSession::openStore(const QString& path)
{
    const QString previous = m_store.path();
    QString reason;
    if (!m_store.open(path, &reason)) {
        m_whenStoreReady.clear();
        Q_EMIT failed(tr("期間の表を開けません。\n（%1）").arg(reason));
        return;
    }
    if (!previous.isEmpty() && previous != path) {
        for (const char* side : { "", "-wal", "-shm" })
            QFile::remove(previous + QLatin1String(side));
    }
    m_storeReady = true;
    for (auto& action : std::exchange(m_whenStoreReady, {}))
        action();
    Q_EMIT storeReady();
}

void PeriodSession::whenStoreReady(std::function<void()> action)
{
    if (!m_shown || m_storeReady)
        action();
    else
        m_whenStoreReady.push_back(std::move(action));
}

void PeriodSession::showWhole()
{
    m_histogram = m_view.histogram;
    m_points = m_view.points;
    m_shownUnlocated = m_view.unlocated;
    m_eventCounts = m_view.eventCounts;
    m_narrowedAlerts = -1;
}

void PeriodSession::backToLive()
{
    ++m_generation;
    m_whenStoreReady.clear();
    m_drillDowns.reset();
    m_shown = false;
    m_replaying = false;
    m_replay.pause();
    m_narrowedAlerts = -1;
    m_points.clear();
    Q_EMIT liveShown();
}

UnlocatedCount PeriodSession::unlocated() const { return m_replaying ? m_replay.unlocated() : m_shownUnlocated; }

bool PeriodSession::narrowToMinutes(EventStore& store, int fromMinute, int toMinute, const QColor& colour,
                                    QString* error)
{
    if (&store == &m_store && m_shown && !m_storeReady) {
        *error = tr("期間の表を準備しています。終わってからもう一度選んでください。");
        return false;
    }
    MinuteSpan span;
    if (!::narrowToMinutes(store, fromMinute, toMinute, colour, &span, error))
        return false;
    if (m_replaying) {
        m_replay.pause();
        m_replaying = false;
        m_histogram = m_view.histogram;
    }
    m_points = std::move(span.points);
    m_shownUnlocated = span.unlocated;
    m_eventCounts = std::move(span.eventCounts);
    m_narrowedAlerts = span.alerts;
    Q_EMIT shownChanged();
    return true;
}

void PeriodSession::clearNarrowing()
{
    if (!isNarrowed())
        return;
    if (m_shown) {
        showWhole();
    } else {
        m_narrowedAlerts = -1;
        m_points.clear();
    }
    Q_EMIT shownChanged();
}

void PeriodSession::startDrillDown(const QString& event, const QColor& colour)
{
    if (!m_shown)
        return;
    if (!m_storeReady) {
        whenStoreReady([this, event, colour] { startDrillDown(event, colour); });
        return;
    }
    if (m_replaying) {
        m_replay.pause();
        m_replaying = false;
    }
    if (!m_drillDowns)
        m_drillDowns = drillDownRunnerInto(m_store.path(), m_histogram, m_points, this,
                                           &PeriodSession::drillDownFinished);
    m_drillDowns->start(event, colour);
}

void PeriodSession::startReplay()
{
    if (!m_shown)
        return;
    m_narrowedAlerts = -1;
    m_replaying = true;
    m_replay.seek(m_replay.fromUs(), m_points, m_histogram);
    m_sinceTick.start();
    Q_EMIT shownChanged();
}

void PeriodSession::stopReplay()
{
    if (!m_replaying)
        return;
    m_replay.pause();
    m_replaying = false;
    showWhole();
    Q_EMIT shownChanged();
}

void PeriodSession::play()
{
    if (!m_replaying)
        startReplay();
    m_sinceTick.start();
    m_replay.play();
    Q_EMIT playingChanged(m_replay.isPlaying());
}

void PeriodSession::pause()
{
    m_replay.pause();
    Q_EMIT playingChanged(false);
}

qsizetype PeriodSession::tick()
{
    if (!m_replaying || !m_sinceTick.isValid())
        return 0;
    const bool playing = m_replay.isPlaying();
    const qsizetype appeared = m_replay.advance(m_sinceTick.restart(), m_points, m_histogram);
    if (playing)
        Q_EMIT replayMoved();
    if (playing && !m_replay.isPlaying())
        Q_EMIT playingChanged(false);
    return appeared;
}

void PeriodSession::seek(qint64 positionUs)
{
    if (!m_replaying)
        startReplay();
    m_replay.seek(positionUs, m_points, m_histogram);
    m_sinceTick.start();
    Q_EMIT shownChanged();
}

bool PeriodSession::step()
{
    if (!m_replaying)
        startReplay();
    const bool appeared = m_replay.step(m_points, m_histogram);
    Q_EMIT shownChanged();
    return appeared;
}
