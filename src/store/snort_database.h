#pragma once

// SnortDatabase: the connection to Snort's SQL output database, reached
// through an ODBC data source by its name alone (the data source carries
// server, database, user, password and port).
//   SnortDatabase db;
//   if (!db.open_snort_db(dsn, &error)) ...;
//   SnortTable table(7, 10000); int n = 0;
//   db.query_to_table(sql, {params}, table, 6, n, &error);
//   db.query_rows(sql, {params}, 6, 9999, [](const SnortRecord& r) { ...; return true; }, &error);
//   db.close_snort_db();
// Talks to the driver manager (unixODBC) directly: columns are bound and
// fetched in blocks of rows as text, which reads a day of alerts several
// times faster than going value by value through Qt SQL's ODBC driver.
// query_rows hands each record over as its block is fetched, so a caller
// works on the first records while later ones are still to be fetched. The
// connect and every exchange of a query have timeouts, so a server that
// accepts and then never answers ends the call with a message. Every
// instance has a connection of its own, so a worker thread and the window
// never share one; an instance is used by one thread at a time (it may be
// opened on a worker and kept by the window afterwards).

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <vector>

class LogTextDecoder;

// A table of query results indexed (column, row), as the caller allocates it.
// Rows are numbered from 1: row 0 is never written by query_to_table.
class SnortTable {
public:
    SnortTable(int columns, int rows);
    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    const QVariant& at(int column, int row) const;
    void set(int column, int row, const QVariant& value);

private:
    int m_columns;
    int m_rows;
    std::vector<QVariant> m_cells;
};

// One fetched record as query_rows hands it over; valid during the call only.
class SnortRecord {
public:
    int columns() const { return int(m_fields.size()); }
    // The field as query_to_table keeps it: "-" for NULL or an empty text,
    // else the text read as UTF-8 or CP932. Into out, reusing its buffer.
    void text(int column, QString& out) const;

private:
    friend class SnortDatabase;
    std::vector<QByteArrayView> m_fields; // empty: NULL or empty
    LogTextDecoder* m_decoder = nullptr;
};

class SnortDatabase {
public:
    SnortDatabase();
    ~SnortDatabase();
    SnortDatabase(const SnortDatabase&) = delete;
    SnortDatabase& operator=(const SnortDatabase&) = delete;

    // Opens the data source named dsn. A connection that is already open to
    // the same data source counts as opened (true, nothing happens); one open
    // to another is closed first. Fails (false, *error = why, in Japanese or
    // the driver's words, and failure()) when the name is not a valid data
    // source name, odbc.ini holds no such data source, its driver entry is
    // missing (NoDriver: the message names the command that registers it),
    // the driver cannot be loaded, or the server refuses, or does not answer
    // within the connect timeout (TimedOut). A data source whose odbc.ini
    // entry holds no password gets the one set by setPassword; one that holds
    // its own keeps it.
    bool open_snort_db(const QString& dsn, QString* error = nullptr);
    // The password the next open hands the driver when the data source
    // keeps none; empty: the data source's own settings apply.
    void setPassword(const QString& password) { m_password = password; }
    // How long the driver waits for the server: to connect and log in, and
    // for each read or write of a query's exchange. For the next open.
    void setTimeouts(int connectSeconds, int querySeconds);
    // When set, query_to_table polls it before the query and between blocks
    // of fetched records, and stops (false, failure() Cancelled) once it is true.
    void setCancelFlag(const std::atomic_bool* cancel) { m_cancel = cancel; }

    enum class Failure { None, NoDataSource, NoDriver, TimedOut, Cancelled, Other };
    // Why the last open_snort_db or query_to_table failed (None after success).
    Failure failure() const { return m_failure; }
    void close_snort_db();
    bool isOpen() const;
    const QString& dataSourceName() const { return m_dsn; }

    // Runs sql with params bound to its "?" placeholders in order (as text),
    // and copies the first `columns` fields of each record into
    // table(column, row), rows from 1 on; a NULL field, or one holding an
    // empty text, is stored as the text "-", anything else as the server's
    // text form of the value ("3232235777", "2004-05-12 00:05:00"). Texts
    // come as the server holds them, unconverted, and are read as UTF-8 when
    // they are valid UTF-8, else as CP932 (Japanese sensors' alerts kept in
    // a latin1 table), as the alert log is.
    // rowCount ends as the number of records copied; records beyond the
    // table's last row are not copied. False with *error on a failed query,
    // a server that stops answering (TimedOut), a cancel or a closed
    // connection; the rows copied so far stay in the table.
    bool query_to_table(const QString& sql, const QVariantList& params, SnortTable& table, int columns,
        int& rowCount, QString* error = nullptr);
    // Runs sql as query_to_table does and hands each of the first maxRows
    // records (their first `columns` fields) to take, in order, as they are
    // fetched. A false from take ends the read: false, failure() Cancelled,
    // *error untouched. Failures as query_to_table's.
    bool query_rows(const QString& sql, const QVariantList& params, int columns, int maxRows,
        const std::function<bool(const SnortRecord&)>& take, QString* error = nullptr);

private:
    bool fail(QString* error, Failure failure, const QString& text);
    QByteArray connectionString(const QByteArray& name, bool withPassword) const;

    struct Handles;
    Handles* m_handles;
    QString m_dsn;
    QString m_password;
    int m_connectSeconds = 15;
    int m_querySeconds = 300;
    const std::atomic_bool* m_cancel = nullptr;
    Failure m_failure = Failure::None;
};

// text with every occurrence of secret replaced by "****" (nothing when the
// secret is empty), so a driver message never repeats a password.
QString withoutSecret(const QString& text, const QString& secret);
