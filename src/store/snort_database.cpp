#include "store/snort_database.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <odbcinst.h>

namespace {

QString connectionName()
{
    static QAtomicInteger<quint64> next = 0;
    return QStringLiteral("orvanta-snort-%1").arg(next.fetchAndAddRelaxed(1));
}

QString errorText(const QSqlError& error)
{
    const QString driver = error.driverText().trimmed();
    const QString database = error.databaseText().trimmed();
    if (database.isEmpty() || driver == database)
        return driver;
    if (driver.isEmpty())
        return database;
    return driver + QStringLiteral(": ") + database;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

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
    : m_connectionName(connectionName())
{
}

SnortDatabase::~SnortDatabase()
{
    close_snort_db();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

bool SnortDatabase::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) && QSqlDatabase::database(m_connectionName, false).isOpen();
}

bool SnortDatabase::open_snort_db(const QString& dsn, QString* error, int loginTimeoutSeconds)
{
    if (isOpen() && dsn == m_dsn)
        return true;
    close_snort_db();
    // Qt's ODBC driver reads a name holding "=" or ";" as a whole connection
    // string; SQLValidDSN refuses those and every other character ODBC
    // reserves, so the name can only ever name a data source.
    if (dsn.isEmpty() || !SQLValidDSN(dsn.toUtf8().constData())) {
        setError(error, QStringLiteral("\"%1\" is not a valid data source name").arg(dsn));
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC"))) {
        setError(error, QStringLiteral("Qt's ODBC driver (QODBC) is not installed"));
        return false;
    }
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
        ? QSqlDatabase::database(m_connectionName, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_connectionName);
    // The bare name: the driver puts "DSN=" in front itself.
    db.setDatabaseName(dsn);
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(loginTimeoutSeconds));
    if (!db.open()) {
        setError(error, errorText(db.lastError()));
        return false;
    }
    m_dsn = dsn;
    return true;
}

void SnortDatabase::close_snort_db()
{
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::database(m_connectionName, false).close();
    m_dsn.clear();
}

bool SnortDatabase::query_to_table(const QString& sql, const QVariantList& params, SnortTable& table,
    int columns, int& rowCount, QString* error)
{
    rowCount = 0;
    if (!isOpen()) {
        setError(error, QStringLiteral("the connection is not open"));
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        setError(error, errorText(query.lastError()));
        return false;
    }
    for (const QVariant& value : params)
        query.addBindValue(value);
    if (!query.exec()) {
        setError(error, errorText(query.lastError()));
        return false;
    }
    const QString dash = QStringLiteral("-");
    const int width = qMin(columns, table.columns());
    while (rowCount + 1 < table.rows() && query.next()) {
        ++rowCount;
        for (int j = 0; j < width; ++j) {
            QVariant value = query.value(j);
            const bool empty = value.isNull()
                || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
            table.set(j, rowCount, empty ? QVariant(dash) : std::move(value));
        }
    }
    if (query.lastError().isValid()) {
        setError(error, errorText(query.lastError()));
        return false;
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
