#include "store/odbc_session.h"

#include "base/text_rules.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <type_traits>

static_assert(std::is_same_v<SQLLEN, long>, "OdbcStatement keeps lengths as long");

namespace {

struct StatementHandle {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    ~StatementHandle()
    {
        if (handle != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, handle);
    }
};

// Cuts a UTF-8 text at most at size bytes, never inside a character.
qsizetype utf8Cut(const QByteArray& text, qsizetype size)
{
    if (text.size() <= size)
        return text.size();
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
        --size;
    return size;
}

constexpr SQLLEN kChunk = 4096;

} // namespace

QString odbcDiagnosticText(short type, void* handle)
{
    QString text;
    for (SQLSMALLINT i = 1; i <= 8; ++i) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[SQL_MAX_MESSAGE_LENGTH + 1] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QStringLiteral("[%1] %2")
                    .arg(QString::fromLatin1(reinterpret_cast<const char*>(state)),
                        QString::fromUtf8(reinterpret_cast<const char*>(message)).trimmed());
    }
    return text.isEmpty() ? QStringLiteral("ODBC ドライバーから理由の説明がありません") : text;
}

struct OdbcSession::Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
};

OdbcSession::OdbcSession()
    : m_handles(std::make_unique<Handles>())
{
}

OdbcSession::~OdbcSession()
{
    disconnect();
    if (m_handles->dbc != SQL_NULL_HDBC)
        SQLFreeHandle(SQL_HANDLE_DBC, m_handles->dbc);
    if (m_handles->env != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, m_handles->env);
}

bool OdbcSession::isConnected() const { return m_handles->connected; }

bool OdbcSession::failed(short type, void* handle)
{
    m_error = {};
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, nullptr, 0, &length))) {
        m_error.state = QByteArray(reinterpret_cast<const char*>(state));
        m_error.native = int(native);
    }
    m_error.text = odbcDiagnosticText(type, handle);
    return false;
}

bool OdbcSession::connect(const QByteArray& connection, int loginSeconds)
{
    disconnect();
    Handles& h = *m_handles;
    if (h.env == SQL_NULL_HENV) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env))) {
            h.env = SQL_NULL_HENV;
            m_error = {QByteArray(), 0, QStringLiteral("ODBC ドライバーマネージャーを使えません")};
            return false;
        }
        SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    if (h.dbc == SQL_NULL_HDBC && !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc))) {
        h.dbc = SQL_NULL_HDBC;
        return failed(SQL_HANDLE_ENV, h.env);
    }
    SQLSetConnectAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLLEN(loginSeconds)), 0);
    QByteArray text = connection;
    if (!SQL_SUCCEEDED(SQLDriverConnect(h.dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr,
            0, nullptr, SQL_DRIVER_NOPROMPT)))
        return failed(SQL_HANDLE_DBC, h.dbc);
    h.connected = true;
    return true;
}

void OdbcSession::disconnect()
{
    if (m_handles->connected)
        SQLDisconnect(m_handles->dbc);
    m_handles->connected = false;
}

bool OdbcSession::setAutocommit(bool on)
{
    const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(
            m_handles->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), SQL_IS_UINTEGER)))
        return failed(SQL_HANDLE_DBC, m_handles->dbc);
    return true;
}

bool OdbcSession::commit()
{
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_handles->dbc, SQL_COMMIT)))
        return failed(SQL_HANDLE_DBC, m_handles->dbc);
    return true;
}

void OdbcSession::rollback()
{
    if (m_handles->connected)
        SQLEndTran(SQL_HANDLE_DBC, m_handles->dbc, SQL_ROLLBACK);
}

void* OdbcSession::allocStatement()
{
    SQLHSTMT handle = SQL_NULL_HSTMT;
    if (!m_handles->connected) {
        m_error = {QByteArrayLiteral("08003"), 0, QStringLiteral("接続が開いていません")};
        return nullptr;
    }
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_handles->dbc, &handle))) {
        failed(SQL_HANDLE_DBC, m_handles->dbc);
        return nullptr;
    }
    return handle;
}

