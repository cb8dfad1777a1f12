#include "store/sqlite_history.h"

#include "base/utf8_arena.h"
#include "base/values_by_id.h"
#include "store/history_block.h"
#include "store/sqlite_library.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <map>

#include <sqlite3.h>

namespace {

// Dictionary tables: each numbers distinct value tuples once.
struct Dictionary {
    const char* table;
    std::array<const char*, 4> columns; // nullptr after the last
};
// Indexes kDictionaries, dictionarySql(), m_ids, m_last and m_texts; DictionaryCount sizes them,
// so a new dictionary goes before it and needs its entry in kDictionaries at the same position.
enum DictionaryId { Source, Sensor, Event, Detail, Place, DictionaryCount };
// The column order here is the order in which dictionaryId takes a tuple's values and
// dictionaryValues returns them; tables and columns must match the create statements in
// kDictionarySchema.
constexpr std::array<Dictionary, DictionaryCount> kDictionaries = { {
    { "source", { "kind", "name", nullptr, nullptr } },
    { "sensor", { "name", nullptr, nullptr, nullptr } },
    { "event", { "text", nullptr, nullptr, nullptr } },
    { "detail", { "protocol", "rule", "priority", "classification" } },
    { "place", { "city", "country", "latitude", "longitude" } },
} };

// Run in this order on a new file, inside createOrCheckSchema's transaction; history_schema gets
// its single row there. The unique constraints give each tuple one id, which the
// select-then-insert of findOrAddDictionaryRow relies on.
const char* const kDictionarySchema[] = {
    "create table history_schema(version integer not null, next_seq integer not null)",
    "create table source(id integer primary key, kind text not null, name text not null, unique(kind, name))",
    "create table sensor(id integer primary key, name text not null unique)",
    "create table event(id integer primary key, text text not null unique)",
    "create table detail(id integer primary key, protocol text not null, rule text not null,"
    " priority text not null, classification text not null, unique(protocol, rule, priority, "
    "classification))",
    "create table place(id integer primary key, city text not null, country text not null,"
    " latitude text not null, longitude text not null, unique(city, country, latitude, longitude))",
};

// Alerts of one source and sensor, packed in time order (see history_block.h):
// instants and the rest, in that order, so the instants are read without the
// rest; first and last: the instants of its first and last alert (UTC
// microseconds).
const char* const kBlockSchema[] = {
    "create table block(id integer primary key, source integer not null, sensor integer not null,"
    " first integer not null, last integer not null, count integer not null,"
    " instants blob not null, data blob not null)",
    "create index block_by_time on block(first, last)",
    "create index block_by_source on block(source, last, first)",
    "create index block_by_sensor on block(source, sensor, last)",
};

// A dictionary's two statements, made once (the statement cache knows a
// statement by the address of its text).
struct DictionarySql {
    // select finds a tuple's id by all of its columns, insert adds a tuple, and byId reads the
    // columns back in kDictionaries order.
    QByteArray select;
    QByteArray insert;
    QByteArray byId; // the values of one id
};

const std::array<DictionarySql, DictionaryCount>& dictionarySql()
{
    // Built once, on the first call; the texts then never move, as the statement cache keyed by
    // text address needs. For detail this gives "select id from detail where protocol=? and rule=?
    // and priority=? and classification=?", "insert into
    // detail(protocol,rule,priority,classification) values(?,?,?,?)" and "select
    // protocol,rule,priority,classification from detail where id=?".
    static const std::array<DictionarySql, DictionaryCount> all = [] {
        std::array<DictionarySql, DictionaryCount> made;
        for (size_t i = 0; i < made.size(); ++i) {
            QByteArray where, columns, marks;
            for (const char* column : kDictionaries[i].columns) {
                // A null entry ends a table's columns; sensor and event stop after one.
                if (!column)
                    break;
                where += (where.isEmpty() ? "" : " and ") + QByteArray(column) + "=?";
                columns += (columns.isEmpty() ? "" : ",") + QByteArray(column);
                marks += marks.isEmpty() ? "?" : ",?";
            }
            const QByteArray table(kDictionaries[i].table);
            made[i] = { "select id from " + table + " where " + where,
                "insert into " + table + "(" + columns + ") values(" + marks + ")",
                "select " + columns + " from " + table + " where id=?" };
        }
        return made;
    }();
    return all;
}

// Handed to sqlite3_busy_timeout: a statement meeting a lock held by another connection retries
// for up to ten seconds before failing as busy.
constexpr int kBusyMs = 10000;
// The dictionaries' id caches stay small whatever a sender makes up: long
// tuples are looked up in the file every time, and a full cache starts over.
constexpr qsizetype kLongestCached = 512;
// Once a dictionary's cache holds this many entries it is emptied whole before the next insert,
// rather than losing one entry.
constexpr qsizetype kMostCached = 8192;

template<typename Entry>
void remember(QHash<size_t, Entry>& ids, size_t hash, const Entry& entry)
{
    // Length is summed in UTF-16 units over the tuple: a place tuple of 300 plus 250 characters
    // (550) is never cached and goes to the file whenever it is not the last tuple. An existing
    // hash is left alone, so on a clash the first tuple keeps the slot.
    qsizetype length = 0;
    for (const QString& v : entry.values)
        length += v.size();
    if (length > kLongestCached || ids.contains(hash))
        return;
    if (ids.size() >= kMostCached)
        ids.clear();
    ids.insert(hash, entry);
}

// Blocks a prune works on in one transaction, so readers and writers wait briefly.
constexpr int kPruneBlocks = 4;
// Pages handed back per incremental_vacuum step in shrinkFile.
constexpr int kVacuumPages = 2000;

QString nativePath(const QString& path) { return QDir::toNativeSeparators(path); }

// A small number as text, written into buffer.
QStringView numberText(int value, std::array<char16_t, 12>* buffer)
{
    // Digits are written backwards from the buffer's end; twelve units hold the longest int,
    // "-2147483648". The returned view points into buffer, so it lives only as long as the
    // caller's array.
    auto* end = buffer->data() + buffer->size();
    auto* at = end;
    // Negating in unsigned avoids the overflow of negating INT_MIN as int. For -42: magnitude 42,
    // then '2', '4' and '-' are written, giving "-42".
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        *--at = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--at = u'-';
    return QStringView(at, end);
}

// A key for a tuple of texts (each text's length keeps "a","bc" apart from "ab","c").
size_t tupleHash(std::initializer_list<QStringView> values)
{
    // qHashMulti folds each text and its length into the running seed, so the order of the texts
    // is part of the key.
    size_t seed = 0;
    for (QStringView v : values)
        seed = qHashMulti(seed, v, v.size());
    return seed;
}

void putNumber(QChar*& out, int value)
{
    // For a byte 0..255, without leading zeros: 7 gives "7", 40 gives "40", 192 gives "192"; out
    // ends just past the last digit.
    if (value >= 100)
        *out++ = QChar(u'0' + char16_t(value / 100));
    if (value >= 10)
        *out++ = QChar(u'0' + char16_t(value / 10 % 10));
    *out++ = QChar(u'0' + char16_t(value % 10));
}

QString addressText(const HistoryAddress& address)
{
    // An address that is not IPv4 was kept as UTF-8 text in the block.
    if (!address.ipv4)
        return QString::fromUtf8(address.text);
    QChar text[15];
    QChar* out = text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (shift < 24)
            *out++ = QChar(u'.');
        putNumber(out, int(address.v4 >> shift & 0xff));
    }
    return QString(text, out - text);
}

