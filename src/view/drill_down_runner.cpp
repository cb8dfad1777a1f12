#include "view/drill_down_runner.h"

#include "store/event_store.h"

#include <QMetaObject>

#include <utility>

namespace {
// How much of the store file a worker's connection maps into memory.
constexpr qint64 kMappedBytes = qint64(1) << 30;
} // namespace

DrillDownRunner::DrillDownRunner(QString storePath, QObject* parent)
    : QObject(parent)
    , m_storePath(std::move(storePath))
{
}

DrillDownRunner::~DrillDownRunner()
{
    cancel();
    for (Worker& worker : m_workers)
        worker.thread.join();
}

void DrillDownRunner::cancel()
{
    for (Worker& worker : m_workers)
        worker.cancelled->store(true);
    m_running = false;
    ++m_generation;
}

void DrillDownRunner::reapFinishedWorkers()
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void DrillDownRunner::start(const QString& event, const QColor& colour)
{
    cancel();
    reapFinishedWorkers();
    m_event = event;
    m_running = true;
    const quint64 generation = m_generation;
    Worker worker { {}, std::make_shared<std::atomic<bool>>(false),
        std::make_shared<std::atomic<bool>>(false) };
    worker.thread = std::thread([this, path = m_storePath, event, colour, generation,
                                    cancelled = worker.cancelled, done = worker.done] {
        auto data = std::make_shared<DrillDownData>();
        EventStore store;
        QString error;
        // The alerts of a big event lie all over the table: mapped pages
        // spare a read call per page.
        if (store.openForReading(path, &error)
            && store.query(QStringLiteral("PRAGMA mmap_size=%1").arg(kMappedBytes), {}, [](const QVariantList&) {},
                           &error)) {
            *data = gatherDrillDown(store, event, colour, cancelled.get());
        } else {
            data->result.error = error;
        }
        store.close();
        // The runner outlives every worker (its destructor joins them), and
        // a queued call to a destroyed receiver is dropped.
        QMetaObject::invokeMethod(
            this,
            [this, generation, event, data] {
                reapFinishedWorkers();
                if (generation != m_generation || data->result.cancelled)
                    return;
                m_running = false;
                Q_EMIT finished(event, data);
            },
            Qt::QueuedConnection);
        done->store(true);
    });
    m_workers.push_back(std::move(worker));
}