namespace {

// Binds values to the statement's "?" in order; the values must outlive it.
bool bindValues(SQLHSTMT stmt, const std::vector<OdbcValue>& values, std::vector<SQLLEN>& lengths)
{
    lengths.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const OdbcValue& v = values[i];
        lengths[i] = v.null ? SQL_NULL_DATA : SQLLEN(v.bytes.size());
        const SQLSMALLINT cType = v.binary ? SQL_C_BINARY : SQL_C_CHAR;
        const SQLSMALLINT sqlType = v.binary ? SQL_VARBINARY : SQL_VARCHAR;
        if (!SQL_SUCCEEDED(SQLBindParameter(stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, cType, sqlType,
                SQLULEN(qMax<qsizetype>(v.bytes.size(), 1)), 0, const_cast<char*>(v.bytes.constData()),
                SQLLEN(v.bytes.size()), &lengths[i])))
            return false;
    }
    return true;
}

} // namespace

bool OdbcSession::execute(const QByteArray& sql, const std::vector<OdbcValue>& values, qint64* affected)
{
    StatementHandle stmt{static_cast<SQLHSTMT>(allocStatement())};
    if (!stmt.handle)
        return false;
    std::vector<SQLLEN> lengths;
    QByteArray text = sql;
    if (!bindValues(stmt.handle, values, lengths))
        return failed(SQL_HANDLE_STMT, stmt.handle);
    const SQLRETURN rc = SQLExecDirect(stmt.handle, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    // A statement that changes nothing answers SQL_NO_DATA: not a failure.
    if (rc == SQL_NO_DATA) {
        if (affected)
            *affected = 0;
        return true;
    }
    if (!SQL_SUCCEEDED(rc))
        return failed(SQL_HANDLE_STMT, stmt.handle);
    if (affected) {
        SQLLEN rows = 0;
        SQLRowCount(stmt.handle, &rows);
        *affected = qMax<SQLLEN>(rows, 0);
    }
    return true;
}

bool OdbcSession::query(const QByteArray& sql, const std::vector<OdbcValue>& values,
    const std::function<bool(const std::vector<QByteArray>&)>& onRow)
{
    StatementHandle stmt{static_cast<SQLHSTMT>(allocStatement())};
    if (!stmt.handle)
        return false;
    std::vector<SQLLEN> lengths;
    QByteArray text = sql;
    if (!bindValues(stmt.handle, values, lengths)
        || !SQL_SUCCEEDED(SQLExecDirect(stmt.handle, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS)))
        return failed(SQL_HANDLE_STMT, stmt.handle);
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt.handle, &columns);
    std::vector<QByteArray> row(std::size_t(qMax<SQLSMALLINT>(columns, 0)));
    char chunk[kChunk];
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt.handle);
        if (rc == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(rc))
            return failed(SQL_HANDLE_STMT, stmt.handle);
        for (SQLSMALLINT c = 0; c < columns; ++c) {
            QByteArray& value = row[std::size_t(c)];
            value = QByteArray();
            // A long value arrives in pieces: each call gives what fits.
            for (;;) {
                SQLLEN length = 0;
                const SQLRETURN got = SQLGetData(stmt.handle, SQLUSMALLINT(c + 1), SQL_C_BINARY, chunk, kChunk, &length);
                if (got == SQL_NO_DATA)
                    break;
                if (!SQL_SUCCEEDED(got))
                    return failed(SQL_HANDLE_STMT, stmt.handle);
                if (length == SQL_NULL_DATA)
                    break;
                if (value.isNull())
                    value = QByteArray("");
                const SQLLEN piece = (length == SQL_NO_TOTAL || length > kChunk) ? kChunk : length;
                value.append(chunk, piece);
                if (got == SQL_SUCCESS)
                    break;
            }
        }
        if (!onRow(row))
            return true;
    }
}

