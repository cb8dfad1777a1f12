#include "store/snort_database.h"

#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

#include <QByteArray>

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

// The driver's diagnostics for handle, "[SQLSTATE] message" each.
QString diagnostics(SQLSMALLINT type, SQLHANDLE handle)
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
};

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

bool SnortDatabase::open_snort_db(const QString& dsn, QString* error, int loginTimeoutSeconds)
{
    if (isOpen() && dsn == m_dsn)
        return true;
    close_snort_db();
    // The name goes into a connection string: SQLValidDSN refuses ";", "=",
    // braces and every other character ODBC reserves, so it can only ever
    // name a data source.
    const QByteArray name = dsn.toUtf8();
    if (dsn.isEmpty() || !SQLValidDSN(name.constData())) {
        setError(error, QStringLiteral("「%1」はデータソース名として使えません").arg(dsn));
        return false;
    }
    Handles& h = *m_handles;
    if (h.env == SQL_NULL_HENV) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env))) {
            h.env = SQL_NULL_HENV;
            setError(error, QStringLiteral("ODBC ドライバーマネージャーを使えません"));
            return false;
        }
        SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    if (h.dbc == SQL_NULL_HDBC && !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc))) {
        h.dbc = SQL_NULL_HDBC;
        setError(error, diagnostics(SQL_HANDLE_ENV, h.env));
        return false;
    }
    SQLSetConnectAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLLEN(loginTimeoutSeconds)), 0);
    // Texts come back as UTF-8 whatever the server's default character set.
    // PREPONCLIENT: the MariaDB driver fills the bound parameters into the
    // statement itself (quoting them), which saves a round trip to the server
    // and the binary protocol's conversions; other drivers ignore the key.
    QByteArray connection = "DSN=" + name + ";CHARSET=utf8mb4;PREPONCLIENT=1;";
    // The password is not kept in odbc.ini: it comes from the settings at
    // each connect, braced so that no character of it can end the attribute.
    if (!m_password.isEmpty()) {
        QByteArray password = m_password.toUtf8();
        password.replace("}", "}}");
        connection += "PWD={" + password + "};";
    }
    const SQLRETURN rc = SQLDriverConnect(h.dbc, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()), SQL_NTS,
        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        setError(error, diagnostics(SQL_HANDLE_DBC, h.dbc));
        return false;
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

bool SnortDatabase::query_to_table(const QString& sql, const QVariantList& params, SnortTable& table,
    int columns, int& rowCount, QString* error)
{
    rowCount = 0;
    if (!isOpen()) {
        setError(error, QStringLiteral("接続が開いていません"));
        return false;
    }
    Statement stmt;
    auto fail = [&] {
        setError(error, diagnostics(SQL_HANDLE_STMT, stmt.handle));
        return false;
    };
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_handles->dbc, &stmt.handle))) {
        stmt.handle = SQL_NULL_HSTMT;
        setError(error, diagnostics(SQL_HANDLE_DBC, m_handles->dbc));
        return false;
    }
    QByteArray text = sql.toUtf8();
    if (!SQL_SUCCEEDED(SQLPrepare(stmt.handle, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS)))
        return fail();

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
            return fail();
    }
    if (!SQL_SUCCEEDED(SQLExecute(stmt.handle)))
        return fail();

    SQLSMALLINT resultColumns = 0;
    SQLNumResultCols(stmt.handle, &resultColumns);
    const int width = qMin(qMin(columns, int(resultColumns)), table.columns());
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
            return fail();
    }
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt.handle, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(stmt.handle, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlockRows), 0);
    SQLSetStmtAttr(stmt.handle, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);

    const QVariant dash(QStringLiteral("-"));
    while (rowCount + 1 < table.rows()) {
        const SQLRETURN rc = SQLFetch(stmt.handle);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            return fail();
        for (SQLULEN k = 0; k < fetched && rowCount + 1 < table.rows(); ++k) {
            ++rowCount;
            for (int j = 0; j < width; ++j) {
                const Column& c = bound[size_t(j)];
                const SQLLEN length = c.length[k];
                if (length == SQL_NULL_DATA || length == 0) {
                    table.set(j, rowCount, dash);
                    continue;
                }
                // A value longer than its buffer arrives cut at the buffer.
                const SQLLEN kept = (length == SQL_NO_TOTAL || length >= c.width) ? c.width - 1 : length;
                table.set(j, rowCount, QString::fromUtf8(c.data.data() + size_t(k) * size_t(c.width), kept));
            }
        }
    }
    return true;
}

QString withoutSecret(const QString& text, const QString& secret)
{
    if (secret.isEmpty())
        return text;
    QString shown = text;
    return shown.replace(secret, QStringLiteral("****"));
}
