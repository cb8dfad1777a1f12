/*
 * Prunes the history off the owner's thread. start() stores the location and limits, starts the
 * hourly timer and runs once immediately. Each run's worker opens its own backend and prunes. The
 * outcome returns through a queued call to finish(), which clears the running flag and emits
 * pruned or failed.
 */
#include "store/history_retention.h"

#include "store/history_location.h"

#include <QDateTime>

#include <limits>

HistoryRetention::HistoryRetention(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &HistoryRetention::runNow);
}

HistoryRetention::~HistoryRetention() { stop(); }

void HistoryRetention::start(const QString& location, int keepDays, qint64 maxBytes)
{
    // Joins any earlier worker before the new settings take effect.
    stop();
    m_location = location;
    m_keepDays = keepDays;
    m_maxBytes = maxBytes;
    m_timer.start();
    runNow();
}

void HistoryRetention::stop()
{
    m_timer.stop();
    if (m_worker.joinable())
        m_worker.join();
    m_running = false;
}

bool HistoryRetention::runNow()
{
    // An empty location means start() has not been called, so nothing runs.
    if (m_running || m_location.isEmpty())
        return false;
    // A finished worker must still be joined, because assigning to a joinable std::thread
    // terminates the program.
    if (m_worker.joinable())
        m_worker.join();
    m_running = true;
    const qint64 dayUs = qint64(86400) * 1000 * 1000;
    // With keepDays 30 the cutoff is now minus 30 × 86,400 × 10⁶ µs. A keepDays of 0 or less gives
    // the minimum value, which no row is older than.
    const qint64 beforeUs = m_keepDays > 0 ? QDateTime::currentMSecsSinceEpoch() * 1000 - m_keepDays * dayUs
                                           : std::numeric_limits<qint64>::min();
    // Copies the location and limits, so a later start() does not change a run already under way.
    m_worker = std::thread([this, location = m_location, beforeUs, maxBytes = m_maxBytes] {
        QString error;
        qint64 removed = 0;
        const std::unique_ptr<HistoryBackend> history = openHistoryBackend(location, &error);
        const bool ok = history && history->prune(beforeUs, maxBytes, &removed, &error);
        QMetaObject::invokeMethod(
            this, [this, ok, removed, error] { finish(ok, removed, error); }, Qt::QueuedConnection);
    });
    return true;
}

void HistoryRetention::finish(bool ok, qint64 removed, const QString& error)
{
    m_running = false;
    if (ok)
        Q_EMIT pruned(removed);
    else
        Q_EMIT failed(error);
}
