#include "store/sqlite_history.h"

#include "base/values_by_id.h"
#include "store/sqlite_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>

#include <sqlite3.h>

namespace {

// Dictionary tables: each numbers distinct value tuples once.
struct Dictionary {
    const char* table;
    std::array<const char*, 4> columns; // nullptr after the last
};
enum DictionaryId { Source, Sensor, Event, Detail, Place, DictionaryCount };
constexpr std::array<Dictionary, DictionaryCount> kDictionaries = { {
    { "source", { "kind", "name", nullptr, nullptr } },
    { "sensor", { "name", nullptr, nullptr, nullptr } },
    { "event", { "text", nullptr, nullptr, nullptr } },
    { "detail", { "protocol", "rule", "priority", "classification" } },
    { "place", { "city", "country", "latitude", "longitude" } },
} };

const char* const kSchema[] = {
    "create table history_schema(version integer not null, next_seq integer not null)",
    "create table source(id integer primary key, kind text not null, name text not null, unique(kind, name))",
    "create table sensor(id integer primary key, name text not null unique)",
    "create table event(id integer primary key, text text not null unique)",
    "create table detail(id integer primary key, protocol text not null, rule text not null,"
    " priority text not null, classification text not null, unique(protocol, rule, priority, "
    "classification))",
    "create table place(id integer primary key, city text not null, country text not null,"
    " latitude text not null, longitude text not null, unique(city, country, latitude, longitude))",
    // instant: UTC microseconds; ident: hash of the identity (probed on a clash);
    // seq: the order rows were added; sip/dip: a 4-byte blob for an IPv4
    // address, else the text; wtime: the time text, or how many characters of
    // the stamp it is.
    "create table alert(instant integer not null, ident integer not null, seq integer not null,"
    " source integer not null, ordinal integer not null, event integer not null,"
    " sip not null, sport integer not null, dip not null, dport integer not null,"
    " sensor integer not null, detail integer not null, place integer not null,"
    " stamp text not null, wtime not null, primary key(instant, ident)) without rowid",
    "create index alert_by_sensor on alert(sensor, instant)",
};

// A dictionary's two statements, made once (the statement cache knows a
// statement by the address of its text).
struct DictionarySql {
    QByteArray select;
    QByteArray insert;
    QByteArray byId; // the values of one id
};

const std::array<DictionarySql, DictionaryCount>& dictionarySql()
{
    static const std::array<DictionarySql, DictionaryCount> all = [] {
        std::array<DictionarySql, DictionaryCount> made;
        for (size_t i = 0; i < made.size(); ++i) {
            QByteArray where, columns, marks;
            for (const char* column : kDictionaries[i].columns) {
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

constexpr int kBusyMs = 10000;
// The dictionaries' id caches stay small whatever a sender makes up: long
// tuples are looked up in the file every time, and a full cache starts over.
constexpr qsizetype kLongestCached = 512;
constexpr qsizetype kMostCached = 8192;

template<typename Entry>
void remember(QHash<size_t, Entry>& ids, size_t hash, const Entry& entry)
{
    qsizetype length = 0;
    for (const QString& v : entry.values)
        length += v.size();
    if (length > kLongestCached || ids.contains(hash))
        return;
    if (ids.size() >= kMostCached)
        ids.clear();
    ids.insert(hash, entry);
}constexpr int kMaxProbes = 16;
constexpr int kPruneChunk = 5000;
constexpr int kVacuumPages = 2000;

QString nativePath(const QString& path) { return QDir::toNativeSeparators(path); }

// FNV-1a style over 64-bit words, then a final mix: stable across machines and Qt versions
// (the file outlives both), unlike qHash.
class IdentityHash {
public:
    void add(qint64 value) { addBytes(&value, sizeof value); }
    void add(const QString& text)
    {
        addBytes(text.constData(), size_t(text.size()) * sizeof(QChar));
        add(qint64(text.size()));
    }
    qint64 value() const
    {
        quint64 z = m_h;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return qint64(z ^ (z >> 31));
    }

private:
    // Eight bytes a step (then the rest one by one): the same bytes always
    // give the same value.
    void addBytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (; size >= 8; p += 8, size -= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            m_h = (m_h ^ word) * 0x100000001b3ULL;
            m_h ^= m_h >> 29;
        }
        for (; size > 0; ++p, --size)
            m_h = (m_h ^ *p) * 0x100000001b3ULL;
    }
    quint64 m_h = 0xcbf29ce484222325ULL;
};

// A canonical dotted IPv4 text as its four bytes; false for any other text
// (IPv6, blanks around it, leading zeros), which is then kept as written.
bool packedIpv4(QStringView text, std::array<char, 4>* bytes)
{
    if (text.size() < 7 || text.size() > 15)
        return false;
    int part = 0;
    int value = -1;
    int digits = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const QChar c = i < text.size() ? text.at(i) : QChar(u'.');
        if (c == u'.') {
            if (value < 0 || part > 3)
                return false;
            (*bytes)[size_t(part++)] = char(value);
            value = -1;
            digits = 0;
        } else if (c >= u'0' && c <= u'9') {
            if (value == 0 || ++digits > 3) // no leading zero
                return false;
            value = (value < 0 ? 0 : value * 10) + (c.unicode() - u'0');
            if (value > 255)
                return false;
        } else {
            return false;
        }
    }
    return part == 4;
}

// A small number as text, written into buffer.
QStringView numberText(int value, std::array<char16_t, 12>* buffer)
{
    auto* end = buffer->data() + buffer->size();
    auto* at = end;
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
    size_t seed = 0;
    for (QStringView v : values)
        seed = qHashMulti(seed, v, v.size());
    return seed;
}

void putNumber(QChar*& out, int value)
{
    if (value >= 100)
        *out++ = QChar(u'0' + char16_t(value / 100));
    if (value >= 10)
        *out++ = QChar(u'0' + char16_t(value / 10 % 10));
    *out++ = QChar(u'0' + char16_t(value % 10));
}

QString unpackedAddress(sqlite3_stmt* row, int column)
{
    if (sqlite3_column_type(row, column) == SQLITE_BLOB && sqlite3_column_bytes(row, column) == 4) {
        const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(row, column));
        QChar text[15];
        QChar* out = text;
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                *out++ = QChar(u'.');
            putNumber(out, b[i]);
        }
        return QString(text, out - text);
    }
    return QString::fromUtf8(
        reinterpret_cast<const char*>(sqlite3_column_text(row, column)), sqlite3_column_bytes(row, column));
}

AlertOrigin::Kind kindFromText(const QString& text)
{
    for (const auto kind : { AlertOrigin::Kind::Log, AlertOrigin::Kind::Sql, AlertOrigin::Kind::Realtime })
        if (AlertOrigin::kindText(kind) == text)
            return kind;
    return AlertOrigin::Kind::Log;
}

// Floor division, so a bucket of an instant before 1970 starts before it too.
qint64 bucketStart(qint64 instant, qint64 bucketUs)
{
    const qint64 rest = ((instant % bucketUs) + bucketUs) % bucketUs;
    return instant - rest;
}

} // namespace