OdbcStatement::OdbcStatement(
    OdbcSession& session, const QByteArray& sql, const std::vector<Parameter>& parameters, int maxRows)
    : m_session(session)
    , m_maxRows(qMax(maxRows, 1))
    , m_parameters(parameters)
{
    m_handle = session.allocStatement();
    if (!m_handle)
        return;
    std::size_t total = 0;
    m_offsets.reserve(parameters.size());
    for (Parameter& p : m_parameters) {
        p.capacity = p.kind == Parameter::Kind::Integer ? int(sizeof(qint64)) : qMax(p.capacity, 1);
        m_offsets.push_back(total);
        total += std::size_t(p.capacity) * std::size_t(m_maxRows);
    }
    m_buffer.resize(total);
    m_lengths.assign(parameters.size() * std::size_t(m_maxRows), SQL_NULL_DATA);
    m_status.resize(std::size_t(m_maxRows));
    // Column-wise arrays of values: the driver sends the whole set at once.
    SQLSetStmtAttr(m_handle, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(m_handle, SQL_ATTR_PARAM_STATUS_PTR, m_status.data(), 0);
    QByteArray text = sql;
    if (!SQL_SUCCEEDED(SQLPrepare(m_handle, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS))) {
        session.failed(SQL_HANDLE_STMT, m_handle);
        return;
    }
    for (std::size_t i = 0; i < m_parameters.size(); ++i) {
        const Parameter& p = m_parameters[i];
        using Kind = Parameter::Kind;
        const SQLSMALLINT cType = p.kind == Kind::Binary ? SQL_C_BINARY : p.kind == Kind::Integer ? SQL_C_SBIGINT : SQL_C_CHAR;
        const SQLSMALLINT sqlType = p.kind == Kind::Binary ? SQL_VARBINARY : p.kind == Kind::Integer ? SQL_BIGINT : SQL_VARCHAR;
        if (!SQL_SUCCEEDED(SQLBindParameter(m_handle, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, cType, sqlType,
                SQLULEN(p.capacity), 0, m_buffer.data() + m_offsets[i], SQLLEN(p.capacity),
                &m_lengths[i * std::size_t(m_maxRows)]))) {
            session.failed(SQL_HANDLE_STMT, m_handle);
            return;
        }
    }
    m_ok = true;
}

OdbcStatement::~OdbcStatement()
{
    if (m_handle)
        SQLFreeHandle(SQL_HANDLE_STMT, m_handle);
}

void OdbcStatement::set(int r, int i, const QByteArray& value)
{
    const Parameter& p = m_parameters[std::size_t(i)];
    const qsizetype size = p.kind == Parameter::Kind::Text ? utf8Cut(value, p.capacity)
                                                            : qMin<qsizetype>(value.size(), p.capacity);
    std::memcpy(m_buffer.data() + m_offsets[std::size_t(i)] + std::size_t(r) * std::size_t(p.capacity),
        value.constData(), std::size_t(size));
    m_lengths[std::size_t(i) * std::size_t(m_maxRows) + std::size_t(r)] = SQLLEN(size);
}

void OdbcStatement::setText(int r, int i, QStringView value)
{
    const Parameter& p = m_parameters[std::size_t(i)];
    // A UTF-16 unit makes at most three bytes (a pair four): a text that
    // surely fits is encoded in place, any other cut as set() cuts it.
    if (value.size() * 3 > p.capacity) {
        set(r, i, value.toUtf8());
        return;
    }
    char* out = m_buffer.data() + m_offsets[std::size_t(i)] + std::size_t(r) * std::size_t(p.capacity);
    m_lengths[std::size_t(i) * std::size_t(m_maxRows) + std::size_t(r)] = SQLLEN(text_rules::utf8Into(out, value) - out);
}

void OdbcStatement::setInteger(int r, int i, qint64 value)
{
    std::memcpy(m_buffer.data() + m_offsets[std::size_t(i)] + std::size_t(r) * sizeof value, &value, sizeof value);
    m_lengths[std::size_t(i) * std::size_t(m_maxRows) + std::size_t(r)] = SQLLEN(sizeof value);
}

void OdbcStatement::setNull(int r, int i)
{
    m_lengths[std::size_t(i) * std::size_t(m_maxRows) + std::size_t(r)] = SQL_NULL_DATA;
}

bool OdbcStatement::execute(int rows, qint64* affected)
{
    if (!m_ok)
        return false;
    SQLSetStmtAttr(m_handle, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(qBound(1, rows, m_maxRows))), 0);
    const SQLRETURN rc = SQLExecute(m_handle);
    if (rc == SQL_NO_DATA) {
        if (affected)
            *affected = 0;
        return true;
    }
    if (!SQL_SUCCEEDED(rc)) {
        m_session.failed(SQL_HANDLE_STMT, m_handle);
        return false;
    }
    if (affected) {
        SQLLEN changed = 0;
        SQLRowCount(m_handle, &changed);
        *affected = qMax<SQLLEN>(changed, 0);
    }
    // The statement is run again with new values: its result is closed.
    SQLFreeStmt(m_handle, SQL_CLOSE);
    return true;
}
