#include "store/snort_database.h"

#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

#include "base/cancel_flag.h"
#include "base/log_text_decoder.h"
#include "store/odbc_data_source.h"
#include "store/odbc_session.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>
#include <vector>

namespace {

constexpr SQLULEN kBlockRows = 256;
constexpr SQLLEN kMinWidth = 64;
constexpr SQLLEN kMaxWidth = 65536;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString diagnostics(SQLSMALLINT type, SQLHANDLE handle) { return odbcDiagnosticText(type, handle); }

struct Statement {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    ~Statement()
    {
        if (handle != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, handle);
    }
};

// One bound result column: kBlockRows values of `width` bytes and their lengths.
struct Column {
    SQLLEN width = kMinWidth;
    std::vector<char> data;
    std::vector<SQLLEN> length;

    // The k-th value of the block; empty for NULL. A value longer than its
    // buffer arrives cut at the buffer.
    QByteArrayView field(SQLULEN k) const
    {
        const SQLLEN n = length[k];
        if (n == SQL_NULL_DATA || n == 0)
            return {};
        const SQLLEN kept = (n == SQL_NO_TOTAL || n >= width) ? width - 1 : n;
        return QByteArrayView(data.data() + size_t(k) * size_t(width), kept);
    }
};

// A call that failed after waiting about as long as its timeout allows
// failed because the server did not answer in time.
bool ranOut(const QElapsedTimer& clock, int seconds)
{
    return seconds > 0 && clock.elapsed() >= seconds * 1000 - 500;
}

QByteArray parameterText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return value.toString().toUtf8();
}

} // namespace

struct SnortDatabase::Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
};

SnortTable::SnortTable(int columns, int rows)
    : m_columns(qMax(columns, 0))
    , m_rows(qMax(rows, 0))
    , m_cells(size_t(m_columns) * size_t(m_rows))
{
}

const QVariant& SnortTable::at(int column, int row) const
{
    static const QVariant none;
    if (column < 0 || column >= m_columns || row < 0 || row >= m_rows)
        return none;
    return m_cells[size_t(row) * size_t(m_columns) + size_t(column)];
}

void SnortTable::set(int column, int row, const QVariant& value)
{
    if (column >= 0 && column < m_columns && row >= 0 && row < m_rows)
        m_cells[size_t(row) * size_t(m_columns) + size_t(column)] = value;
}

void SnortRecord::text(int column, QString& out) const
{
    const QByteArrayView field = m_fields[size_t(column)];
    if (field.isEmpty())
        out = QStringLiteral("-");
    else
        m_decoder->decode(field, out);
}

SnortDatabase::SnortDatabase()
    : m_handles(new Handles)
{
}

SnortDatabase::~SnortDatabase()
{
    close_snort_db();
    if (m_handles->dbc != SQL_NULL_HDBC)
        SQLFreeHandle(SQL_HANDLE_DBC, m_handles->dbc);
    if (m_handles->env != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, m_handles->env);
    delete m_handles;
}

bool SnortDatabase::isOpen() const { return m_handles->connected; }

void SnortDatabase::setTimeouts(int connectSeconds, int querySeconds)
{
    m_connectSeconds = qMax(connectSeconds, 1);
    m_querySeconds = qMax(querySeconds, 1);
}

bool SnortDatabase::fail(QString* error, Failure failure, const QString& text)
{
    m_failure = failure;
    setError(error, text);
    return false;
}

QByteArray SnortDatabase::connectionString(const QByteArray& name, bool withPassword) const
{
    // CHARSET=binary: texts come as the server holds them (the reader picks
    // UTF-8 or CP932 per text), and a server without utf8mb4 is no obstacle.
    // PREPONCLIENT: the MariaDB driver fills the bound parameters into the
    // statement itself (quoting them), which saves a round trip to the server
    // and the binary protocol's conversions. CONN_TIMEOUT bounds the connect
    // and the login exchange, READ_/WRITE_TIMEOUT each exchange of a query;
    // other drivers ignore the keys.
    QByteArray connection = "DSN=" + name + ";CHARSET=binary;PREPONCLIENT=1;CONN_TIMEOUT="
        + QByteArray::number(m_connectSeconds) + ";READ_TIMEOUT=" + QByteArray::number(m_querySeconds)
        + ";WRITE_TIMEOUT=" + QByteArray::number(m_querySeconds) + ";";
    // The console's password is not kept in odbc.ini: it comes from the
    // settings at each connect, braced so that no character of it can end
    // the attribute.
    if (withPassword && !m_password.isEmpty()) {
        QByteArray password = m_password.toUtf8();
        password.replace("}", "}}");
        connection += "PWD={" + password + "};";
    }
    return connection;
}