AlertOrigin::Kind kindFromText(const QString& text)
{
    // A kind text matching none of the three reads as Log.
    for (const auto kind : { AlertOrigin::Kind::Log, AlertOrigin::Kind::Sql, AlertOrigin::Kind::Realtime })
        if (AlertOrigin::kindText(kind) == text)
            return kind;
    return AlertOrigin::Kind::Log;
}

// Floor division, so a bucket of an instant before 1970 starts before it too.
qint64 bucketStart(qint64 instant, qint64 bucketUs)
{
    // Adding bucketUs before the second modulo makes rest non-negative: with bucketUs 10, instant
    // 25 gives rest 5 and start 20, and instant -1 gives -1 % 10 = -1, rest 9, start -10. bucketUs
    // must be positive; buckets checks it.
    const qint64 rest = ((instant % bucketUs) + bucketUs) % bucketUs;
    return instant - rest;
}

// An address as a block keeps it: four bytes for a canonical IPv4 text, else
// the text (into arena).
HistoryAddress keptAddress(QStringView text, Utf8Arena* arena)
{
    HistoryAddress a;
    // An address packedIpv4 accepts keeps only its four bytes; any other text is copied into the
    // arena, which must outlive the row.
    a.ipv4 = history_block::packedIpv4(text, &a.v4);
    if (!a.ipv4)
        a.text = arena->add(text);
    return a;
}

// The texts of an alert as a block row keeps them.
void setTexts(HistoryBlockRow* row, const HistoryAlert& alert, Utf8Arena* arena)
{
    row->sip = keptAddress(alert.sip, arena);
    row->dip = keptAddress(alert.dip, arena);
    row->stamp = arena->add(alert.stamp);
    // The stamp's beginning is the time text for every log alert: then only
    // its length is kept.
    const QByteArrayView wtime = arena->add(alert.wtime);
    // For stamp "abc def" and wtime "abc", wtimeInStamp becomes 3 and wtime stays empty; an empty
    // wtime always matches and gives 0. -1 marks a time text kept on its own.
    if (row->stamp.startsWith(wtime)) {
        row->wtimeInStamp = wtime.size();
        row->wtime = {};
    } else {
        row->wtimeInStamp = -1;
        row->wtime = wtime;
    }
}

// A row of the first layout's alert table, one row per alert: source, sensor,
// instant, seq, ordinal, event, detail, place, sip, sport, dip, dport, stamp,
// wtime (an IPv4 address as four bytes; the time text as its length in
// characters when it began the stamp).
HistoryBlockRow oldLayoutRow(sqlite3_stmt* row, Utf8Arena* arena)
{
    // Reads a row of the select in packRowsIntoBlocks, whose column numbers these follow; the
    // caller reads source and sensor (0 and 1) itself. The texts are rebuilt as an alert so
    // setTexts packs them as it packs new rows, while event, detail and place ids are taken over,
    // since the dictionaries stay as they are.
    const auto text = [&](int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(row, column)),
            sqlite3_column_bytes(row, column));
    };
    const auto address = [&](int column) {
        // The first layout stored an IPv4 address as a four-byte blob, most significant byte
        // first; anything else is its text.
        if (sqlite3_column_type(row, column) != SQLITE_BLOB || sqlite3_column_bytes(row, column) != 4)
            return text(column);
        const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(row, column));
        return addressText({ true, quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3], {} });
    };
    HistoryAlert alert;
    alert.sip = address(8);
    alert.dip = address(10);
    alert.stamp = text(12);
    // An integer wtime is the time text's length in characters at the stamp's start, so the text
    // is cut back out of the stamp.
    alert.wtime = sqlite3_column_type(row, 13) == SQLITE_INTEGER
        ? alert.stamp.left(sqlite3_column_int64(row, 13))
        : text(13);
    HistoryBlockRow r;
    r.instantUs = sqlite3_column_int64(row, 2);
    r.seq = sqlite3_column_int64(row, 3);
    r.ordinal = sqlite3_column_int64(row, 4);
    r.event = sqlite3_column_int64(row, 5);
    r.detail = sqlite3_column_int64(row, 6);
    r.place = sqlite3_column_int64(row, 7);
    r.sport = sqlite3_column_int(row, 9);
    r.dport = sqlite3_column_int(row, 11);
    setTexts(&r, alert, arena);
    return r;
}

} // namespace

// A cached prepared statement, reset when it goes out of scope.
class SqliteHistory::Statement {
public:
    // Does not own the statement: close finalizes every cached one. Only a move exists, so one
    // wrapper at a time resets a given handle.
    explicit Statement(sqlite3_stmt* stmt)
        : m_stmt(stmt)
    {
    }
    ~Statement()
    {
        // Resetting and clearing bindings when a use ends leaves the cached statement ready for
        // its next user. Two live wrappers of one text would share one handle, and the first to
        // end would reset the other's.
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Statement(Statement&& other) noexcept
        : m_stmt(std::exchange(other.m_stmt, nullptr))
    {
    }
    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }

    // Parameters are numbered from 1 in call order; error codes are OR-ed into m_rc, so after any
    // failed bind step returns a non-OK value without running the statement.
    Statement& bind(qint64 value)
    {
        m_rc |= sqlite3_bind_int64(m_stmt, ++m_at, value);
        return *this;
    }
    Statement& bind(QStringView text)
    {
        // Short ASCII texts (most names) need no allocation.
        std::array<char, 64> ascii;
        // Up to 64 ASCII characters are copied to the stack as bytes, which already are their
        // UTF-8 form; SQLITE_TRANSIENT makes SQLite copy them before the array goes away.
        if (text.size() <= qsizetype(ascii.size())
            && std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
            std::transform(text.begin(), text.end(), ascii.begin(), [](QChar c) { return char(c.unicode()); });
            m_rc |= sqlite3_bind_text(m_stmt, ++m_at, ascii.data(), int(text.size()), SQLITE_TRANSIENT);
            return *this;
        }
        // Longer or non-ASCII text is converted to UTF-8; SQLite copies it too, so the temporary
        // may go.
        const QByteArray utf8 = text.toUtf8();
        m_rc |= sqlite3_bind_text(m_stmt, ++m_at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // The bytes must stay as they are until the statement is stepped.
    Statement& bindBlob(const QByteArray& bytes)
    {
        // SQLITE_STATIC: SQLite reads the caller's bytes in place, hence the rule above.
        m_rc |= sqlite3_bind_blob64(m_stmt, ++m_at, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_STATIC);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code (also for a failed bind).
    int step() { return m_rc != SQLITE_OK ? m_rc : sqlite3_step(m_stmt); }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)),
            sqlite3_column_bytes(m_stmt, column));
    }
    // Copies the column, so the result outlives the next step or reset.
    QByteArray blob(int column) const
    {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, column)),
            sqlite3_column_bytes(m_stmt, column));
    }

private:
    sqlite3_stmt* m_stmt;
    int m_at = 0;
    int m_rc = SQLITE_OK;
};

// Both per-dictionary caches are sized so DictionaryId indexes them.
SqliteHistory::SqliteHistory()
    : m_ids(DictionaryCount)
    , m_last(DictionaryCount)
{
}

void SqliteHistory::forgetIds()
{
    // Cached ids, texts and unpacked blocks describe rows of the file; after a rollback or close
    // some may name rows that no longer exist.
    for (auto& ids : m_ids)
        ids.clear();
    for (LastId& last : m_last)
        last = {};
    m_texts.clear();
    m_recentBlocks.clear();
    m_recentInstants.clear();
}

SqliteHistory::~SqliteHistory() { close(); }

