#pragma once

// OdbcSession: one connection to a server through the ODBC driver manager
// (unixODBC), opened from a full connection string, for statements with bound
// parameters and for reading their results value by value. A thin layer
// above the driver's handles: it knows no SQL dialect and no retry rule; the
// caller reads lastError() (SQLSTATE, the server's error number, the text) to
// decide what a failure means.
//   OdbcSession s;
//   if (!s.connect(connection, 5)) ... s.lastError();
//   s.execute("insert into t values (?, ?)", {OdbcValue::text("a"), OdbcValue::text("b")}, &rows);
//   s.query("select a, b from t", {}, [](const std::vector<QByteArray>& row) { ...; return true; });
// A prepared statement (OdbcStatement) takes a set of rows of parameters
// bound to its own buffers, for sending many rows in one exchange.
// States: closed -> connected -> closed (disconnect(), or the destructor).
// Threads: one thread at a time; each session has its own environment.
// Failure: every call returns false and fills lastError(); the connection
// stays open (the caller drops it when the error says the server is gone).

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

struct OdbcError {
    QByteArray state; // the first diagnostic's SQLSTATE ("08S01", "40001", ...)
    int native = 0; // the first diagnostic's native (server or client) error number
    QString text; // "[SQLSTATE] message; ..." for every diagnostic
};

// A bound parameter's value: text (UTF-8) or bytes, or NULL.
struct OdbcValue {
    QByteArray bytes;
    bool binary = false;
    bool null = false;
    static OdbcValue text(const QString& value) { return {value.toUtf8(), false, false}; }
    static OdbcValue number(qint64 value) { return {QByteArray::number(value), false, false}; }
};

class OdbcStatement;

class OdbcSession {
public:
    OdbcSession();
    ~OdbcSession();
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    // SQLDriverConnect with the connection string; loginSeconds bounds the login.
    bool connect(const QByteArray& connection, int loginSeconds);
    void disconnect();
    bool isConnected() const;
    // Autocommit on (each statement its own transaction) or off (commit() or
    // rollback() ends the transaction).
    bool setAutocommit(bool on);
    bool commit();
    void rollback();

    // Runs sql with the values bound to its "?" in order; *affected (when
    // given) receives the number of rows the statement changed.
    bool execute(const QByteArray& sql, const std::vector<OdbcValue>& values, qint64* affected = nullptr);
    // Runs sql and calls onRow for every result row (values as text, an empty
    // QByteArray with isNull() for NULL); onRow returns false to stop.
    bool query(const QByteArray& sql, const std::vector<OdbcValue>& values,
        const std::function<bool(const std::vector<QByteArray>&)>& onRow);

    const OdbcError& lastError() const { return m_error; }

private:
    friend class OdbcStatement;
    bool failed(short type, void* handle);
    void* allocStatement();

    struct Handles;
    std::unique_ptr<Handles> m_handles;
    OdbcError m_error;
};

// A statement prepared once and executed many times, each time for a set of
// rows (array binding: one exchange with the server carries them all): the
// parameters of row r are read from fixed buffers the statement owns, filled
// by set(r, i, value) or setNull(r, i); execute(rows) runs the first rows.
// The session must outlive the statement.
class OdbcStatement {
public:
    // For each parameter of a row: UTF-8 text or bytes of at most capacity
    // bytes, or a 64-bit integer (sent as a number, not as its text).
    struct Parameter {
        enum class Kind { Text, Binary, Integer };
        int capacity = 0;
        Kind kind = Kind::Text;
    };
    OdbcStatement(OdbcSession& session, const QByteArray& sql, const std::vector<Parameter>& parameters, int maxRows);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement&) = delete;
    OdbcStatement& operator=(const OdbcStatement&) = delete;

    bool ok() const { return m_ok; }
    int maxRows() const { return m_maxRows; }
    int parameterCount() const { return int(m_parameters.size()); }
    // Copies value into row r's parameter i, cut at its capacity (a text
    // never inside a character).
    void set(int r, int i, const QByteArray& value);
    // The same with the text's UTF-8, written straight into the buffer.
    void setText(int r, int i, QStringView value);
    void setInteger(int r, int i, qint64 value);
    void setNull(int r, int i);
    // Runs the statement for rows 0..rows-1; *affected: the rows it changed in all.
    bool execute(int rows, qint64* affected = nullptr);

private:
    OdbcSession& m_session;
    void* m_handle = nullptr;
    bool m_ok = false;
    int m_maxRows = 1;
    std::vector<Parameter> m_parameters;
    std::vector<std::size_t> m_offsets; // each parameter's column of maxRows values
    std::vector<char> m_buffer;
    std::vector<long> m_lengths; // parameter-major: [i * maxRows + r]
    std::vector<unsigned short> m_status;
};

// "[SQLSTATE] message; ..." for every diagnostic of an ODBC handle (type as
// SQL_HANDLE_*), or a Japanese note when the driver gave none.
QString odbcDiagnosticText(short type, void* handle);