bool SnortDatabase::open_snort_db(const QString& dsn, QString* error)
{
    m_failure = Failure::None;
    if (isOpen() && dsn == m_dsn)
        return true;
    close_snort_db();
    // The name goes into a connection string: SQLValidDSN refuses ";", "=",
    // braces and every other character ODBC reserves, so it can only ever
    // name a data source.
    const QByteArray name = dsn.toUtf8();
    if (dsn.isEmpty() || !SQLValidDSN(name.constData()))
        return fail(
            error, Failure::NoDataSource, QStringLiteral("「%1」はデータソース名として使えません").arg(dsn));
    // Checked before the driver manager is asked: it keeps a "not found" for
    // a while, so a data source or driver entry registered a moment later
    // would still be refused.
    const DataSourceEntry entry = findDataSource(name);
    if (!entry.exists)
        return fail(error, Failure::NoDataSource,
            QStringLiteral("データソース「%1」は ODBC に登録されていません").arg(dsn));
    if (!driverInstalled(entry.driver))
        return fail(error, Failure::NoDriver,
            missingDriverMessage(entry.driver, QCoreApplication::applicationDirPath()));
    Handles& h = *m_handles;
    if (h.env == SQL_NULL_HENV) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env))) {
            h.env = SQL_NULL_HENV;
            return fail(error, Failure::Other, QStringLiteral("ODBC ドライバーマネージャーを使えません"));
        }
        SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    if (h.dbc == SQL_NULL_HDBC && !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc))) {
        h.dbc = SQL_NULL_HDBC;
        return fail(error, Failure::Other, diagnostics(SQL_HANDLE_ENV, h.env));
    }
    SQLSetConnectAttr(
        h.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLLEN(m_connectSeconds)), 0);
    QByteArray connection = connectionString(name, !entry.hasPassword);
    QElapsedTimer clock;
    clock.start();
    const SQLRETURN rc = SQLDriverConnect(h.dbc, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()), SQL_NTS,
        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        const QString reason = diagnostics(SQL_HANDLE_DBC, h.dbc);
        if (ranOut(clock, m_connectSeconds))
            return fail(error, Failure::TimedOut,
                QStringLiteral("SQL サーバーが %1 秒待っても接続に応答しません（%2）")
                    .arg(m_connectSeconds)
                    .arg(reason));
        return fail(error, Failure::Other, reason);
    }
    h.connected = true;
    m_dsn = dsn;
    return true;
}

void SnortDatabase::close_snort_db()
{
    if (m_handles->connected)
        SQLDisconnect(m_handles->dbc);
    m_handles->connected = false;
    m_dsn.clear();
}