QString SqliteHistory::defaultFileName() { return QStringLiteral("orvanta-history.db"); }

QString SqliteHistory::describe() const { return nativePath(m_path); }

void SqliteHistory::close()
{
    // Every cached statement is finalized before the connection closes; sqlite3_close_v2 would
    // otherwise keep the connection alive until they were.
    for (const auto& [sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    m_statements.clear();
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    // An open read transaction ends with the connection.
    m_inRead = false;
    forgetIds();
}

bool SqliteHistory::fail(QString* error, const QString& what) const
{
    if (error) {
        // The caller's text wins, then SQLite's last message, then the not-open text. The result
        // is always false, for "return fail(...)" and "... || fail(...)".
        const QString why = !what.isEmpty() ? what
            : m_db                          ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                            : QStringLiteral("開いていません");
        *error = QStringLiteral("履歴のファイル %1 を使えません（%2）。").arg(nativePath(m_path), why);
    }
    return false;
}

bool SqliteHistory::open(const QString& path, QString* error)
{
    // Any earlier file's statements and caches go first; m_path is set before anything can fail,
    // so every message names this file.
    close();
    m_path = path;
    sqlite_library::configure();
    // NOMUTEX gives the connection no mutex of its own, so an instance is used by one thread at a
    // time. A missing file is created.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may still hand back a handle carrying the message; close releases it.
        const QString why
            = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        close();
        return fail(error, why);
    }
    // Step and exec return extended result codes from here on; the busy timeout covers other
    // connections' locks on the same file.
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyMs);
    if (!createOrCheckSchema(error)) {
        close();
        return false;
    }
    return true;
}

// A file with no tables gets the current schema; a history of this version is used as it is; an
// older history is converted by packRowsIntoBlocks; a newer one, or a file with tables but no
// history_schema, is refused.
bool SqliteHistory::createOrCheckSchema(QString* error)
{
    // Reading the schema writes nothing, so a foreign file is left as it was.
    bool hasHistory = false;
    bool hasOther = false;
    {
        Statement tables = statement("select name from sqlite_master where type='table'");
        if (!tables)
            return fail(error);
        int rc;
        while ((rc = tables.step()) == SQLITE_ROW)
            (tables.text(0) == u"history_schema" ? hasHistory : hasOther) = true;
        if (rc != SQLITE_DONE)
            return fail(error);
    }
    if (!hasHistory && hasOther)
        return fail(
            error, QStringLiteral("履歴ではない別のデータベースです。このファイルには手を付けていません"));
    qint64 version = 0;
    if (hasHistory) {
        Statement read = statement("select version from history_schema");
        // A history_schema without its row is refused too.
        if (!read || read.step() != SQLITE_ROW)
            return fail(error);
        version = read.integer(0);
        if (version > kSchemaVersion)
            return fail(error, QStringLiteral("新しい版の Orvanta が作った履歴です（形式 %1）").arg(version));
    }
    // WAL: readers keep the last committed history while a read appends.
    if (!exec("pragma journal_mode=WAL", error) || !exec("pragma synchronous=NORMAL", error))
        return false;
    if (version == kSchemaVersion)
        return true;
    if (hasHistory)
        return packRowsIntoBlocks(error);
    // Free pages go back to the file system in small steps after a prune.
    if (!exec("pragma auto_vacuum=INCREMENTAL", error) || !exec("begin immediate", error))
        return false;
    // auto_vacuum, set just above, takes effect because no table exists yet; every create runs in
    // one immediate transaction, so a failure leaves no partial schema.
    bool ok = true;
    for (const char* sql : kDictionarySchema)
        ok = ok && exec(sql, error);
    for (const char* sql : kBlockSchema)
        ok = ok && exec(sql, error);
    // next_seq starts at 1; append hands out sequence numbers from it.
    Statement add = statement("insert into history_schema(version, next_seq) values(?, 1)");
    ok = ok && add && add.bind(kSchemaVersion).step() == SQLITE_DONE;
    if (!ok || !exec("commit", error)) {
        if (ok)
            fail(error);
        exec("rollback", nullptr);
        return false;
    }
    return true;
}

// A history of the first layout kept one row per alert; its alerts are packed
// into blocks once, in one transaction, when this program first opens it.
bool SqliteHistory::packRowsIntoBlocks(QString* error)
{
    // The whole conversion is one immediate transaction: on failure the file keeps the first
    // layout and its version, so the next open tries again.
    if (!exec("begin immediate", error))
        return false;
    bool ok = true;
    for (const char* sql : kBlockSchema)
        ok = ok && exec(sql, error);
    {
        Statement rows = statement(
            "select source, sensor, instant, seq, ordinal, event, detail, place, sip, sport, dip, dport,"
            " stamp, wtime from alert order by source, sensor, instant, seq");
        ok = ok && rows;
        Utf8Arena arena;
        std::vector<HistoryBlockRow> group;
        // -1 matches no row's ids, so the first row starts a group; flushing that empty group
        // writes nothing.
        qint64 source = -1, sensor = -1;
        const auto flush = [&] {
            std::vector<const HistoryBlockRow*> inOrder;
            // The rows already come in time order from the select's order.
            for (const HistoryBlockRow& r : group)
                inOrder.push_back(&r);
            ok = ok && writeBlocks(source, sensor, inOrder, error);
            group.clear();
            // The arena holds the group's texts, so it is replaced only after writeBlocks has
            // packed them.
            arena = Utf8Arena();
        };
        int rc = SQLITE_DONE;
        while (ok && (rc = rows.step()) == SQLITE_ROW) {
            // A group is flushed when source or sensor changes or when it reaches a block's most
            // alerts, so no block is asked to hold more.
            if (rows.integer(0) != source || rows.integer(1) != sensor
                || group.size() == history_block::kMostAlerts)
                flush();
            source = rows.integer(0);
            sensor = rows.integer(1);
            group.push_back(oldLayoutRow(rows.get(), &arena));
        }
        ok = ok && rc == SQLITE_DONE;
        // The last group is written after the loop ends.
        flush();
        if (!ok && error && error->isEmpty())
            fail(error);
    }
    // The select's scope has ended, so it is reset before the table it read is dropped.
    ok = ok && exec("drop table alert", error);
    Statement version = statement("update history_schema set version=?");
    if (!ok || !version || version.bind(kSchemaVersion).step() != SQLITE_DONE || !exec("commit", error)) {
        if (ok)
            fail(error);
        exec("rollback", nullptr);
        return false;
    }
    // Pages freed by dropping the old table go back in steps.
    return shrinkFile(error);
}


// The cache is keyed by the text's address, so texts at fixed addresses (literals, dictionarySql)
// come here; a text built per call would add an entry each time. A null Statement reports a closed
// file or a failed prepare, whose message fail reads from SQLite.
SqliteHistory::Statement SqliteHistory::statement(const char* sql)
{
    if (!m_db)
        return Statement(nullptr);
    const auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return Statement(it->second);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        return Statement(nullptr);
    m_statements.emplace(sql, stmt);
    return Statement(stmt);
}

bool SqliteHistory::exec(const char* sql, QString* error)
{
    if (!m_db)
        return fail(error);
    char* message = nullptr;
    // sqlite3_exec runs every statement of the text; its own message is preferred to the
    // connection's.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    const QString why = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
    sqlite3_free(message);
    return fail(error, why);
}

bool SqliteHistory::begin(QString* error)
{
    // Calls inside a read join its transaction. begin immediate takes the write lock at once, so a
    // busy file fails here rather than midway.
    if (m_inRead)
        return true;
    if (!exec("begin immediate", error))
        return false;
    m_inRead = true;
    // Unpacked blocks are kept only within one transaction; another connection may have changed
    // them since the last.
    m_recentBlocks.clear();
    m_recentInstants.clear();
    return true;
}

