#pragma once

// SqliteHistory: the history in one SQLite file (orvanta-history.db, WAL).
//   SqliteHistory h;
//   if (!h.open(programDir + "/orvanta-history.db", &error)) report(error);
//   h.append(batch, &counts, &error); h.count(filter, &n, &error);
//
// The file is created with its tables when missing; an existing file must be
// a history of this or an older layout (another program's database, or one
// written by a newer Orvanta, is refused and left untouched).
//
// Layout, kept small (about 120 bytes an alert): sources, sensors, event
// texts, rule details and locations are numbered once in dictionary tables;
// an alert row holds integers, its IPv4 addresses as four bytes, its stamp
// and, only when it is not the stamp's beginning, the event table's time
// text. The alert table is ordered by (instant, identity hash), so a period
// is one range of it; the hash covers the whole identity, and a hash met
// again is checked against the stored identity before a row counts as kept.
//
// States: closed -> open (after open()) -> in a read's transaction between
// begin() and commit()/rollback(). One instance per thread; several
// instances and processes may share the file (writes wait up to 10 s).
// Failure: every call returns false with a Japanese message naming the file.

#include "store/history_backend.h"

#include <QHash>

#include <memory>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

class SqliteHistory : public HistoryBackend {
public:
    SqliteHistory();
    ~SqliteHistory() override;
    SqliteHistory(const SqliteHistory&) = delete;
    SqliteHistory& operator=(const SqliteHistory&) = delete;

    bool open(const QString& path, QString* error);
    void close();
    bool isOpen() const { return m_db != nullptr; }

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
    bool plots(const HistoryFilter& filter, const std::function<bool(const HistoryPlot&)>& onPlot,
        QString* error) override;
    bool sensors(QStringList* out, QString* error) override;
    bool prune(qint64 beforeUs, qint64 maxBytes, qint64* removed, QString* error) override;
    QString describe() const override;

    // Bytes the history's pages take (free pages not counted).
    bool usedBytes(qint64* bytes, QString* error);

    static QString defaultFileName(); // "orvanta-history.db"
    static constexpr int kSchemaVersion = 1;

private:
    class Statement;
    struct Key;

    bool createOrCheckSchema(QString* error);
    Statement statement(const char* sql);
    // The query of a period, with or without a sensor, its values bound.
    Statement periodQuery(const HistoryFilter& filter, const char* anySensor, const char* oneSensor);
    bool exec(const char* sql, QString* error);
    bool fail(QString* error, const QString& what = QString()) const;
    bool dictionaryId(int table, std::initializer_list<QStringView> values, qint64* id, QString* error);
    bool findOrAddDictionaryRow(int table, const QStringList& values, qint64* id, QString* error);
    void forgetIds();
    // The texts of one dictionary row, read once per connection.
    bool dictionaryValues(int table, qint64 id, const QStringList** values, QString* error);
    bool appendOne(const HistoryAlert& alert, qint64 seq, HistoryAppendCounts* counts, QString* error);
    bool keyOf(const HistoryAlert& alert, Key* key, QString* error);
    bool nextSeq(qint64* seq, QString* error);
    bool deleteOldest(qint64 beforeUs, qint64* removed, QString* error);
    bool shrinkFile(QString* error);

    sqlite3* m_db = nullptr;
    QString m_path;
    // Prepared statements by the address of their text: every text is a
    // literal or made once, so the address names it.
    std::unordered_map<const char*, sqlite3_stmt*> m_statements;
    // Dictionary ids met in this connection, per table; emptied on rollback,
    // as ids given inside a transaction that rolled back mean nothing.
    struct LastId {
        QStringList values;
        qint64 id = 0; // 0: none yet
    };
    std::vector<QHash<size_t, LastId>> m_ids; // by the hash of the values
    std::vector<LastId> m_last;
    // Dictionary rows read back, per table, by id.
    std::vector<QHash<qint64, QStringList>> m_texts;
    bool m_inRead = false;
};
