#pragma once

// DrillDownRunner: gathers a drill-down on a worker thread, so the window
// stays live while the points of a big event (a hundred thousand alerts and
// more) are read.
//   DrillDownRunner runner(store.path());
//   connect(&runner, &DrillDownRunner::finished, ...);   // DrillDownData, on this thread
//   runner.start(event, Qt::red);
//
// States: idle, or running one drill-down (the latest asked for). start()
// while running cancels the running one: it stops within a few thousand rows
// and is never reported. cancel() and the destructor do the same; the
// destructor waits for the worker to end.
//
// Thread: made and called on one thread (the user-interface thread), where
// finished is sent. Each drill-down opens its own connection to the store
// file for reading, so the owner's connection is never shared. Failure: a
// store that cannot be opened or a failing query arrive as finished data
// with ok false and a text (applyDrillDown then shows nothing).

#include "view/event_drill_down.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class DrillDownRunner : public QObject {
    Q_OBJECT
public:
    explicit DrillDownRunner(QString storePath, QObject* parent = nullptr);
    ~DrillDownRunner() override;

    void start(const QString& event, const QColor& colour);
    void cancel();
    bool isRunning() const { return m_running; }
    const QString& event() const { return m_event; }

Q_SIGNALS:
    // The drill-down last started, read whole (or failed).
    void finished(const QString& event, std::shared_ptr<DrillDownData> data);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reapFinishedWorkers();

    QString m_storePath;
    QString m_event;
    bool m_running = false;
    quint64 m_generation = 0;
    std::vector<Worker> m_workers;
};