bool SqliteHistory::commit(QString* error)
{
    if (!m_inRead)
        return true;
    // A failed commit rolls back, which also ends the read and forgets the cached ids.
    if (!exec("commit", error)) {
        rollback();
        return false;
    }
    m_inRead = false;
    m_recentBlocks.clear();
    m_recentInstants.clear();
    return true;
}

void SqliteHistory::rollback()
{
    // Rolls back only when a transaction is open, since a rollback without one fails.
    if (m_db && !sqlite3_get_autocommit(m_db))
        exec("rollback", nullptr);
    m_inRead = false;
    // Ids added within the rolled-back transaction are gone from the file, so every cached id is
    // dropped.
    forgetIds();
}

bool SqliteHistory::dictionaryId(
    int table, std::initializer_list<QStringView> given, qint64* id, QString* error)
{
    // Neighbouring alerts mostly share source, sensor and rule details: the
    // last tuple of each dictionary is checked before any hashing.
    LastId& last = m_last[size_t(table)];
    // The four-iterator std::equal also compares lengths. id 0 marks an empty slot, as after
    // forgetIds. A run of 100 alerts from one sensor goes past this check at most once and matches
    // here 99 times.
    if (last.id > 0 && std::equal(given.begin(), given.end(), last.values.cbegin(), last.values.cend())) {
        *id = last.id;
        return true;
    }
    // The cache is keyed by the tuple's hash; on the rare clash of two
    // tuples the file is asked, and the cache keeps the first.
    const size_t hash = tupleHash(given);
    auto& ids = m_ids[size_t(table)];
    const auto known = ids.constFind(hash);
    if (known != ids.cend()
        && std::equal(given.begin(), given.end(), known->values.cbegin(), known->values.cend())) {
        last = *known;
        *id = known->id;
        return true;
    }
    // The views may point at temporaries such as numberText's buffer, so the cached tuple holds
    // copies.
    QStringList values;
    values.reserve(qsizetype(given.size()));
    for (QStringView v : given)
        values.append(v.toString());
    // The file is asked on a hash miss or when the cached entry holds another tuple.
    if (!findOrAddDictionaryRow(table, values, id, error))
        return false;
    last = { values, *id };
    remember(ids, hash, last);
    return true;
}

bool SqliteHistory::findOrAddDictionaryRow(int table, const QStringList& values, qint64* id, QString* error)
{
    // Values bind in kDictionaries column order, matching the placeholders of both statements.
    const DictionarySql& sql = dictionarySql()[size_t(table)];
    {
        Statement find = statement(sql.select.constData());
        if (!find)
            return fail(error);
        for (const QString& value : values)
            find.bind(value);
        // SQLITE_ROW means the tuple exists, DONE that it is new; anything else is an error.
        const int rc = find.step();
        if (rc == SQLITE_ROW) {
            *id = find.integer(0);
            return true;
        }
        if (rc != SQLITE_DONE)
            return fail(error);
    }
    Statement add = statement(sql.insert.constData());
    if (!add)
        return fail(error);
    for (const QString& value : values)
        add.bind(value);
    // id is an integer primary key, so the new row's rowid is its id.
    if (add.step() != SQLITE_DONE)
        return fail(error);
    *id = sqlite3_last_insert_rowid(m_db);
    return true;
}

bool SqliteHistory::nextSeq(qint64* seq, QString* error)
{
    // append stores the advanced counter in the same transaction, so committed sequence numbers
    // are not handed out again.
    Statement read = statement("select next_seq from history_schema");
    if (!read || read.step() != SQLITE_ROW)
        return fail(error);
    *seq = read.integer(0);
    return true;
}

// The alerts of one append that share a source and a sensor, in the order given.
struct SqliteHistory::Group {
    qint64 source = 0;
    qint64 sensor = 0;
    // Pointers into append's rows vector, which is sized once before any is taken, so they stay
    // valid.
    std::vector<const HistoryBlockRow*> rows;
};

bool SqliteHistory::append(std::span<const HistoryAlert> batch, HistoryAppendCounts* counts, QString* error)
{
    if (batch.empty())
        return true;
    // Within a read the caller's transaction is joined, and its commit or rollback decides.
    const bool own = !m_inRead;
    if (own && !begin(error))
        return false;
    qint64 seq = 0;
    bool ok = nextSeq(&seq, error);
    Utf8Arena texts;
    std::vector<HistoryBlockRow> rows(batch.size());
    std::vector<Group> groups;
    for (size_t i = 0; ok && i < batch.size(); ++i) {
        Group* group = nullptr;
        // Sequence numbers follow the batch order: with next_seq 41, a batch of three gets 41, 42
        // and 43, and 44 is stored.
        ok = packedRow(batch[i], seq++, &rows[i], &texts, &groups, &group, error);
        // The group pointer is used at once, since the next packedRow may rotate or grow groups.
        if (ok)
            group->rows.push_back(&rows[i]);
    }
    // Counts are gathered apart and reported only when the append succeeded.
    HistoryAppendCounts added;
    for (const Group& group : groups)
        ok = ok && appendGroup(group, &added, error);
    if (ok) {
        Statement store = statement("update history_schema set next_seq=?");
        ok = store && store.bind(seq).step() == SQLITE_DONE;
        if (!ok)
            fail(error);
    }
    if (ok && own)
        ok = commit(error);
    if (!ok) {
        // Inside a read's transaction the read rolls back as a whole.
        if (own)
            rollback();
        return false;
    }
    if (counts) {
        counts->added += added.added;
        counts->alreadyKept += added.alreadyKept;
    }
    return true;
}

bool SqliteHistory::packedRow(const HistoryAlert& alert, qint64 seq, HistoryBlockRow* row, Utf8Arena* arena,
    std::vector<Group>* groups, Group** group, QString* error)
{
    qint64 source = 0, sensor = 0;
    std::array<char16_t, 12> priority;
    // An unknown tuple in any dictionary is added to it here. The priority's text lives in the
    // local array, which outlives the call that reads it.
    if (!dictionaryId(Source, { AlertOrigin::kindText(alert.sourceKind), alert.sourceName }, &source, error)
        || !dictionaryId(Sensor, { alert.sensor }, &sensor, error)
        || !dictionaryId(Event, { alert.event }, &row->event, error)
        || !dictionaryId(Detail,
            { alert.protocol, alert.rule, numberText(alert.priority, &priority), alert.classification },
            &row->detail, error)
        || !dictionaryId(
            Place, { alert.city, alert.country, alert.latitude, alert.longitude }, &row->place, error))
        return false;
    row->instantUs = alert.instantUs;
    row->seq = seq;
    row->ordinal = alert.ordinal;
    row->sport = alert.sport;
    row->dport = alert.dport;
    setTexts(row, alert, arena);
    const auto same = [&](const Group& g) { return g.source == source && g.sensor == sensor; };
    // The group used last is checked first; otherwise it is found or added, then rotated to the
    // end. For alerts of groups A, A, B, A the list goes [A], [A, B], then [B, A].
    if (groups->empty() || !same(groups->back())) {
        auto at = std::find_if(groups->begin(), groups->end(), same);
        if (at == groups->end())
            at = groups->insert(groups->end(), { source, sensor, {} });
        // The group met last goes to the end, where the next alert looks first.
        std::rotate(at, at + 1, groups->end());
    }
    *group = &groups->back();
    return true;
}

