#include "store/event_store.h"

#include "store/sqlite_library.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }
QString nativePath(const QString& path) { return QDir::toNativeSeparators(path); }

bool onlyBlanks(const char* tail)
{
    for (; tail && *tail; ++tail) {
        const char c = *tail;
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';')
            return false;
    }
    return true;
}

QVariant columnValue(sqlite3_stmt* stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
        const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(stmt, i));
        const int bytes = sqlite3_column_bytes16(stmt, i);
        return QVariant(QString::fromUtf16(text, bytes / 2));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        return QVariant(QByteArray(data, sqlite3_column_bytes(stmt, i)));
    }
    default:
        return QVariant();
    }
}

} // namespace

EventStore::EventStore() = default;

EventStore::~EventStore() { close(); }

void EventStore::close()
{
    for (auto& entry : m_cache)
        sqlite3_finalize(entry.second);
    m_cache.clear();
    m_lastSql.clear();
    m_lastStmt = nullptr;
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool EventStore::connect(const QString& path, const QByteArray& name, int flags, QString* error)
{
    close();
    m_path = path;
    sqlite_library::configure();
    // One connection per thread, so SQLite's own locking is not needed.
    const int rc = sqlite3_open_v2(name.constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        setError(error,
            QStringLiteral("イベント表のファイル %1 を開けません（%2）。")
                .arg(nativePath(path),
                    m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc))));
        close();
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 5000);
    return true;
}

bool EventStore::openForReading(const QString& path, QString* error)
{
    // As an ordinary reader first; SQLite refuses that for a WAL store whose
    // shared-memory file it may not create, and such a store is then read
    // as immutable.
    for (const char* options : { "?mode=ro", "?mode=ro&immutable=1" }) {
        const QByteArray name = QUrl::fromLocalFile(path).toEncoded() + options;
        if (connect(path, name, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, error) && hasLogTable(error))
            return true;
    }
    return false;
}

bool EventStore::open(const QString& path, QString* error)
{
    // READWRITE without CREATE: a missing store is an error, never a new empty file.
    if (!connect(path, QFile::encodeName(path), SQLITE_OPEN_READWRITE, error))
        return false;
    // Nothing is changed in a file before it is known to hold the table log:
    // a foreign database or an empty file given by mistake stays as it was.
    if (!hasLogTable(error))
        return false;
    // WAL lets readers keep the committed table during an import. The store
    // is a scratch copy recreated from the template at every start, so losing
    // the last transactions on a power failure costs nothing: synchronous=OFF
    // spares the fsyncs.
    QString why;
    if (!exec(QStringLiteral("PRAGMA journal_mode=WAL"), {}, &why)
        || !exec(QStringLiteral("PRAGMA synchronous=OFF"), {}, &why)) {
        setError(error, QStringLiteral("%1 はイベント表のファイルとして使えません（%2）。").arg(nativePath(m_path), why));
        close();
        return false;
    }
    return true;
}

bool EventStore::hasLogTable(QString* error)
{
    // Reading the schema also rejects a file that is not a database at all;
    // it writes nothing, not even to an empty file.
    bool found = false;
    QString why;
    const bool read = query(QStringLiteral("select 1 from sqlite_master where type='table' and name='log'"), {},
        [&](const QVariantList&) { found = true; }, &why);
    if (read && found)
        return true;
    if (!read)
        setError(error, QStringLiteral("%1 はイベント表のファイルとして使えません（%2）。").arg(nativePath(m_path), why));
    else
        setError(error,
            QStringLiteral("%1 にはイベント表「log」がありません。このファイルには手を付けていません。")
                .arg(nativePath(m_path)));
    close();
    return false;
}

QString EventStore::lastError() const
{
    if (!m_db)
        return QStringLiteral("イベント表のファイル %1 が開いていません。").arg(fileName(m_path));
    return QStringLiteral("イベント表のファイル %1 の操作に失敗しました（%2）。")
        .arg(fileName(m_path), QString::fromUtf8(sqlite3_errmsg(m_db)));
}

sqlite3_stmt* EventStore::prepared(const QString& sql, QString* error)
{
    if (!m_db) {
        setError(error, lastError());
        return nullptr;
    }
    // The same text shared with the last one's is the same statement.
    sqlite3_stmt* known = m_lastStmt && sql.constData() == m_lastSql.constData() && sql.size() == m_lastSql.size()
        ? m_lastStmt
        : nullptr;
    if (!known) {
        const auto it = m_cache.find(sql);
        known = it != m_cache.end() ? it->second : nullptr;
    }
    if (known) {
        // A row callback running the very statement it is called from would
        // reset it under the caller; that nesting is refused instead.
        if (sqlite3_stmt_busy(known)) {
            setError(error, QStringLiteral("イベント表のファイル %1: 実行中の問い合わせをその中からもう一度実行しようとしました（%2）。").arg(fileName(m_path), sql));
            return nullptr;
        }
        sqlite3_reset(known);
        sqlite3_clear_bindings(known);
        if (known != m_lastStmt) {
            m_lastSql = sql;
            m_lastStmt = known;
        }
        return known;
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail)
        != SQLITE_OK) {
        setError(error, lastError());
        return nullptr;
    }
    if (!stmt || !onlyBlanks(tail)) {
        sqlite3_finalize(stmt);
        setError(
            error, QStringLiteral("イベント表のファイル %1: 一度に実行できる SQL 文は一つだけです（%2）。").arg(fileName(m_path), sql));
        return nullptr;
    }
    m_cache.emplace(sql, stmt);
    m_lastSql = sql;
    m_lastStmt = stmt;
    return stmt;
}