bool SnortDatabase::query_rows(const QString& sql, const QVariantList& params, int columns, int maxRows,
    const std::function<bool(const SnortRecord&)>& take, QString* error)
{
    m_failure = Failure::None;
    if (!isOpen())
        return fail(error, Failure::Other, QStringLiteral("接続が開いていません"));
    if (cancelled(m_cancel))
        return fail(error, Failure::Cancelled, QStringLiteral("読み取りを中止しました"));
    Statement stmt;
    QElapsedTimer clock; // restarted before each exchange with the server
    clock.start();
    auto statementFailed = [&] {
        const QString reason = diagnostics(SQL_HANDLE_STMT, stmt.handle);
        if (ranOut(clock, m_querySeconds))
            return fail(error, Failure::TimedOut,
                QStringLiteral("SQL サーバーが %1 秒待っても応答しません（%2）")
                    .arg(m_querySeconds)
                    .arg(reason));
        return fail(error, Failure::Other, reason);
    };
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_handles->dbc, &stmt.handle))) {
        stmt.handle = SQL_NULL_HSTMT;
        return fail(error, Failure::Other, diagnostics(SQL_HANDLE_DBC, m_handles->dbc));
    }
    QByteArray text = sql.toUtf8();
    if (!SQL_SUCCEEDED(SQLPrepare(stmt.handle, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS)))
        return statementFailed();

    // Every parameter as text; the buffers live until the statement ends.
    std::vector<QByteArray> values;
    std::vector<SQLLEN> lengths(size_t(params.size()));
    values.reserve(size_t(params.size()));
    for (qsizetype i = 0; i < params.size(); ++i) {
        values.push_back(parameterText(params[i]));
        QByteArray& value = values.back();
        lengths[size_t(i)] = params[i].isNull() ? SQL_NULL_DATA : SQLLEN(value.size());
        if (!SQL_SUCCEEDED(SQLBindParameter(stmt.handle, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                SQL_VARCHAR, SQLULEN(qMax<qsizetype>(value.size(), 1)), 0, value.data(), SQLLEN(value.size()),
                &lengths[size_t(i)])))
            return statementFailed();
    }
    clock.restart();
    if (!SQL_SUCCEEDED(SQLExecute(stmt.handle)))
        return statementFailed();

    SQLSMALLINT resultColumns = 0;
    SQLNumResultCols(stmt.handle, &resultColumns);
    const int width = qMin(columns, int(resultColumns));
    if (width <= 0)
        return true;

    // Columns bound as text, fetched kBlockRows records at a time.
    std::vector<Column> bound(static_cast<size_t>(width));
    for (int j = 0; j < width; ++j) {
        SQLULEN size = 0;
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLDescribeCol(stmt.handle, SQLUSMALLINT(j + 1), nullptr, 0, nullptr, &type, &size, &digits, &nullable);
        Column& c = bound[size_t(j)];
        c.width = qBound<SQLLEN>(kMinWidth, SQLLEN(size) * 4 + 1, kMaxWidth);
        c.data.resize(size_t(c.width) * kBlockRows);
        c.length.resize(kBlockRows);
        if (!SQL_SUCCEEDED(SQLBindCol(stmt.handle, SQLUSMALLINT(j + 1), SQL_C_CHAR, c.data.data(), c.width,
                c.length.data())))
            return statementFailed();
    }
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt.handle, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(stmt.handle, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlockRows), 0);
    SQLSetStmtAttr(stmt.handle, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);

    LogTextDecoder decoder;
    SnortRecord record;
    record.m_fields.resize(size_t(width));
    record.m_decoder = &decoder;
    int rows = 0;
    while (rows < maxRows) {
        if (cancelled(m_cancel))
            return fail(error, Failure::Cancelled, QStringLiteral("読み取りを中止しました"));
        clock.restart();
        const SQLRETURN rc = SQLFetch(stmt.handle);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            return statementFailed();
        for (SQLULEN k = 0; k < fetched && rows < maxRows; ++k, ++rows) {
            for (int j = 0; j < width; ++j)
                record.m_fields[size_t(j)] = bound[size_t(j)].field(k);
            if (!take(record)) {
                m_failure = Failure::Cancelled;
                return false;
            }
        }
    }
    return true;
}

bool SnortDatabase::query_to_table(const QString& sql, const QVariantList& params, SnortTable& table,
    int columns, int& rowCount, QString* error)
{
    rowCount = 0;
    QString text;
    const int width = qMin(columns, table.columns());
    return query_rows(
        sql, params, width, table.rows() - 1,
        [&](const SnortRecord& record) {
            ++rowCount;
            for (int j = 0; j < record.columns(); ++j) {
                record.text(j, text);
                table.set(j, rowCount, text);
            }
            return true;
        },
        error);
}

QString withoutSecret(const QString& text, const QString& secret)
{
    if (secret.isEmpty())
        return text;
    QString shown = text;
    return shown.replace(secret, QStringLiteral("****"));
}