// Within a read's transaction no one else writes: what was unpacked of the
// blocks met last is kept for the look-ups of the alerts that follow.
SqliteHistory::BlockPointer SqliteHistory::loadBlock(qint64 id, QString* error)
{
    // Only blocks kept during a read's transaction can be found here; outside one every call reads
    // the file.
    if (BlockPointer cached = m_recentBlocks.find(id))
        return cached;
    Statement read = blockRow("select instants, data from block where id=?", id, error);
    if (!read)
        return nullptr;
    auto block = std::make_shared<UnpackedBlock>();
    // The data blob is kept with the block, and the rows are unpacked from that copy.
    block->data = read.blob(1);
    // A blob that unpack rejects is reported as a damaged block, naming its id.
    if (!history_block::unpack(read.blob(0), block->data, &block->rows))
        return damaged(id, error);
    if (m_inRead)
        m_recentBlocks.keep(id, block);
    return block;
}

SqliteHistory::InstantsPointer SqliteHistory::loadInstants(qint64 id, QString* error)
{
    if (InstantsPointer cached = m_recentInstants.find(id))
        return cached;
    // Only the instants column is read, less than the whole block when only times are needed.
    Statement read = blockRow("select instants from block where id=?", id, error);
    if (!read)
        return nullptr;
    auto instants = std::make_shared<std::vector<qint64>>();
    if (!history_block::unpackInstants(read.blob(0), instants.get()))
        return damaged(id, error);
    if (m_inRead)
        m_recentInstants.keep(id, instants);
    return instants;
}

SqliteHistory::Statement SqliteHistory::blockRow(const char* sql, qint64 id, QString* error)
{
    Statement read = statement(sql);
    // A missing id gives no row and counts as a failure too.
    if (read && read.bind(id).step() == SQLITE_ROW)
        return read;
    fail(error);
    return Statement(nullptr);
}

std::nullptr_t SqliteHistory::damaged(qint64 id, QString* error) const
{
    // Returning nullptr lets loadBlock and loadInstants return this for either pointer type.
    fail(error, QStringLiteral("履歴のブロック %1 が壊れています").arg(id));
    return nullptr;
}

void SqliteHistory::forgetBlock(qint64 id)
{
    // Called before a block is rewritten, so no stale unpacked copy stays cached.
    m_recentBlocks.forget(id);
    m_recentInstants.forget(id);
}

bool SqliteHistory::keptBlocks(
    qint64 source, std::span<const qint64> instants, std::vector<BlockPointer>* blocks, QString* error)
{
    // instants must be sorted and not empty: front and back bound the search, and binary_search
    // looks them up.
    blocks->clear();
    std::vector<qint64> ids;
    {
        // Blocks of the source whose span overlaps the instants' range, whatever their sensor.
        Statement find = statement("select id from block where source=? and last>=? and first<=?");
        if (!find)
            return fail(error);
        find.bind(source).bind(instants.front()).bind(instants.back());
        int rc;
        while ((rc = find.step()) == SQLITE_ROW)
            ids.push_back(find.integer(0));
        if (rc != SQLITE_DONE)
            return fail(error);
    }
    // Only a block holding one of the instants is unpacked whole.
    for (const qint64 id : ids) {
        const InstantsPointer kept = loadInstants(id, error);
        if (!kept)
            return false;
        // A block whose stored instants contain none of the given ones is skipped without
        // unpacking its rows.
        const bool meets = std::any_of(instants.begin(), instants.end(),
            [&](qint64 instant) { return std::binary_search(kept->begin(), kept->end(), instant); });
        if (!meets)
            continue;
        blocks->push_back(loadBlock(id, error));
        if (!blocks->back())
            return false;
    }
    return true;
}

bool SqliteHistory::appendGroup(const Group& group, HistoryAppendCounts* counts, QString* error)
{
    // The batch's distinct instants, sorted, limit which blocks and which kept rows are compared.
    std::vector<qint64> instants;
    instants.reserve(group.rows.size());
    for (const HistoryBlockRow* row : group.rows)
        instants.push_back(row->instantUs);
    std::sort(instants.begin(), instants.end());
    instants.erase(std::unique(instants.begin(), instants.end()), instants.end());
    // An alert is new unless this batch before it, or the history, holds its
    // identity: the batch's identities sorted by hash, each kept row of the
    // same instants looked up there.
    struct Entry {
        quint64 hash;
        const HistoryBlockRow* row;
        bool kept;
    };
    std::vector<Entry> mine;
    mine.reserve(group.rows.size());
    for (const HistoryBlockRow* row : group.rows)
        mine.push_back({ row->identityHash(), row, false });
    // Equal hashes sort by seq, so among equal identities the batch's earliest alert stays new.
    std::sort(mine.begin(), mine.end(), [](const Entry& a, const Entry& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.row->seq < b.row->seq;
    });
    // Each entry looks back over earlier entries of its hash and is marked kept once one has its
    // identity. For two entries of hash 5 with seqs 7 and 9 and one identity, seq 9 is marked kept
    // and seq 7 is added.
    for (size_t i = 1; i < mine.size(); ++i)
        for (size_t j = i; !mine[i].kept && j-- > 0 && mine[j].hash == mine[i].hash;)
            mine[i].kept = mine[j].row->sameIdentity(*mine[i].row);
    std::vector<BlockPointer> kept;
    if (!keptBlocks(group.source, instants, &kept, error))
        return false;
    for (const BlockPointer& block : kept) {
        for (const HistoryBlockRow& row : block->rows) {
            // Only kept rows at one of the batch's instants are compared.
            if (!std::binary_search(instants.begin(), instants.end(), row.instantUs))
                continue;
            const quint64 hash = row.identityHash();
            // partition_point finds the first entry of this hash in the hash-sorted list, and
            // every entry of that hash is compared.
            auto at = std::partition_point(mine.begin(), mine.end(), [&](const Entry& e) { return e.hash < hash; });
            for (; at != mine.end() && at->hash == hash; ++at)
                at->kept = at->kept || at->row->sameIdentity(row);
        }
    }
    std::vector<const HistoryBlockRow*> fresh;
    fresh.reserve(mine.size());
    for (const Entry& e : mine)
        if (!e.kept)
            fresh.push_back(e.row);
    // Alerts already kept are counted, not written.
    counts->alreadyKept += qint64(mine.size() - fresh.size());
    counts->added += qint64(fresh.size());
    if (fresh.empty())
        return true;
    // Fresh rows are written in time order, as blocks need.
    std::sort(fresh.begin(), fresh.end(),
        [](const HistoryBlockRow* a, const HistoryBlockRow* b) { return a->before(*b); });
    bool merged = false;
    // merged stays false when the source and sensor have no block or the newest one lacks room;
    // then new blocks are written.
    return mergeIntoNewestBlock(group.source, group.sensor, fresh, &merged, error)
        && (merged || writeBlocks(group.source, group.sensor, fresh, error));
}

