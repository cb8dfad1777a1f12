#pragma once

// PeriodSession: the console's view of the history, beside the live view. It
// gathers a picked period (on a worker, from a history backend opened there)
// into a period store, keeps what the map, chart and event list draw while
// the period is shown, replays it, and narrows map and event list to the
// minutes dragged across on the chart.
//   PeriodSession& s = console.period();
//   s.setHistoryOpener([dir] { ... open orvanta-history.db ... });
//   s.show(filter);                // periodShown(view) or failed(error) follows
//   s.replay().setSpeed(3600); s.replay().play();  then s.tick() every plotting tick
//   s.backToLive();                // liveShown
//
// States: live (nothing shown; the console's own state is what the windows
// draw) or showing a period (histogram(), points(), unlocated() are the
// period's, or the replay's while one is under way: a replay starts the map
// and chart empty and brings the alerts in as they happened). A load runs
// beside either, on the session's one worker; a load that ends after a later
// show() or backToLive() is dropped.
//
// The period store (store()) is one EventStore object for the session's life
// (the report window and the exports keep a reference to it), reopened on the
// file of every new period; the files live in a temporary folder. A period is
// shown first (periodShown, from a light read of the history) and its store
// is written after it on the worker (storeReady): until then store() still
// holds the period before, so what reads it waits through whenStoreReady().
//
// Thread: the owner's (the user-interface thread). The history backend is
// opened and used only on the worker. Failure: Japanese texts through
// failed(); the shown state stays as it was.

#include "ingest/minute_histogram.h"
#include "store/event_store.h"
#include "store/history_backend.h"
#include "view/drill_down_runner.h"
#include "view/event_drill_down.h"
#include "view/history_period.h"
#include "view/replay_player.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <vector>
#include <memory>
#include <thread>

// A drill-down runner on the store file at storePath whose results go into
// histogram and points, then to owner's signal report (event, result).
template <typename Owner>
std::unique_ptr<DrillDownRunner> drillDownRunnerInto(const QString& storePath, MinuteHistogram& histogram,
                                                     PointList& points, Owner* owner,
                                                     void (Owner::*report)(const QString&, const DrillDownResult&))
{
    auto runner = std::make_unique<DrillDownRunner>(storePath);
    QObject::connect(runner.get(), &DrillDownRunner::finished, owner,
                     [&histogram, &points, owner, report](const QString& event,
                                                          const std::shared_ptr<DrillDownData>& data) {
                         const DrillDownResult result = applyDrillDown(std::move(*data), histogram, points);
                         (owner->*report)(event, result);
                     });
    return runner;
}

class PeriodSession : public QObject {
    Q_OBJECT
public:
    // Opens the history on the calling thread; null with *error when it cannot.
    using HistoryOpener = std::function<std::unique_ptr<HistoryBackend>(QString* error)>;

    // templateStore: the empty event store (orvanta_org.db) each period store is copied from.
    explicit PeriodSession(const QString& templateStore, QObject* parent = nullptr);
    ~PeriodSession() override;

    void setHistoryOpener(HistoryOpener opener) { m_opener = std::move(opener); }
    // Opens the history at location (an existing one only: a view never
    // creates the history).
    static HistoryOpener openerFor(const QString& location);
    bool hasHistory() const { return bool(m_opener); }

    // Runs job on a worker with a backend of its own, then done on this
    // thread (ok false: the history could not be opened or the job failed,
    // with the error). Jobs run one after the other, in the order given.
    // False (nothing runs) without a history.
    using Job = std::function<bool(HistoryBackend& history, QString* error)>;
    using Done = std::function<void(bool ok, const QString& error)>;
    bool run(Job job, Done done);
    bool isBusy() const { return m_busy; }

    // Gathers filter's period and shows it (periodShown), or fails (failed);
    // false without a history.
    bool show(const HistoryFilter& filter);
    // Waits for the running job (the end of the program); queued ones are dropped.
    void waitForWorker();
    void backToLive();
    bool isShown() const { return m_shown; }
    // Map and event list show the minutes dragged across on the chart.
    bool isNarrowed() const { return m_narrowedAlerts >= 0; }
    // Whether the map draws points() (a period, or narrowed minutes) rather than the live list.
    bool drawsPoints() const { return m_shown || isNarrowed(); }

    const PeriodView& view() const { return m_view; }
    EventStore& store() { return m_store; }
    // Whether store() holds the shown period (always, while live).
    bool isStoreReady() const { return !m_shown || m_storeReady; }
    // Runs action now when the store is ready, else once it is (dropped when
    // another period or the live view comes first, or the store fails).
    void whenStoreReady(std::function<void()> action);
    // What the map and chart draw while a period is shown.
    MinuteHistogram& histogram() { return m_histogram; }
    PointList& points() { return m_points; }
    UnlocatedCount unlocated() const;
    // The event list shown (the period's, or the minutes dragged across).
    const std::vector<EventCount>& eventCounts() const { return m_eventCounts; }

    // Narrows map and event list to minutes [fromMinute, toMinute] of the
    // alerts in store (the live table or the period's), in colour; refused
    // while the period's store is still being written.
    bool narrowToMinutes(EventStore& store, int fromMinute, int toMinute, const QColor& colour, QString* error);
    qint64 narrowedAlerts() const { return m_narrowedAlerts; }
    // Back to the whole period (or the live map) after narrowing.
    void clearNarrowing();
    // The drill-down on the period's alerts (read on a worker), into the
    // shown histogram and points (once the store is ready); drillDownFinished
    // follows unless a new period or the live view comes first.
    void startDrillDown(const QString& event, const QColor& colour);

    // --- Replay ---
    ReplayPlayer& replay() { return m_replay; }
    bool replaying() const { return m_replaying; }
    // Starts the replay of the shown period from its start (map and chart empty).
    void startReplay();
    // Ends the replay: the whole period is shown again.
    void stopReplay();
    // One tick: moves the replay on by the wall time since the last tick.
    qsizetype tick();
    void seek(qint64 positionUs);
    bool step();
    void play();
    void pause();

Q_SIGNALS:
    void periodShown(const PeriodView& view);
    // The shown period's store is written and open.
    void storeReady();
    void liveShown();
    void failed(const QString& error);
    // The shown map, chart or event list changed (narrowing, replay seek or step).
    void shownChanged();
    // A tick moved the playing replay on (to the replay's position()).
    void replayMoved();
    void drillDownFinished(const QString& event, const DrillDownResult& result);
    // The replay started or stopped playing (at its end too, seen by tick()).
    void playingChanged(bool playing);

private:
    void startNext();
    void openStore(const QString& path);
    void showWhole();

    QString m_templateStore;
    HistoryOpener m_opener;
    QTemporaryDir m_folder;
    int m_fileNumber = 0;
    EventStore m_store;
    std::unique_ptr<DrillDownRunner> m_drillDowns; // on the shown period's file
    std::thread m_worker;
    bool m_busy = false;
    std::deque<std::pair<Job, Done>> m_queue;
    bool m_shown = false;
    bool m_storeReady = false;
    std::vector<std::function<void()>> m_whenStoreReady;
    int m_generation = 0; // of show and backToLive: only the last show is shown
    PeriodView m_view;
    MinuteHistogram m_histogram;
    PointList m_points;
    UnlocatedCount m_shownUnlocated;
    std::vector<EventCount> m_eventCounts;
    qint64 m_narrowedAlerts = -1;
    ReplayPlayer m_replay;
    bool m_replaying = false;
    QElapsedTimer m_sinceTick;
};
