#pragma once

// MariaDbHistoryPipeline: the shared MariaDB history written over two
// connections, so that while one batch of a read is committed (on a Galera
// cluster: sent round the cluster and certified) the next batch's statements
// already run on the other connection.
//   MariaDbHistoryPipeline history(settings);
//   history.open(&error);
//   history.begin(&error);
//   history.append(batch, &counts, &error); ...   // as many batches as the read has
//   history.commit(&error);                        // else history.rollback()
//
// Batches of a read alternate between the connections. A batch's statements
// start once the statements of the batch before it have run, so the server
// works on one batch's rows at a time, beside the other batch's commit.
// Within a read, append() returns once its batch's statements have run; the
// batch's counts join *counts when its commit has ended (counts must stay
// valid until commit() or rollback()), and a batch that failed makes the
// next append() on its connection, or commit(), fail with its error. The
// caller then rolls the read back, which takes back the rows of both
// connections. Outside a read each batch is committed before append()
// returns. Every other call first waits for the batches in flight and then
// runs on the first connection. Each connection keeps MariaDbHistory's
// rules: server order, retries, the read's tag.
//
// Threads: one thread at a time; the connections' work runs on a thread of
// each connection's own.

#include "store/mariadb_history.h"

#include <array>
#include <memory>

class MariaDbHistoryPipeline final : public HistoryBackend {
public:
    explicit MariaDbHistoryPipeline(const MariaDbHistorySettings& settings);
    ~MariaDbHistoryPipeline() override;

    // Connects the first connection (the second connects at the first read).
    bool open(QString* error);

    bool append(std::span<const HistoryAlert> batch, HistoryAppendCounts* counts, QString* error) override;
    bool begin(QString* error) override;
    bool commit(QString* error) override;
    void rollback() override;
    bool identicalCount(const HistoryAlert& alert, qint64* count, QString* error) override;
    bool count(const HistoryFilter& filter, qint64* count, QString* error) override;
    bool buckets(const HistoryFilter& filter, qint64 bucketUs, bool perSensor, std::vector<Bucket>* out,
        QString* error) override;
    bool alerts(const HistoryFilter& filter, const std::function<bool(const HistoryAlert&)>& onAlert,
        QString* error) override;
    bool sensors(QStringList* out, QString* error) override;
    bool prune(qint64 beforeUs, qint64 maxBytes, qint64* removed, QString* error) override;
    QString describe() const override;

private:
    struct Lane;
    // Hands batch to lane's thread and waits until its statements have run.
    bool send(Lane& lane, std::span<const HistoryAlert> batch, HistoryAppendCounts* counts, QString* error);
    // Waits for the batch lane has in flight; its counts join the caller's.
    // False with its error when it failed.
    bool collect(Lane& lane, QString* error);
    // Both lanes, the older batch first.
    bool settle(QString* error);
    MariaDbHistory& first();

    std::array<std::unique_ptr<Lane>, 2> m_lanes;
    int m_next = 0; // the lane the next batch of a read goes to
    bool m_reading = false;
};