// A live feed appends a few alerts at a time: they join the newest block of
// their source and sensor while it has room, so blocks stay full.
bool SqliteHistory::mergeIntoNewestBlock(qint64 source, qint64 sensor,
    std::span<const HistoryBlockRow* const> rows, bool* merged, QString* error)
{
    *merged = false;
    // Stays 0 until a newest block with room is found.
    qint64 id = 0;
    {
        Statement newest = statement(
            "select id, count, length(data) from block where source=? and sensor=? order by last desc limit 1");
        if (!newest)
            return fail(error);
        const int rc = newest.bind(source).bind(sensor).step();
        // No block yet for this source and sensor: nothing is merged.
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW)
            return fail(error);
        qsizetype bytes = newest.integer(2);
        for (const HistoryBlockRow* row : rows)
            bytes += row->packedBytes();
        // Room is judged before unpacking: the stored count plus the new rows must stay within
        // kMostAlerts, and the stored data length plus their packed sizes within kMostBytes. For a
        // block one short of the alert limit, two new rows go to a new block instead.
        if (newest.integer(1) + qint64(rows.size()) > qint64(history_block::kMostAlerts)
            || bytes > history_block::kMostBytes)
            return true;
        id = newest.integer(0);
    }
    // block keeps the unpacked rows alive after storeBlock drops its cached copy.
    const BlockPointer block = loadBlock(id, error);
    if (!block)
        return false;
    std::vector<const HistoryBlockRow*> all;
    all.reserve(block->rows.size() + rows.size());
    const auto before = [](const HistoryBlockRow* a, const HistoryBlockRow* b) { return a->before(*b); };
    std::vector<const HistoryBlockRow*> old;
    for (const HistoryBlockRow& row : block->rows)
        old.push_back(&row);
    // Both inputs are in time order, and on ties std::merge puts the block's rows first. The block
    // is rewritten under its id, so new rows earlier than its last alert still land in order.
    std::merge(old.begin(), old.end(), rows.begin(), rows.end(), std::back_inserter(all), before);
    *merged = true;
    return storeBlock(id, source, sensor, all, error);
}

// Rows in time order as new blocks, each of at most kMostAlerts and, past
// its first alert, of at most about kMostBytes.
bool SqliteHistory::writeBlocks(
    qint64 source, qint64 sensor, std::span<const HistoryBlockRow* const> rows, QString* error)
{
    // An empty list writes nothing.
    if (rows.empty())
        return true;
    size_t begin = 0;
    qsizetype bytes = 0;
    for (size_t at = 0; at < rows.size(); ++at) {
        const qsizetype more = rows[at]->packedBytes();
        // A block is closed when it reaches kMostAlerts or the next row would pass kMostBytes; at
        // > begin keeps at least one row in every block, so a single row larger than kMostBytes
        // still gets one.
        if (at > begin && (at - begin == history_block::kMostAlerts || bytes + more > history_block::kMostBytes)) {
            if (!storeBlock(0, source, sensor, rows.subspan(begin, at - begin), error))
                return false;
            begin = at;
            bytes = 0;
        }
        bytes += more;
    }
    // The rows since the last split always form the final block.
    return storeBlock(0, source, sensor, rows.subspan(begin), error);
}

// Writes rows (in time order, at least one) as block id, or as a new block when id is 0.
bool SqliteHistory::storeBlock(
    qint64 id, qint64 source, qint64 sensor, std::span<const HistoryBlockRow* const> rows, QString* error)
{
    // The cached unpacked copy of a block being rewritten is dropped first.
    if (id != 0)
        forgetBlock(id);
    const PackedBlock packed = history_block::pack(rows);
    Statement store = statement(id == 0
            ? "insert into block(source, sensor, first, last, count, instants, data) values(?,?,?,?,?,?,?)"
            : "update block set source=?, sensor=?, first=?, last=?, count=?, instants=?, data=? where id=?");
    if (!store)
        return fail(error);
    // first and last come from the ends of rows, which must be in time order; for an update the id
    // binds last, after the seven columns.
    store.bind(source).bind(sensor).bind(rows.front()->instantUs).bind(rows.back()->instantUs);
    // The packed blobs are bound without copying; packed lives until step returns below.
    store.bind(qint64(rows.size())).bindBlob(packed.instants).bindBlob(packed.rows);
    if (id != 0)
        store.bind(id);
    return store.step() == SQLITE_DONE || fail(error);
}

bool SqliteHistory::identicalCount(const HistoryAlert& alert, qint64* count, QString* error)
{
    *count = 0;
    // The probe carries what is filled in below: event id, instant, ports and texts. Looking up
    // the source or event adds it to its dictionary when unknown.
    HistoryBlockRow probe;
    qint64 source = 0;
    if (!dictionaryId(Source, { AlertOrigin::kindText(alert.sourceKind), alert.sourceName }, &source, error)
        || !dictionaryId(Event, { alert.event }, &probe.event, error))
        return false;
    std::vector<BlockPointer> kept;
    if (!keptBlocks(source, std::span(&alert.instantUs, 1), &kept, error))
        return false;
    // No block of the source holds this instant, so the count stays 0.
    if (kept.empty())
        return true;
    Utf8Arena texts;
    probe.instantUs = alert.instantUs;
    probe.sport = alert.sport;
    probe.dport = alert.dport;
    setTexts(&probe, alert, &texts);
    for (const BlockPointer& block : kept)
        *count += std::count_if(block->rows.begin(), block->rows.end(),
            [&](const HistoryBlockRow& row) { return row.sameAlert(probe); });
    return true;
}

bool SqliteHistory::blocksOf(const HistoryFilter& filter, std::vector<BlockInfo>* blocks, QString* error)
{
    blocks->clear();
    // A sensor the history does not know has no id: its query finds nothing.
#define ORVANTA_BLOCK_COLUMNS "select id, sensor, source, first, last, count from block"
    // A block overlaps [fromUs, toUs) when it ends at or after fromUs and starts before toUs;
    // ordering by first is what forEachRow's merge needs. An unknown sensor name makes the
    // subquery null, which equals no id.
    Statement query = statement(filter.sensor.isEmpty()
            ? ORVANTA_BLOCK_COLUMNS " where last>=? and first<? order by first"
            : ORVANTA_BLOCK_COLUMNS " where sensor=(select id from sensor where name=?)"
                                    " and last>=? and first<? order by first");
#undef ORVANTA_BLOCK_COLUMNS
    if (!query)
        return fail(error);
    // Bindings follow the placeholders, the sensor name first when filtered.
    if (!filter.sensor.isEmpty())
        query.bind(filter.sensor);
    query.bind(filter.fromUs).bind(filter.toUs);
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        blocks->push_back({ query.integer(0), query.integer(1), query.integer(2), query.integer(3),
            query.integer(4), query.integer(5) });
    return rc == SQLITE_DONE || fail(error);
}

