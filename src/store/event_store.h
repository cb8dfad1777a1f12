#pragma once

// EventStore: one SQLite connection to the event store file (table `log`).
//   EventStore s; s.open(path, &err); s.exec(sql, {values}); s.query(sql, {values}, onRow);
//   s.begin(); ... s.commit() / s.rollback();
// One instance per thread; an instance is not thread-safe. Every statement is
// prepared with bound parameters (values are never spliced into the SQL text),
// and prepared statements are cached by their SQL text for reuse.

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

class EventStore {
public:
    EventStore();
    ~EventStore();
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    // Opens an existing store file for reading and writing; never creates the
    // file or any table. A file without the table log (an empty file, another
    // program's database) is refused before anything in it changes. Switches
    // the file to the WAL journal, so a reader on
    // another connection keeps seeing the last committed table while an import
    // writes. Waits up to 5 s for a lock held by another connection.
    // Fails (false, *error set, naming the file) when the file is missing or is
    // not an SQLite database. Closes any connection this instance held before.
    bool open(const QString& path, QString* error = nullptr);
    // Opens an existing store file for reading only (the report tool): nothing
    // is written to the file or beside it, so a store in a folder the caller
    // may not write to can be read. A WAL store whose shared-memory file is
    // missing and cannot be made there is read as the file lies (no writer
    // can be at work in such a folder). Same failures as open.
    bool openForReading(const QString& path, QString* error = nullptr);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    const QString& path() const { return m_path; }

    // Runs one statement that returns no rows, with params bound to its "?"
    // placeholders in order. QString -> text, integral types and bool ->
    // integer, double -> real, QByteArray -> blob, null/invalid -> NULL.
    // Fails on a prepare or step error, on a wrong number of params, and on
    // SQL holding more than one statement.
    bool exec(const QString& sql, const QVariantList& params = {}, QString* error = nullptr);

    // Runs one query and calls onRow once per result row, columns in select
    // order: integer -> qlonglong, real -> double, text -> QString,
    // blob -> QByteArray, NULL -> invalid QVariant. Same failures as exec.
    // onRow may run other statements on this store, but not the same SQL text
    // while it is still stepping: that nested call fails.
    bool query(const QString& sql, const QVariantList& params,
        const std::function<void(const QVariantList& row)>& onRow, QString* error = nullptr);
    // Like query, but onRow gets the statement standing on each result row,
    // to read its columns straight from SQLite (sqlite3_column_*) without a
    // row of variants. The statement must not be stepped or reset by onRow.
    bool queryRows(const QString& sql, const QVariantList& params,
        const std::function<void(sqlite3_stmt* row)>& onRow, QString* error = nullptr);

    // Transactions (BEGIN IMMEDIATE / COMMIT / ROLLBACK). rollback() is safe to
    // call when no transaction is open.
    bool begin(QString* error = nullptr);
    bool commit(QString* error = nullptr);
    bool rollback(QString* error = nullptr);
    bool inTransaction() const;

    // The cached prepared statement for sql, reset and with its bindings
    // cleared, ready to bind and step; nullptr with *error set on failure.
    // For hot loops (the event writer); the statement stays owned by the store.
    sqlite3_stmt* prepared(const QString& sql, QString* error = nullptr);
    sqlite3* handle() const { return m_db; }
    // The connection's last error text, prefixed with the store file name.
    QString lastError() const;

    // Creates a new store file at path and runs schemaSql (one or more
    // statements) in it. Fails when path already exists or the schema fails;
    // on failure no file is left behind. For tools and tests.
    static bool createFromSchema(const QString& path, const QString& schemaSql, QString* error = nullptr);

    // Replaces the store at path by a copy of the template file, first removing
    // the store's WAL and shared-memory side files (a stale WAL next to a fresh
    // copy would otherwise be replayed into it). Fails when the template is
    // missing or the copy fails. No connection may be open on path.
    static bool replaceWithTemplate(
        const QString& templatePath, const QString& path, QString* error = nullptr);

private:
    bool connect(const QString& path, const QByteArray& name, int flags, QString* error);
    bool hasLogTable(QString* error);
    bool bindAll(sqlite3_stmt* stmt, const QVariantList& params, QString* error);
    bool run(const QString& sql, const QVariantList& params,
        const std::function<void(sqlite3_stmt* row)>* onRow, QString* error);

    sqlite3* m_db = nullptr;
    QString m_path;
    std::unordered_map<QString, sqlite3_stmt*> m_cache;
    // The statement found last, found again without hashing its text when
    // the same text comes (a writer's insert, row after row).
    QString m_lastSql;
    sqlite3_stmt* m_lastStmt = nullptr;
};
