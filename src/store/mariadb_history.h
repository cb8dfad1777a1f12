#pragma once

// MariaDbHistory: the history kept in a MariaDB database that several
// consoles share, on one server or on the nodes of a Galera cluster, reached
// through unixODBC and the MariaDB ODBC driver with bound parameters only.
//   MariaDbHistorySettings s; s.servers = {"db1", "db2:3307"}; s.database = "orvanta_history";
//   s.user = "orvanta"; s.password = secret;
//   MariaDbHistory history(s);
//   if (!history.open(&error)) ...;           // connects, creates database and table when missing
//   history.append(batch, &counts, &error);
//
// The table "history_alert" keeps the identity rule as a unique key (a
// SHA-1 of source kind, source name, instant, event, addresses, ports and
// ordinal, so long texts fit the key); a batch is INSERT IGNORE'd in one
// transaction (a few hundred rows per statement), so a batch sent twice adds nothing
// the second time and a row already kept counts as such.
//
// Servers: tried in the order given, from the one last used; the first that
// answers is kept. When the server goes away in the middle of an operation
// (connection lost, server shut down, a Galera node that left the cluster),
// the session moves to the next server and runs the whole operation again:
// a batch committed just before the loss is found there and ignored, so
// nothing is lost and nothing is stored twice. A Galera certification
// failure, a deadlock or a lock wait that ran out is retried on the same
// server after a short back-off, a bounded number of times; then the call
// fails with a Japanese message naming the server.
//
// A read (begin() .. commit()) is not one long transaction here: on a
// cluster that would hold every other console's writes and lose the whole
// read to one certification conflict. Each batch is committed on its own
// (with the rules above) and tagged with the read's id; rollback() removes
// the rows the read added, so the history ends as it was before begin().
// Other consoles may see a read's rows before its commit(); one that meets
// them as already kept takes them out of the read, so they stay. A rollback
// that finds no server keeps the read's tag and takes its rows back before
// the next begin() (which fails while it cannot).
//
// Threads: one thread at a time; one instance (one connection) per thread.

#include "base/serial_worker.h"
#include "store/history_backend.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

struct MariaDbHistorySettings {
    QStringList servers; // "host", "host:port", "[v6 address]:port", in the order tried
    int port = 3306; // for a server given without one
    QString database = QStringLiteral("orvanta_history"); // letters, digits, "_" and "$"
    QString user;
    QString password; // from the console's protected settings or the environment; never logged
    QByteArray driver; // the ODBC driver entry or library; empty: the SQL source's driver entry
    int connectSeconds = 5;
    int querySeconds = 120;
    int conflictRetries = 8; // certification failures, deadlocks, lock waits, per operation
    int backoffMs = 20; // the first retry's wait, doubled on each further one
    int rowsPerStatement = 250; // rows of one INSERT (at most 2,978)
    int rowsPerRead = 20000; // rows of one query of a period's alerts (the driver holds them all)
};

class OdbcSession;
class OdbcStatement;

class MariaDbHistory final : public HistoryBackend {
public:
    explicit MariaDbHistory(MariaDbHistorySettings settings);
    ~MariaDbHistory() override;

    // Connects to the first server that answers and creates the database and
    // the table when missing. The other calls open on first use.
    bool open(QString* error);
    // The server in use ("host:port"), empty while none is connected.
    QString server() const;
    // How many times an operation was run again (server lost, or conflict).
    int retries() const { return m_retries; }
    // Called on the calling thread each time a transaction's statements have
    // run and its commit is about to be sent (again for a try that follows a
    // failed one).
    void onStatementsDone(std::function<void()> hook) { m_statementsDone = std::move(hook); }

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

    // The unique key's value for an alert (20 bytes).
    static QByteArray identityKey(const HistoryAlert& alert);

private:
    enum class Outcome { Done, Failed, ServerLost, Conflict };
    // Runs body (one transaction when transactional) with the retry rules above.
    bool run(const QString& what, bool transactional, const std::function<bool()>& body, QString* error);
    Outcome classify() const;
    bool connectAny(QString* error);
    void disconnect();
    bool connectTo(int index, QString* reason);
    bool createSchema();
    // retried: an earlier try of this batch may have been committed without
    // its reply arriving.
    bool appendOnce(std::span<const HistoryAlert> batch, HistoryAppendCounts* counts, bool retried);
    bool claimKept(std::span<const HistoryAlert> rows);
    // How many of rows this console's open read added already.
    bool countOwn(std::span<const HistoryAlert> rows, qint64* own);

    MariaDbHistorySettings m_settings;
    std::unique_ptr<OdbcSession> m_session;
    // The many-row INSERTs of the connection: two of the full size that
    // take turns, and one for a batch's rest. They end before the session.
    struct InsertStatements {
        std::array<std::unique_ptr<OdbcStatement>, 2> full;
        std::unique_ptr<OdbcStatement> rest;
    };
    InsertStatements m_inserts;
    // Fills a statement's rows while the connection runs the one before.
    SerialWorker m_filler;
    int m_current = -1; // index into the server list of the connected server
    bool m_schemaReady = false;
    // The open read: its id (16 bytes; empty when none) and the instants its
    // batches span.
    QByteArray m_readId;
    qint64 m_readFromUs = 0;
    qint64 m_readToUs = 0;
    // Reads rolled back while no server could take their rows back: taken
    // back before the next read begins.
    struct TakeBack {
        QByteArray readId;
        qint64 fromUs = 0;
        qint64 toUs = 0;
    };
    std::vector<TakeBack> m_takeBacks;
    bool takeBack(const TakeBack& read);
    bool takeBackEarlierReads(QString* error);
    int m_retries = 0;
    std::function<void()> m_statementsDone;
};

// A server list entry "host", "host:port" or "[address]:port" split; port
// stays defaultPort when the entry names none. False when it does not read.
bool splitServer(const QString& entry, int defaultPort, QString* host, int* port);