bool SqliteHistory::forEachRow(const HistoryFilter& filter, const RowVisitor& visit, QString* error)
{
    std::vector<BlockInfo> blocks;
    if (!blocksOf(filter, &blocks, error))
        return false;
    // Blocks overlap in time (several sources and sensors): the rows of those
    // open at once are merged. A block is opened when the next row in time
    // order may be its first.
    struct Cursor {
        const BlockInfo* info;
        BlockPointer block;
        size_t at;
        const HistoryBlockRow& row() const { return block->rows[at]; }
    };
    // unique_ptr keeps heap moves small and each cursor at a fixed address.
    std::vector<std::unique_ptr<Cursor>> open; // a heap: the earliest row on top
    // later(a, b) holds when b comes first, so the heap's top is the earliest row.
    const auto later = [](const std::unique_ptr<Cursor>& a, const std::unique_ptr<Cursor>& b) {
        return b->row().before(a->row());
    };
    const auto inPeriod = [&](const Cursor& c) {
        return c.at < c.block->rows.size() && c.row().instantUs < filter.toUs;
    };
    size_t next = 0;
    for (;;) {
        // A block is opened while nothing is open or while it starts no later than the earliest
        // open row, so no row of an unopened block can come before the row taken next.
        while (next < blocks.size() && (open.empty() || blocks[next].first <= open.front()->row().instantUs)) {
            auto cursor = std::make_unique<Cursor>(Cursor { &blocks[next], loadBlock(blocks[next].id, error), 0 });
            ++next;
            if (!cursor->block)
                return false;
            const auto& rows = cursor->block->rows;
            // Rows before fromUs are skipped by binary search over the block's time order; a block
            // with nothing in the period is dropped at once.
            cursor->at = size_t(std::partition_point(rows.begin(), rows.end(),
                                    [&](const HistoryBlockRow& r) { return r.instantUs < filter.fromUs; })
                - rows.begin());
            if (!inPeriod(*cursor))
                continue;
            open.push_back(std::move(cursor));
            std::push_heap(open.begin(), open.end(), later);
        }
        if (open.empty())
            return true;
        std::pop_heap(open.begin(), open.end(), later);
        Cursor& c = *open.back();
        // Alone, a block runs on until the next block may begin.
        const qint64 nextFirst = next < blocks.size() ? blocks[next].first : std::numeric_limits<qint64>::max();
        // With one cursor open, rows run without heap work until the period ends or the next block
        // may start. For a block X with rows at 10, 20 and 40 and a block Y starting at 30, X
        // gives 10 and 20 alone, then Y is opened before 40 is visited.
        do {
            // A false from visit stops the walk, and forEachRow still returns true; callers tell a
            // failure apart by their own state.
            if (!visit(*c.info, c.row()))
                return true;
            ++c.at;
        } while (open.size() == 1 && inPeriod(c) && c.row().instantUs < nextFirst);
        // A cursor with rows left in the period goes back on the heap; an exhausted one is
        // dropped.
        if (inPeriod(c))
            std::push_heap(open.begin(), open.end(), later);
        else
            open.pop_back();
    }
}

bool SqliteHistory::count(const HistoryFilter& filter, qint64* count, QString* error)
{
    *count = 0;
    std::vector<BlockInfo> blocks;
    if (!blocksOf(filter, &blocks, error))
        return false;
    for (const BlockInfo& b : blocks) {
        // A block whose first and last alerts the filter both holds adds its stored count without
        // unpacking; any other has its instants read and checked one by one.
        if (filter.holds(b.first) && filter.holds(b.last)) {
            *count += b.count;
            continue;
        }
        const InstantsPointer instants = loadInstants(b.id, error);
        if (!instants)
            return false;
        *count += std::count_if(
            instants->begin(), instants->end(), [&](qint64 instant) { return filter.holds(instant); });
    }
    return true;
}

bool SqliteHistory::buckets(
    const HistoryFilter& filter, qint64 bucketUs, bool perSensor, std::vector<Bucket>* out, QString* error)
{
    out->clear();
    if (bucketUs <= 0)
        return fail(error, QStringLiteral("区切りの幅が 0 以下です"));
    std::vector<BlockInfo> blocks;
    if (!blocksOf(filter, &blocks, error))
        return false;
    // The ordered map lists keys by sensor id, then bucket start; without perSensor every block
    // counts under sensor 0.
    std::map<std::pair<qint64, qint64>, qint64> counts; // (sensor id, bucket start) -> alerts
    for (const BlockInfo& b : blocks) {
        const qint64 sensor = perSensor ? b.sensor : 0;
        // A block within one bucket and the period needs no unpacking.
        if (filter.holds(b.first) && filter.holds(b.last)
            && bucketStart(b.first, bucketUs) == bucketStart(b.last, bucketUs)) {
            // With hour buckets, a block from 10:05 to 10:50 held wholly by the filter adds its
            // whole count to the 10:00 bucket.
            counts[{ sensor, bucketStart(b.first, bucketUs) }] += b.count;
            continue;
        }
        const InstantsPointer instants = loadInstants(b.id, error);
        if (!instants)
            return false;
        for (const qint64 instant : *instants)
            if (filter.holds(instant))
                ++counts[{ sensor, bucketStart(instant, bucketUs) }];
    }
    QHash<qint64, QString> names;
    if (perSensor) {
        Statement list = statement("select id, name from sensor");
        if (!list)
            return fail(error);
        int rc;
        while ((rc = list.step()) == SQLITE_ROW)
            names.insert(list.integer(0), list.text(1));
        if (rc != SQLITE_DONE)
            return fail(error);
    }
    // A sensor id missing from the name table gets an empty name. The stable sort below keeps each
    // sensor's buckets in the map's time order.
    for (const auto& [key, n] : counts)
        out->push_back({ key.second, n, perSensor ? names.value(key.first) : QString() });
    // One list per sensor, by name, each in time order.
    std::stable_sort(
        out->begin(), out->end(), [](const Bucket& a, const Bucket& b) { return a.sensor < b.sensor; });
    return true;
}

bool SqliteHistory::dictionaryValues(int table, qint64 id, const QStringList** values, QString* error)
{
    // Sized on the first call; later calls leave it as it is.
    m_texts.resize(DictionaryCount);
    auto& known = m_texts[size_t(table)];
    auto at = known.find(id);
    if (at == known.end()) {
        Statement find = statement(dictionarySql()[size_t(table)].byId.constData());
        // An id with no dictionary row is reported with its number.
        if (!find || find.bind(id).step() != SQLITE_ROW)
            return fail(error, QStringLiteral("辞書の番号 %1 がありません").arg(id));
        QStringList texts;
        for (int column = 0; column < sqlite3_column_count(find.get()); ++column)
            texts.append(find.text(column));
        // Texts once read stay cached until forgetIds; callers use the returned pointer before the
        // next call, which may insert into the same hash.
        at = known.insert(id, texts);
    }
    *values = &*at;
    return true;
}

bool SqliteHistory::alerts(
    const HistoryFilter& filter, const std::function<bool(const HistoryAlert&)>& onAlert, QString* error)
{
    // Dictionary ids are turned into texts through the ids met before, so
    // each text is made once.
    HistoryAlert alert;
    // Points into the dictionary text cache and is read right after each lookup.
    const QStringList* values = nullptr;
    bool ok = true;
    // One HistoryAlert is refilled per row, so onAlert sees it only during its call.
    const bool done = forEachRow(filter, [&](const BlockInfo& block, const HistoryBlockRow& row) {
        alert.instantUs = row.instantUs;
        alert.ordinal = row.ordinal;
        alert.stamp = QString::fromUtf8(row.stamp);
        alert.wtime = QString::fromUtf8(row.wtimeBytes());
        alert.sip = addressText(row.sip);
        alert.sport = row.sport;
        alert.dip = addressText(row.dip);
        alert.dport = row.dport;
        // ok false marks a failed lookup; a false from onAlert leaves ok true, so alerts then
        // returns true.
        ok = dictionaryValues(Source, block.source, &values, error);
        if (!ok)
            return false;
        alert.sourceKind = kindFromText(values->at(0));
        alert.sourceName = values->at(1);
        ok = dictionaryValues(Sensor, block.sensor, &values, error);
        if (!ok)
            return false;
        alert.sensor = values->at(0);
        ok = dictionaryValues(Event, row.event, &values, error);
        if (!ok)
            return false;
        alert.event = values->at(0);
        ok = dictionaryValues(Detail, row.detail, &values, error);
        if (!ok)
            return false;
        alert.protocol = values->at(0);
        alert.rule = values->at(1);
        // The priority was stored as text by numberText; toInt reads it back.
        alert.priority = values->at(2).toInt();
        alert.classification = values->at(3);
        ok = dictionaryValues(Place, row.place, &values, error);
        if (!ok)
            return false;
        alert.city = values->at(0);
        alert.country = values->at(1);
        alert.latitude = values->at(2);
        alert.longitude = values->at(3);
        return onAlert(alert);
    }, error);
    return done && ok;
}

