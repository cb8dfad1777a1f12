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
// Layout, kept small: sources, sensors, event texts, rule details and
// locations are numbered once in dictionary tables; alerts are packed in
// blocks of up to 4,096 of one source and sensor (history_block.h), each row
// of the block table with the instants of its first and last alert. A period
// is the blocks that overlap it, merged in time order. An appended alert is
// compared only with the blocks of its source that overlap the batch's
// instants, so appending new alerts costs no look-up per alert. A history of
// the first layout (a row per alert) is packed into blocks when opened.
//
// States: closed -> open (after open()) -> in a read's transaction between
// begin() and commit()/rollback(). One instance per thread; several
// instances and processes may share the file (writes wait up to 10 s).
// Failure: every call returns false with a Japanese message naming the file.

#include "store/history_backend.h"
#include "store/history_block.h"

#include <QHash>

#include <memory>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;
class Utf8Arena;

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
    static constexpr int kSchemaVersion = 2;

private:
    class Statement;
    struct Group;
    // A row of the block table, without its data.
    struct BlockInfo {
        qint64 id = 0;
        qint64 sensor = 0;
        qint64 source = 0;
        qint64 first = 0;
        qint64 last = 0;
        qint64 count = 0;
    };
    // Returns false to stop.
    using RowVisitor = std::function<bool(const BlockInfo&, const HistoryBlockRow&)>;

    bool createOrCheckSchema(QString* error);
    bool packRowsIntoBlocks(QString* error);
    Statement statement(const char* sql);
    bool exec(const char* sql, QString* error);
    bool fail(QString* error, const QString& what = QString()) const;
    bool dictionaryId(int table, std::initializer_list<QStringView> values, qint64* id, QString* error);
    bool findOrAddDictionaryRow(int table, const QStringList& values, qint64* id, QString* error);
    void forgetIds();
    // The texts of one dictionary row, read once per connection.
    bool dictionaryValues(int table, qint64 id, const QStringList** values, QString* error);
    bool nextSeq(qint64* seq, QString* error);
    // The alert as a block row (texts into arena), and the group of its source and sensor.
    bool packedRow(const HistoryAlert& alert, qint64 seq, HistoryBlockRow* row, Utf8Arena* arena,
        std::vector<Group>* groups, Group** group, QString* error);
    bool appendGroup(const Group& group, HistoryAppendCounts* counts, QString* error);
    bool mergeIntoNewestBlock(qint64 source, qint64 sensor, std::span<const HistoryBlockRow* const> rows,
        bool* merged, QString* error);
    bool writeBlocks(qint64 source, qint64 sensor, std::span<const HistoryBlockRow* const> rows, QString* error);
    bool storeBlock(qint64 id, qint64 source, qint64 sensor, std::span<const HistoryBlockRow* const> rows,
        QString* error);
    using BlockPointer = std::shared_ptr<const UnpackedBlock>;
    // A block's rows (null on failure); inside a read's transaction the few
    // met last are kept unpacked.
    BlockPointer loadBlock(qint64 id, QString* error);
    using InstantsPointer = std::shared_ptr<const std::vector<qint64>>;
    InstantsPointer loadInstants(qint64 id, QString* error);
    void forgetBlock(qint64 id);
    // The block's row read by sql (its id bound), or an empty statement after failing.
    Statement blockRow(const char* sql, qint64 id, QString* error);
    // Fails with the message of a damaged block.
    std::nullptr_t damaged(qint64 id, QString* error) const;
    // The blocks of a source that hold alerts of any of the instants (sorted, at least one).
    bool keptBlocks(
        qint64 source, std::span<const qint64> instants, std::vector<BlockPointer>* blocks, QString* error);
    // The blocks that overlap the filter's period, by their first instant.
    bool blocksOf(const HistoryFilter& filter, std::vector<BlockInfo>* blocks, QString* error);
    // Every row of the filter in time order.
    bool forEachRow(const HistoryFilter& filter, const RowVisitor& visit, QString* error);
    bool pruneOldest(qint64 beforeUs, int blocks, qint64* removed, bool* more, QString* error);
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
    // What was unpacked of the last few blocks met (by block id), the oldest first.
    template<typename Unpacked, size_t Most>
    class Recent {
    public:
        Unpacked find(qint64 id) const
        {
            for (const auto& [keptId, kept] : m_kept)
                if (keptId == id)
                    return kept;
            return nullptr;
        }
        void keep(qint64 id, Unpacked value)
        {
            if (m_kept.size() == Most)
                m_kept.erase(m_kept.begin());
            m_kept.emplace_back(id, std::move(value));
        }
        void forget(qint64 id)
        {
            std::erase_if(m_kept, [id](const auto& kept) { return kept.first == id; });
        }
        void clear() { m_kept.clear(); }

    private:
        std::vector<std::pair<qint64, Unpacked>> m_kept;
    };
    Recent<BlockPointer, 8> m_recentBlocks;
    Recent<InstantsPointer, 64> m_recentInstants;
};
