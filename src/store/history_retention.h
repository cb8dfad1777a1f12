#pragma once

// HistoryRetention: keeps the history within its days and its size, in the
// background.
//   HistoryRetention r; r.start(location, keepDays, maxBytes);  // now, then hourly
//   connect(&r, &HistoryRetention::failed, ...);
// Each run opens its own connection on a worker thread and prunes there in
// small transactions (HistoryBackend::prune), so neither the window nor a
// read waits for it beyond one short step. A run still going when the next
// is due lets that one pass. keepDays <= 0: no age limit; maxBytes 0: no size limit.
// States: stopped -> started (runs pending) -> stopped (stop() or the
// destructor, which waits for a run in progress). Signals come on the owner's thread.

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

class HistoryRetention : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 60 * 60 * 1000;

    explicit HistoryRetention(QObject* parent = nullptr);
    ~HistoryRetention() override;

    void start(const QString& location, int keepDays, qint64 maxBytes);
    void stop();
    // Starts a run now unless one is going; false when one is.
    bool runNow();
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    void pruned(qint64 removed);
    void failed(const QString& error);

private:
    void finish(bool ok, qint64 removed, const QString& error);

    QString m_location;
    int m_keepDays = 0;
    qint64 m_maxBytes = 0;
    QTimer m_timer;
    std::thread m_worker;
    std::atomic_bool m_running { false };
};