bool SqliteHistory::plots(
    const HistoryFilter& filter, const std::function<bool(const HistoryPlot&)>& onPlot, QString* error)
{
    // Each place's coordinates are read once, and each event's text is given
    // the first time its key comes.
    struct Coordinates {
        bool located;
        double latitude;
        double longitude;
    };
    ValuesById<Coordinates> places;
    ValuesById<bool> eventsGiven;
    // One plot is reused for every row, so a receiver keeps what it needs from it during its call.
    HistoryPlot plot;
    const QStringList* values = nullptr;
    bool ok = true;
    const bool done = forEachRow(filter, [&](const BlockInfo&, const HistoryBlockRow& row) {
        plot.instantUs = row.instantUs;
        plot.eventKey = row.event;
        // An event's text is given only with the first plot of its key; later plots carry an empty
        // text, so the receiver maps keys to texts itself.
        if (eventsGiven.find(plot.eventKey)) {
            // Clears only when not already empty, sparing an assignment per row.
            if (!plot.event.isEmpty())
                plot.event = QString();
        } else {
            ok = dictionaryValues(Event, plot.eventKey, &values, error);
            if (!ok)
                return false;
            plot.event = values->at(0);
            eventsGiven.insert(plot.eventKey, true);
        }
        const Coordinates* place = places.find(row.place);
        if (!place) {
            ok = dictionaryValues(Place, row.place, &values, error);
            if (!ok)
                return false;
            // setPlace fills the plot's located flag and coordinates from the two texts, which are
            // then cached by place id.
            plot.setPlace(values->at(2), values->at(3));
            place = &places.insert(row.place, { plot.located, plot.latitude, plot.longitude });
        }
        plot.located = place->located;
        plot.latitude = place->latitude;
        plot.longitude = place->longitude;
        // The source address is sent only for plots without a location.
        if (!plot.located)
            plot.sip = addressText(row.sip);
        else if (!plot.sip.isEmpty())
            plot.sip = QString();
        return onPlot(plot);
    }, error);
    return done && ok;
}

bool SqliteHistory::sensors(QStringList* out, QString* error)
{
    out->clear();
    // Only sensors that still have a block are listed, by name; a sensor whose blocks were all
    // pruned keeps its dictionary row but is left out.
    Statement list
        = statement("select name from sensor where id in (select distinct sensor from block) order by name");
    if (!list)
        return fail(error);
    int rc;
    while ((rc = list.step()) == SQLITE_ROW)
        out->append(list.text(0));
    return rc == SQLITE_DONE || fail(error);
}

bool SqliteHistory::usedBytes(qint64* bytes, QString* error)
{
    // All pages minus the free list, times the page size, so the figure falls after a prune even
    // before the file shrinks.
    Statement pages = statement("select (select page_count from pragma_page_count())"
                                " - (select freelist_count from pragma_freelist_count()),"
                                " (select page_size from pragma_page_size())");
    if (!pages || pages.step() != SQLITE_ROW)
        return fail(error);
    *bytes = pages.integer(0) * pages.integer(1);
    return true;
}

// In one small transaction: the oldest blocks (at most `blocks`) that begin
// before beforeUs lose their alerts before it; a block left empty goes.
bool SqliteHistory::pruneOldest(qint64 beforeUs, int blocks, qint64* removed, bool* more, QString* error)
{
    *removed = 0;
    *more = false;
    // An immediate transaction per call keeps each prune step short for other connections.
    if (!exec("begin immediate", error))
        return false;
    std::vector<BlockInfo> oldest;
    bool ok = true;
    {
        Statement find = statement(
            "select id, sensor, source, first, last, count from block where first<? order by first limit ?");
        // Starts as an error, so a statement that could not be prepared fails the check below.
        int rc = SQLITE_ERROR;
        if (find) {
            find.bind(beforeUs).bind(qint64(blocks));
            while ((rc = find.step()) == SQLITE_ROW)
                oldest.push_back({ find.integer(0), find.integer(1), find.integer(2), find.integer(3),
                    find.integer(4), find.integer(5) });
        }
        ok = rc == SQLITE_DONE || fail(error);
    }
    for (size_t i = 0; ok && i < oldest.size(); ++i) {
        const BlockInfo& b = oldest[i];
        BlockPointer block;
        std::vector<const HistoryBlockRow*> keep;
        // A block ending before beforeUs goes whole without unpacking; one reaching past it keeps
        // its rows from beforeUs on.
        if (b.last >= beforeUs) {
            block = loadBlock(b.id, error);
            ok = block != nullptr;
            for (size_t r = 0; ok && r < block->rows.size(); ++r)
                if (block->rows[r].instantUs >= beforeUs)
                    keep.push_back(&block->rows[r]);
        }
        // A block with nothing left is deleted; otherwise it is rewritten under its id with the
        // kept rows, its first moving later.
        if (ok && keep.empty()) {
            Statement drop = statement("delete from block where id=?");
            ok = (drop && drop.bind(b.id).step() == SQLITE_DONE) || fail(error);
        } else if (ok) {
            ok = storeBlock(b.id, b.source, b.sensor, keep, error);
        }
        *removed += b.count - qint64(keep.size());
    }
    // A failure rolls everything back, so nothing counts as removed. On success more is set when
    // the limit was reached, as further blocks may begin before beforeUs.
    if (!ok || !exec("commit", error)) {
        exec("rollback", nullptr);
        *removed = 0;
        return false;
    }
    *more = oldest.size() == size_t(blocks);
    return true;
}

bool SqliteHistory::shrinkFile(QString* error)
{
    // Uses the free-list size at the start; each step asks for kVacuumPages, so 4500 free pages
    // take three steps, the last returning the 500 left.
    Statement free = statement("select freelist_count from pragma_freelist_count()");
    if (!free || free.step() != SQLITE_ROW)
        return fail(error);
    qint64 pages = free.integer(0);
    while (pages > 0) {
        // Built per step, so it goes through exec rather than the address-keyed statement cache;
        // outside a transaction each step commits on its own.
        const QByteArray step
            = QByteArrayLiteral("pragma incremental_vacuum(") + QByteArray::number(kVacuumPages) + ')';
        if (!exec(step.constData(), error))
            return false;
        pages -= kVacuumPages;
    }
    return true;
}

bool SqliteHistory::prune(qint64 beforeUs, qint64 maxBytes, qint64* removed, QString* error)
{
    *removed = 0;
    // A prune runs its own transactions, so it cannot run inside a read's.
    if (m_inRead)
        return fail(error, QStringLiteral("読み取りの途中では整理できません"));
    qint64 step = 0;
    bool more = true;
    // First by age, kPruneBlocks blocks per transaction, until no block begins before beforeUs.
    while (more) {
        if (!pruneOldest(beforeUs, kPruneBlocks, &step, &more, error))
            return false;
        *removed += step;
    }
    qint64 used = 0;
    // Then by size, removing whole oldest blocks one at a time until the used bytes fit; a
    // maxBytes of 0 or less sets no size limit.
    while (maxBytes > 0) {
        if (!usedBytes(&used, error))
            return false;
        if (used <= maxBytes)
            break;
        // The oldest block as a whole.
        if (!pruneOldest(std::numeric_limits<qint64>::max(), 1, &step, &more, error))
            return false;
        *removed += step;
        if (step == 0)
            break; // nothing left to remove: the dictionaries alone are larger
    }
    // The file is shrunk only when something was removed.
    return *removed == 0 || shrinkFile(error);
}