// A cached prepared statement, reset when it goes out of scope.
class SqliteHistory::Statement {
public:
    explicit Statement(sqlite3_stmt* stmt)
        : m_stmt(stmt)
    {
    }
    ~Statement()
    {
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

    Statement& bind(qint64 value)
    {
        m_rc |= sqlite3_bind_int64(m_stmt, ++m_at, value);
        return *this;
    }
    Statement& bind(QStringView text)
    {
        // Short ASCII texts (stamps, addresses, most names) need no allocation.
        std::array<char, 64> ascii;
        if (text.size() <= qsizetype(ascii.size())
            && std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
            std::transform(text.begin(), text.end(), ascii.begin(), [](QChar c) { return char(c.unicode()); });
            m_rc |= sqlite3_bind_text(m_stmt, ++m_at, ascii.data(), int(text.size()), SQLITE_TRANSIENT);
            return *this;
        }
        const QByteArray utf8 = text.toUtf8();
        m_rc |= sqlite3_bind_text(m_stmt, ++m_at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // An address as the alert table keeps it.
    Statement& bindAddress(const QString& text)
    {
        std::array<char, 4> packed;
        if (!packedIpv4(text, &packed))
            return bind(text);
        m_rc |= sqlite3_bind_blob(m_stmt, ++m_at, packed.data(), int(packed.size()), SQLITE_TRANSIENT);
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

private:
    sqlite3_stmt* m_stmt;
    int m_at = 0;
    int m_rc = SQLITE_OK;
};

// What an alert's identity comes to in the alert table.
struct SqliteHistory::Key {
    qint64 source = 0;
    qint64 event = 0;
    qint64 ident = 0;
};

SqliteHistory::SqliteHistory()
    : m_ids(DictionaryCount)
    , m_last(DictionaryCount)
{
}

void SqliteHistory::forgetIds()
{
    for (auto& ids : m_ids)
        ids.clear();
    for (LastId& last : m_last)
        last = {};
    m_texts.clear();
}

SqliteHistory::~SqliteHistory() { close(); }

QString SqliteHistory::defaultFileName() { return QStringLiteral("orvanta-history.db"); }

QString SqliteHistory::describe() const { return nativePath(m_path); }

void SqliteHistory::close()
{
    for (const auto& [sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    m_statements.clear();
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_inRead = false;
    forgetIds();
}

bool SqliteHistory::fail(QString* error, const QString& what) const
{
    if (error) {
        const QString why = !what.isEmpty() ? what
            : m_db                          ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                            : QStringLiteral("開いていません");
        *error = QStringLiteral("履歴のファイル %1 を使えません（%2）。").arg(nativePath(m_path), why);
    }
    return false;
}

bool SqliteHistory::open(const QString& path, QString* error)
{
    close();
    m_path = path;
    sqlite_library::configure();
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString why
            = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        close();
        return fail(error, why);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyMs);
    if (!createOrCheckSchema(error)) {
        close();
        return false;
    }
    return true;
}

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
    if (hasHistory) {
        Statement version = statement("select version from history_schema");
        if (!version || version.step() != SQLITE_ROW)
            return fail(error);
        if (version.integer(0) > kSchemaVersion)
            return fail(error,
                QStringLiteral("新しい版の Orvanta が作った履歴です（形式 %1）").arg(version.integer(0)));
    }
    // WAL: readers keep the last committed history while a read appends.
    if (!exec("pragma journal_mode=WAL", error) || !exec("pragma synchronous=NORMAL", error))
        return false;
    if (hasHistory)
        return true;
    // Free pages go back to the file system in small steps after a prune.
    if (!exec("pragma auto_vacuum=INCREMENTAL", error) || !exec("begin immediate", error))
        return false;
    for (const char* sql : kSchema) {
        if (!exec(sql, error)) {
            exec("rollback", nullptr);
            return false;
        }
    }
    Statement version = statement("insert into history_schema(version, next_seq) values(?, 1)");
    if (!version || version.bind(kSchemaVersion).step() != SQLITE_DONE || !exec("commit", error)) {
        fail(error);
        exec("rollback", nullptr);
        return false;
    }
    return true;
}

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
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    const QString why = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
    sqlite3_free(message);
    return fail(error, why);
}

bool SqliteHistory::begin(QString* error)
{
    if (m_inRead)
        return true;
    if (!exec("begin immediate", error))
        return false;
    m_inRead = true;
    return true;
}

bool SqliteHistory::commit(QString* error)
{
    if (!m_inRead)
        return true;
    if (!exec("commit", error)) {
        rollback();
        return false;
    }
    m_inRead = false;
    return true;
}

void SqliteHistory::rollback()
{
    if (m_db && !sqlite3_get_autocommit(m_db))
        exec("rollback", nullptr);
    m_inRead = false;
    forgetIds();
}

bool SqliteHistory::dictionaryId(
    int table, std::initializer_list<QStringView> given, qint64* id, QString* error)
{
    // Neighbouring alerts mostly share source, sensor and rule details: the
    // last tuple of each dictionary is checked before any hashing.
    LastId& last = m_last[size_t(table)];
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
    QStringList values;
    values.reserve(qsizetype(given.size()));
    for (QStringView v : given)
        values.append(v.toString());
    if (!findOrAddDictionaryRow(table, values, id, error))
        return false;
    last = { values, *id };
    remember(ids, hash, last);
    return true;
}

bool SqliteHistory::findOrAddDictionaryRow(int table, const QStringList& values, qint64* id, QString* error)
{
    const DictionarySql& sql = dictionarySql()[size_t(table)];
    {
        Statement find = statement(sql.select.constData());
        if (!find)
            return fail(error);
        for (const QString& value : values)
            find.bind(value);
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
    if (add.step() != SQLITE_DONE)
        return fail(error);
    *id = sqlite3_last_insert_rowid(m_db);
    return true;
}

bool SqliteHistory::keyOf(const HistoryAlert& alert, Key* key, QString* error)
{
    if (!dictionaryId(
            Source, { AlertOrigin::kindText(alert.sourceKind), alert.sourceName }, &key->source, error)
        || !dictionaryId(Event, { alert.event }, &key->event, error))
        return false;
    IdentityHash hash;
    hash.add(key->source);
    hash.add(alert.instantUs);
    hash.add(key->event);
    hash.add(alert.sip);
    hash.add(alert.sport);
    hash.add(alert.dip);
    hash.add(alert.dport);
    hash.add(alert.ordinal);
    key->ident = hash.value();
    return true;
}

bool SqliteHistory::nextSeq(qint64* seq, QString* error)
{
    Statement read = statement("select next_seq from history_schema");
    if (!read || read.step() != SQLITE_ROW)
        return fail(error);
    *seq = read.integer(0);
    return true;
}

bool SqliteHistory::append(std::span<const HistoryAlert> batch, HistoryAppendCounts* counts, QString* error)
{
    if (batch.empty())
        return true;
    const bool own = !m_inRead;
    if (own && !begin(error))
        return false;
    qint64 seq = 0;
    bool ok = nextSeq(&seq, error);
    HistoryAppendCounts added;
    for (const HistoryAlert& alert : batch) {
        if (!ok)
            break;
        ok = appendOne(alert, seq, &added, error);
        ++seq;
    }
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

bool SqliteHistory::appendOne(
    const HistoryAlert& alert, qint64 seq, HistoryAppendCounts* counts, QString* error)
{
    Key key;
    qint64 sensor = 0, detail = 0, place = 0;
    std::array<char16_t, 12> priority;
    if (!keyOf(alert, &key, error) || !dictionaryId(Sensor, { alert.sensor }, &sensor, error)
        || !dictionaryId(Detail,
            { alert.protocol, alert.rule, numberText(alert.priority, &priority), alert.classification },
            &detail, error)
        || !dictionaryId(
            Place, { alert.city, alert.country, alert.latitude, alert.longitude }, &place, error))
        return false;
    // The stamp's beginning is the time text for every log alert: then only
    // its length is kept.
    const bool wtimeInStamp = alert.stamp.startsWith(alert.wtime);
    for (int probe = 0; probe < kMaxProbes; ++probe, ++key.ident) {
        Statement insert = statement(
            "insert or ignore into alert(instant, ident, seq, source, ordinal, event, sip, sport, dip, dport,"
            " sensor, detail, place, stamp, wtime) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        if (!insert)
            return fail(error);
        insert.bind(alert.instantUs).bind(key.ident).bind(seq).bind(key.source).bind(alert.ordinal);
        insert.bind(key.event).bindAddress(alert.sip).bind(alert.sport).bindAddress(alert.dip);
        insert.bind(alert.dport).bind(sensor).bind(detail).bind(place).bind(alert.stamp);
        if (wtimeInStamp)
            insert.bind(qint64(alert.wtime.size()));
        else
            insert.bind(alert.wtime);
        if (insert.step() != SQLITE_DONE)
            return fail(error);
        if (sqlite3_changes(m_db) == 1) {
            ++counts->added;
            return true;
        }
        // The key is taken: by this very alert, or (rarely) by another whose
        // hash clashes, which moves this one on to the next hash.
        Statement same
            = statement("select 1 from alert where instant=? and ident=? and source=? and ordinal=?"
                        " and event=? and sip=? and sport=? and dip=? and dport=?");
        if (!same)
            return fail(error);
        same.bind(alert.instantUs).bind(key.ident).bind(key.source).bind(alert.ordinal).bind(key.event);
        same.bindAddress(alert.sip).bind(alert.sport).bindAddress(alert.dip).bind(alert.dport);
        const int rc = same.step();
        if (rc == SQLITE_ROW) {
            ++counts->alreadyKept;
            return true;
        }
        if (rc != SQLITE_DONE)
            return fail(error);
    }
    return fail(error, QStringLiteral("識別の値が重なりすぎています"));
}

bool SqliteHistory::identicalCount(const HistoryAlert& alert, qint64* count, QString* error)
{
    qint64 source = 0, event = 0;
    if (!dictionaryId(Source, { AlertOrigin::kindText(alert.sourceKind), alert.sourceName }, &source, error)
        || !dictionaryId(Event, { alert.event }, &event, error))
        return false;
    Statement query = statement("select count(*) from alert where instant=? and source=? and event=?"
                                " and sip=? and sport=? and dip=? and dport=?");
    if (!query)
        return fail(error);
    query.bind(alert.instantUs).bind(source).bind(event).bindAddress(alert.sip).bind(alert.sport);
    query.bindAddress(alert.dip).bind(alert.dport);
    if (query.step() != SQLITE_ROW)
        return fail(error);
    *count = query.integer(0);
    return true;
}

SqliteHistory::Statement SqliteHistory::periodQuery(
    const HistoryFilter& filter, const char* anySensor, const char* oneSensor)
{
    // A sensor the history does not know has no id: its query finds nothing.
    Statement query = statement(filter.sensor.isEmpty() ? anySensor : oneSensor);
    if (!query)
        return query;
    if (!filter.sensor.isEmpty())
        query.bind(filter.sensor);
    query.bind(filter.fromUs).bind(filter.toUs);
    return query;
}

bool SqliteHistory::count(const HistoryFilter& filter, qint64* count, QString* error)
{
    *count = 0;
    Statement query = periodQuery(filter, "select count(*) from alert where instant>=? and instant<?",
        "select count(*) from alert where sensor=(select id from sensor where name=?)"
        " and instant>=? and instant<?");
    if (!query || query.step() != SQLITE_ROW)
        return fail(error);
    *count = query.integer(0);
    return true;
}

bool SqliteHistory::buckets(
    const HistoryFilter& filter, qint64 bucketUs, bool perSensor, std::vector<Bucket>* out, QString* error)
{
    out->clear();
    if (bucketUs <= 0)
        return fail(error, QStringLiteral("区切りの幅が 0 以下です"));
    Statement query = periodQuery(filter, "select instant, sensor from alert where instant>=? and instant<?",
        "select instant, sensor from alert where sensor=(select id from sensor where name=?)"
        " and instant>=? and instant<? order by instant");
    if (!query)
        return fail(error);
    // Rows come in time order: a bucket is done when the next starts.
    QHash<qint64, qsizetype> open; // sensor id -> index in *out of its current bucket
    int rc;
    while ((rc = query.step()) == SQLITE_ROW) {
        const qint64 start = bucketStart(query.integer(0), bucketUs);
        const qint64 sensor = perSensor ? query.integer(1) : 0;
        const auto at = open.constFind(sensor);
        if (at != open.cend() && (*out)[size_t(*at)].startUs == start) {
            ++(*out)[size_t(*at)].count;
            continue;
        }
        open.insert(sensor, qsizetype(out->size()));
        out->push_back({ start, 1, QString::number(sensor) });
    }
    if (rc != SQLITE_DONE)
        return fail(error);
    if (!perSensor) {
        for (Bucket& b : *out)
            b.sensor.clear();
        return true;
    }
    // Sensor ids to names; buckets grouped per sensor, each in time order.
    QHash<QString, QString> names;
    Statement list = statement("select id, name from sensor");
    if (!list)
        return fail(error);
    while ((rc = list.step()) == SQLITE_ROW)
        names.insert(QString::number(list.integer(0)), list.text(1));
    if (rc != SQLITE_DONE)
        return fail(error);
    for (Bucket& b : *out)
        b.sensor = names.value(b.sensor);
    std::stable_sort(
        out->begin(), out->end(), [](const Bucket& a, const Bucket& b) { return a.sensor < b.sensor; });
    return true;
}

bool SqliteHistory::dictionaryValues(int table, qint64 id, const QStringList** values, QString* error)
{
    auto& known = m_texts[size_t(table)];
    auto at = known.find(id);
    if (at == known.end()) {
        Statement find = statement(dictionarySql()[size_t(table)].byId.constData());
        if (!find || find.bind(id).step() != SQLITE_ROW)
            return fail(error, QStringLiteral("辞書の番号 %1 がありません").arg(id));
        QStringList texts;
        for (int column = 0; column < sqlite3_column_count(find.get()); ++column)
            texts.append(find.text(column));
        at = known.insert(id, texts);
    }
    *values = &*at;
    return true;
}

bool SqliteHistory::alerts(
    const HistoryFilter& filter, const std::function<bool(const HistoryAlert&)>& onAlert, QString* error)
{
    // The alert table alone: its dictionary ids are turned into texts through
    // the ids met before, so a row costs no join and each text is made once.
#define ORVANTA_ALERT_COLUMNS                                                                               \
    "select instant, ordinal, stamp, wtime, sip, sport, dip, dport, source, sensor, event, detail, place" \
    " from alert"
    Statement query = periodQuery(filter,
        ORVANTA_ALERT_COLUMNS " where instant>=? and instant<? order by instant, seq",
        ORVANTA_ALERT_COLUMNS " where sensor=(select id from sensor where name=?)"
                              " and instant>=? and instant<? order by instant, seq");
#undef ORVANTA_ALERT_COLUMNS
    if (!query)
        return fail(error);
    // Texts of ids already met (a dictionary row never changes once written).
    m_texts.resize(DictionaryCount);
    HistoryAlert alert;
    const QStringList* values = nullptr;
    int rc;
    while ((rc = query.step()) == SQLITE_ROW) {
        sqlite3_stmt* row = query.get();
        alert.instantUs = query.integer(0);
        alert.ordinal = query.integer(1);
        alert.stamp = query.text(2);
        alert.wtime = sqlite3_column_type(row, 3) == SQLITE_INTEGER ? alert.stamp.left(query.integer(3))
                                                                    : query.text(3);
        alert.sip = unpackedAddress(row, 4);
        alert.sport = int(query.integer(5));
        alert.dip = unpackedAddress(row, 6);
        alert.dport = int(query.integer(7));
        if (!dictionaryValues(Source, query.integer(8), &values, error))
            return false;
        alert.sourceKind = kindFromText(values->at(0));
        alert.sourceName = values->at(1);
        if (!dictionaryValues(Sensor, query.integer(9), &values, error))
            return false;
        alert.sensor = values->at(0);
        if (!dictionaryValues(Event, query.integer(10), &values, error))
            return false;
        alert.event = values->at(0);
        if (!dictionaryValues(Detail, query.integer(11), &values, error))
            return false;
        alert.protocol = values->at(0);
        alert.rule = values->at(1);
        alert.priority = values->at(2).toInt();
        alert.classification = values->at(3);
        if (!dictionaryValues(Place, query.integer(12), &values, error))
            return false;
        alert.city = values->at(0);
        alert.country = values->at(1);
        alert.latitude = values->at(2);
        alert.longitude = values->at(3);
        if (!onAlert(alert))
            return true;
    }
    return rc == SQLITE_DONE || fail(error);
}

bool SqliteHistory::plots(
    const HistoryFilter& filter, const std::function<bool(const HistoryPlot&)>& onPlot, QString* error)
{
    Statement query = periodQuery(filter,
        "select instant, event, sip, place from alert where instant>=? and instant<? order by instant",
        "select instant, event, sip, place from alert where sensor=(select id from sensor where name=?)"
        " and instant>=? and instant<? order by instant");
    if (!query)
        return fail(error);
    m_texts.resize(DictionaryCount);
    // Each place's coordinates are read once, and each event's text is given
    // the first time its key comes.
    struct Coordinates {
        bool located;
        double latitude;
        double longitude;
    };
    ValuesById<Coordinates> places;
    ValuesById<bool> eventsGiven;
    HistoryPlot plot;
    const QStringList* values = nullptr;
    int rc;
    while ((rc = query.step()) == SQLITE_ROW) {
        plot.instantUs = query.integer(0);
        plot.eventKey = query.integer(1);
        if (eventsGiven.find(plot.eventKey)) {
            if (!plot.event.isEmpty())
                plot.event = QString();
        } else {
            if (!dictionaryValues(Event, plot.eventKey, &values, error))
                return false;
            plot.event = values->at(0);
            eventsGiven.insert(plot.eventKey, true);
        }
        const qint64 placeKey = query.integer(3);
        const Coordinates* place = places.find(placeKey);
        if (!place) {
            if (!dictionaryValues(Place, placeKey, &values, error))
                return false;
            plot.setPlace(values->at(2), values->at(3));
            place = &places.insert(placeKey, { plot.located, plot.latitude, plot.longitude });
        }
        plot.located = place->located;
        plot.latitude = place->latitude;
        plot.longitude = place->longitude;
        if (!plot.located)
            plot.sip = unpackedAddress(query.get(), 2);
        else if (!plot.sip.isEmpty())
            plot.sip = QString();
        if (!onPlot(plot))
            return true;
    }
    return rc == SQLITE_DONE || fail(error);
}

bool SqliteHistory::sensors(QStringList* out, QString* error)
{
    out->clear();
    Statement list
        = statement("select name from sensor where id in (select distinct sensor from alert) order by name");
    if (!list)
        return fail(error);
    int rc;
    while ((rc = list.step()) == SQLITE_ROW)
        out->append(list.text(0));
    return rc == SQLITE_DONE || fail(error);
}

bool SqliteHistory::usedBytes(qint64* bytes, QString* error)
{
    Statement pages = statement("select (select page_count from pragma_page_count())"
                                " - (select freelist_count from pragma_freelist_count()),"
                                " (select page_size from pragma_page_size())");
    if (!pages || pages.step() != SQLITE_ROW)
        return fail(error);
    *bytes = pages.integer(0) * pages.integer(1);
    return true;
}

bool SqliteHistory::deleteOldest(qint64 beforeUs, qint64* removed, QString* error)
{
    // One small transaction: writers and readers wait only briefly.
    Statement chunk
        = statement("delete from alert where (instant, ident) in (select instant, ident from alert"
                    " where instant<? order by instant limit ?)");
    if (!chunk || chunk.bind(beforeUs).bind(qint64(kPruneChunk)).step() != SQLITE_DONE)
        return fail(error);
    *removed = sqlite3_changes(m_db);
    return true;
}

bool SqliteHistory::shrinkFile(QString* error)
{
    Statement free = statement("select freelist_count from pragma_freelist_count()");
    if (!free || free.step() != SQLITE_ROW)
        return fail(error);
    qint64 pages = free.integer(0);
    while (pages > 0) {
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
    if (m_inRead)
        return fail(error, QStringLiteral("読み取りの途中では整理できません"));
    qint64 step = 0;
    do {
        if (!deleteOldest(beforeUs, &step, error))
            return false;
        *removed += step;
    } while (step == kPruneChunk);
    qint64 used = 0;
    while (maxBytes > 0) {
        if (!usedBytes(&used, error))
            return false;
        if (used <= maxBytes)
            break;
        if (!deleteOldest(std::numeric_limits<qint64>::max(), &step, error))
            return false;
        *removed += step;
        if (step == 0)
            break; // nothing left to remove: the dictionaries alone are larger
    }
    return *removed == 0 || shrinkFile(error);
}