bool EventStore::bindAll(sqlite3_stmt* stmt, const QVariantList& params, QString* error)
{
    if (sqlite3_bind_parameter_count(stmt) != params.size()) {
        setError(error,
            QStringLiteral("イベント表のファイル %1: SQL 文の値は %2 個ですが、%3 個渡されました。")
                .arg(fileName(m_path))
                .arg(sqlite3_bind_parameter_count(stmt))
                .arg(params.size()));
        return false;
    }
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i];
        const int at = i + 1;
        int rc = SQLITE_OK;
        switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            rc = sqlite3_bind_null(stmt, at);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            rc = sqlite3_bind_int64(stmt, at, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, at, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            rc = sqlite3_bind_blob64(
                stmt, at, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            if (v.isNull() && v.typeId() != QMetaType::QString) {
                rc = sqlite3_bind_null(stmt, at);
                break;
            }
            const QString text = v.toString();
            rc = sqlite3_bind_text16(stmt, at, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK) {
            setError(error, lastError());
            return false;
        }
    }
    return true;
}

bool EventStore::run(const QString& sql, const QVariantList& params,
    const std::function<void(sqlite3_stmt* row)>* onRow, QString* error)
{
    sqlite3_stmt* stmt = prepared(sql, error);
    if (!stmt)
        return false;
    if (!bindAll(stmt, params, error)) {
        sqlite3_clear_bindings(stmt);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (onRow)
            (*onRow)(stmt);
    }
    const bool ok = rc == SQLITE_DONE;
    if (!ok)
        setError(error, lastError());
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return ok;
}

bool EventStore::exec(const QString& sql, const QVariantList& params, QString* error)
{
    return run(sql, params, nullptr, error);
}

bool EventStore::query(const QString& sql, const QVariantList& params,
    const std::function<void(const QVariantList& row)>& onRow, QString* error)
{
    QVariantList row;
    const std::function<void(sqlite3_stmt*)> readRow = [&](sqlite3_stmt* stmt) {
        const int columns = sqlite3_column_count(stmt);
        row.clear();
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.append(columnValue(stmt, i));
        onRow(row);
    };
    return run(sql, params, &readRow, error);
}

bool EventStore::queryRows(const QString& sql, const QVariantList& params,
    const std::function<void(sqlite3_stmt* row)>& onRow, QString* error)
{
    return run(sql, params, &onRow, error);
}

bool EventStore::begin(QString* error) { return exec(QStringLiteral("BEGIN IMMEDIATE"), {}, error); }

bool EventStore::commit(QString* error) { return exec(QStringLiteral("COMMIT"), {}, error); }

bool EventStore::rollback(QString* error)
{
    if (!inTransaction())
        return true;
    return exec(QStringLiteral("ROLLBACK"), {}, error);
}

bool EventStore::inTransaction() const { return m_db && !sqlite3_get_autocommit(m_db); }

bool EventStore::createFromSchema(const QString& path, const QString& schemaSql, QString* error)
{
    if (QFileInfo::exists(path)) {
        setError(error, QStringLiteral("イベント表のファイル %1 はすでにあります。").arg(nativePath(path)));
        return false;
    }
    sqlite_library::configure();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* message = nullptr;
    const bool ok = rc == SQLITE_OK
        && sqlite3_exec(db, schemaSql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok) {
        const QString why = message ? QString::fromUtf8(message)
                                    : QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        setError(error, QStringLiteral("イベント表のファイル %1 を作れません（%2）。").arg(nativePath(path), why));
    }
    sqlite3_free(message);
    sqlite3_close_v2(db);
    if (!ok)
        QFile::remove(path);
    return ok;
}

bool EventStore::replaceWithTemplate(const QString& templatePath, const QString& path, QString* error)
{
    if (!QFileInfo::exists(templatePath)) {
        setError(error, QStringLiteral("イベント表のひな形 %1 がありません。").arg(nativePath(templatePath)));
        return false;
    }
    for (const QString& side : { path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), path }) {
        if (QFileInfo::exists(side) && !QFile::remove(side)) {
            setError(error, QStringLiteral("前回のイベント表のファイル %1 を消せません。").arg(nativePath(side)));
            return false;
        }
    }
    QFile source(templatePath);
    if (!source.copy(path)) {
        setError(
            error, QStringLiteral("ひな形からイベント表のファイル %1 を作れません（%2）。").arg(nativePath(path), source.errorString()));
        return false;
    }
    // A template shipped read-only must not make the working copy read-only.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    return true;
}
