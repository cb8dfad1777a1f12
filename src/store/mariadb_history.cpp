#include "store/mariadb_history.h"

#include "store/odbc_data_source.h"
#include "store/odbc_session.h"
#include "store/snort_database.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

#include <array>
#include <charconv>
#include <thread>

namespace {

// The columns of history_alert that an append fills, in the statement's
// order, with their widths in characters (0: a number or the key).
struct ColumnSpec {
    const char* name;
    int chars;
};
constexpr ColumnSpec kColumns[] = {
    {"identity", 0},
    {"source_kind", 0},
    {"source_name", 1024},
    {"instant_us", 0},
    {"ordinal", 0},
    {"stamp", 64},
    {"sensor", 255},
    {"sip", 64},
    {"sport", 0},
    {"dip", 64},
    {"dport", 0},
    {"protocol", 16},
    {"event", 1024},
    {"rule", 64},
    {"priority", 0},
    {"classification", 255},
    {"city", 255},
    {"country", 255},
    {"latitude", 32},
    {"longitude", 32},
    {"wtime", 64},
    {"read_id", 0},
};
constexpr int kColumnCount = int(std::size(kColumns));
constexpr int kIdentityBytes = 20;
constexpr int kReadIdBytes = 16;
// A prepared statement takes at most 65,535 parameters.
constexpr int kMaxRowsPerStatement = 65535 / 22;
const QByteArray kNoRead(kReadIdBytes, '\0');

const char kCreateTable[] = "CREATE TABLE IF NOT EXISTS history_alert ("
                            "id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,"
                            "identity BINARY(20) NOT NULL,"
                            "source_kind TINYINT NOT NULL,"
                            "source_name VARCHAR(1024) NOT NULL,"
                            "instant_us BIGINT NOT NULL,"
                            "ordinal BIGINT NOT NULL,"
                            "stamp VARCHAR(64) NOT NULL,"
                            "sensor VARCHAR(255) NOT NULL,"
                            "sip VARCHAR(64) NOT NULL,"
                            "sport INT NOT NULL,"
                            "dip VARCHAR(64) NOT NULL,"
                            "dport INT NOT NULL,"
                            "protocol VARCHAR(16) NOT NULL,"
                            "event VARCHAR(1024) NOT NULL,"
                            "rule VARCHAR(64) NOT NULL,"
                            "priority INT NOT NULL,"
                            "classification VARCHAR(255) NOT NULL,"
                            "city VARCHAR(255) NOT NULL,"
                            "country VARCHAR(255) NOT NULL,"
                            "latitude VARCHAR(32) NOT NULL,"
                            "longitude VARCHAR(32) NOT NULL,"
                            "wtime VARCHAR(64) NOT NULL,"
                            // The read that added the row (zeros: none), for taking a failed read back.
                            "read_id BINARY(16) NOT NULL DEFAULT '',"
                            "UNIQUE KEY identity (identity),"
                            "KEY instant (instant_us),"
                            "KEY sensor_instant (sensor, instant_us)"
                            ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin";

// The texts of the newest rows, their average bytes; and what a row takes
// beside them (numbers, the identity, the read's tag, the three index
// entries and InnoDB's own headers), for the size limit.
const char kNewestRowBytesSql[]
    = "SELECT AVG(LENGTH(source_name) + LENGTH(stamp) + LENGTH(sensor) + LENGTH(sip) + LENGTH(dip) + "
      "LENGTH(protocol) + LENGTH(event) + LENGTH(rule) + LENGTH(classification) + LENGTH(city) + "
      "LENGTH(country) + LENGTH(latitude) + LENGTH(longitude) + LENGTH(wtime)) "
      "FROM (SELECT * FROM history_alert ORDER BY id DESC LIMIT 1000) AS newest";
constexpr double kRowOverheadBytes = 200;

const char kSelectColumns[] = "source_kind, source_name, instant_us, ordinal, stamp, sensor, sip, sport, dip, "
                              "dport, protocol, event, rule, priority, classification, city, country, latitude, "
                              "longitude, wtime";

// A statement of `rows` rows of values: the server takes them in one
// exchange and one statement.
QByteArray insertSql(int rows)
{
    QByteArray sql = "INSERT IGNORE INTO history_alert (";
    QByteArray row = "(";
    for (int c = 0; c < kColumnCount; ++c) {
        sql += (c ? ", " : "") + QByteArray(kColumns[c].name);
        row += c ? ",?" : "?";
    }
    sql += ") VALUES ";
    row += ")";
    for (int r = 0; r < rows; ++r)
        sql += (r ? "," : "") + row;
    return sql;
}

// What row parameter `column` keeps of value: its first characters, as
// many as the column holds. Rows are stored so, and compared so.
QStringView kept(const QString& value, int column) { return QStringView(value).left(kColumns[column].chars); }

QByteArray braced(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace("}", "}}");
    return "{" + bytes + "}";
}

AlertOrigin::Kind kindOf(const QByteArray& number)
{
    switch (number.toInt()) {
    case int(AlertOrigin::Kind::Sql):
        return AlertOrigin::Kind::Sql;
    case int(AlertOrigin::Kind::Realtime):
        return AlertOrigin::Kind::Realtime;
    default:
        return AlertOrigin::Kind::Log;
    }
}

// The period and sensor of a filter as a WHERE clause and its values.
QByteArray whereOf(const HistoryFilter& filter, std::vector<OdbcValue>* values)
{
    QByteArray where = " WHERE instant_us >= ? AND instant_us < ?";
    values->push_back(OdbcValue::number(filter.fromUs));
    values->push_back(OdbcValue::number(filter.toUs));
    if (!filter.sensor.isEmpty()) {
        where += " AND sensor = ?";
        values->push_back(OdbcValue::text(filter.sensor));
    }
    return where;
}

// "(?,?,...)" for the identities of rows, their keys added to values.
QByteArray identitiesIn(std::span<const HistoryAlert> rows, std::vector<OdbcValue>* values)
{
    QByteArray marks = "(";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        marks += i ? ",?" : "?";
        values->push_back({MariaDbHistory::identityKey(rows[i]), true, false});
    }
    return marks + ")";
}

HistoryAlert alertOf(const std::vector<QByteArray>& row)
{
    HistoryAlert a;
    auto str = [&](int i) { return QString::fromUtf8(row[std::size_t(i)]); };
    a.sourceKind = kindOf(row[0]);
    a.sourceName = str(1);
    a.instantUs = row[2].toLongLong();
    a.ordinal = row[3].toLongLong();
    a.stamp = str(4);
    a.sensor = str(5);
    a.sip = str(6);
    a.sport = row[7].toInt();
    a.dip = str(8);
    a.dport = row[9].toInt();
    a.protocol = str(10);
    a.event = str(11);
    a.rule = str(12);
    a.priority = row[13].toInt();
    a.classification = str(14);
    a.city = str(15);
    a.country = str(16);
    a.latitude = str(17);
    a.longitude = str(18);
    a.wtime = str(19);
    return a;
}

// A column's parameter buffer: UTF-8 texts take up to four bytes a character.
OdbcStatement::Parameter parameterOf(const ColumnSpec& c)
{
    using Kind = OdbcStatement::Parameter::Kind;
    if (c.name == std::string_view("identity"))
        return {kIdentityBytes, Kind::Binary};
    if (c.name == std::string_view("read_id"))
        return {kReadIdBytes, Kind::Binary};
    if (c.chars == 0)
        return {0, Kind::Integer};
    return {c.chars * 4, Kind::Text};
}

// The parameters of a statement of `rows` rows.
std::vector<OdbcStatement::Parameter> parameters(int rows)
{
    std::vector<OdbcStatement::Parameter> all;
    all.reserve(std::size_t(rows) * kColumnCount);
    for (int r = 0; r < rows; ++r)
        for (const ColumnSpec& c : kColumns)
            all.push_back(parameterOf(c));
    return all;
}

// The UTF-8 of the texts in an alert's identity, made once for its key and its columns.
struct IdentityTexts {
    explicit IdentityTexts(const HistoryAlert& a)
        : sourceName(a.sourceName.toUtf8())
        , event(a.event.toUtf8())
        , sip(a.sip.toUtf8())
        , dip(a.dip.toUtf8())
    {
    }
    QByteArray sourceName, event, sip, dip;
};

// Appends "length:bytes".
void appendField(QByteArray& out, QByteArrayView bytes)
{
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, bytes.size()).ptr;
    out.append(digits, end - digits).append(':').append(bytes);
}

void appendNumberField(QByteArray& out, qint64 value)
{
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    appendField(out, QByteArrayView(digits, end - digits));
}

// SHA-1 of each identity field in decimal or UTF-8, its length first, so no
// two different alerts give the same bytes.
QByteArray identityOf(const HistoryAlert& a, const IdentityTexts& texts)
{
    QByteArray bytes;
    bytes.reserve(texts.sourceName.size() + texts.event.size() + texts.sip.size() + texts.dip.size() + 9 * 24);
    appendNumberField(bytes, int(a.sourceKind));
    appendField(bytes, texts.sourceName);
    appendNumberField(bytes, a.instantUs);
    appendField(bytes, texts.event);
    appendField(bytes, texts.sip);
    appendNumberField(bytes, a.sport);
    appendField(bytes, texts.dip);
    appendNumberField(bytes, a.dport);
    appendNumberField(bytes, a.ordinal);
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// Fills the parameters of the statement's row r, in the order of kColumns.
void fillRow(OdbcStatement& s, int r, const HistoryAlert& a, const QByteArray& readId)
{
    const int p = r * kColumnCount;
    const IdentityTexts texts(a);
    auto put = [&](int c, const QString& value) { s.setText(0, p + c, kept(value, c)); };
    // An identity text already in UTF-8: as it is when it fits its column.
    auto putEncoded = [&](int c, const QString& value, const QByteArray& utf8) {
        if (kept(value, c).size() == value.size())
            s.set(0, p + c, utf8);
        else
            put(c, value);
    };
    auto number = [&](int c, qint64 value) { s.setInteger(0, p + c, value); };
    s.set(0, p, identityOf(a, texts));
    number(1, int(a.sourceKind));
    putEncoded(2, a.sourceName, texts.sourceName);
    number(3, a.instantUs);
    number(4, a.ordinal);
    put(5, a.stamp);
    put(6, a.sensor);
    putEncoded(7, a.sip, texts.sip);
    number(8, a.sport);
    putEncoded(9, a.dip, texts.dip);
    number(10, a.dport);
    put(11, a.protocol);
    putEncoded(12, a.event, texts.event);
    put(13, a.rule);
    number(14, a.priority);
    put(15, a.classification);
    put(16, a.city);
    put(17, a.country);
    put(18, a.latitude);
    put(19, a.longitude);
    put(20, a.wtime);
    s.set(0, p + 21, readId);
}

bool validDatabaseName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_$]{1,64}$"));
    return pattern.match(name).hasMatch();
}

} // namespace

bool splitServer(const QString& entry, int defaultPort, QString* host, int* port)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([^:\[\]\s]+))(?::(\d{1,5}))?$)"));
    const QRegularExpressionMatch m = pattern.match(entry.trimmed());
    if (!m.hasMatch())
        return false;
    *host = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    *port = defaultPort;
    if (m.hasCaptured(3) && !m.captured(3).isEmpty()) {
        const int p = m.captured(3).toInt();
        if (p < 1 || p > 65535)
            return false;
        *port = p;
    }
    return true;
}

MariaDbHistory::MariaDbHistory(MariaDbHistorySettings settings)
    : m_settings(std::move(settings))
    , m_session(std::make_unique<OdbcSession>())
{
    if (m_settings.driver.isEmpty())
        m_settings.driver = snortDriverName();
}

MariaDbHistory::~MariaDbHistory() = default;

QByteArray MariaDbHistory::identityKey(const HistoryAlert& a) { return identityOf(a, IdentityTexts(a)); }

QString MariaDbHistory::server() const
{
    if (!m_session->isConnected() || m_current < 0)
        return QString();
    return m_settings.servers.value(m_current);
}

QString MariaDbHistory::describe() const
{
    const QString where = server().isEmpty() ? m_settings.servers.join(QLatin1Char(',')) : server();
    return QStringLiteral("MariaDB %1/%2").arg(where, m_settings.database);
}

void MariaDbHistory::disconnect()
{
    // A statement ends before its connection.
    m_inserts = {};
    m_session->disconnect();
}

bool MariaDbHistory::connectTo(int index, QString* reason)
{
    QString host;
    int port = 0;
    if (!splitServer(m_settings.servers[index], m_settings.port, &host, &port)) {
        *reason = QStringLiteral("サーバー「%1」の書き方が正しくありません").arg(m_settings.servers[index]);
        return false;
    }
    // utf8mb4 both ways; the timeouts bound the connect and every exchange.
    const QByteArray connection = "DRIVER=" + braced(QString::fromUtf8(m_settings.driver)) + ";SERVER="
        + braced(host) + ";PORT=" + QByteArray::number(port) + ";UID=" + braced(m_settings.user)
        + ";PWD=" + braced(m_settings.password) + ";CHARSET=utf8mb4;CONN_TIMEOUT="
        + QByteArray::number(m_settings.connectSeconds) + ";READ_TIMEOUT="
        + QByteArray::number(m_settings.querySeconds) + ";WRITE_TIMEOUT="
        + QByteArray::number(m_settings.querySeconds) + ";";
    m_inserts = {};
    if (!m_session->connect(connection, m_settings.connectSeconds)) {
        *reason = m_session->lastError().text;
        return false;
    }
    m_current = index;
    m_schemaReady = false;
    if (!createSchema()) {
        *reason = m_session->lastError().text;
        disconnect();
        return false;
    }
    return true;
}

bool MariaDbHistory::createSchema()
{
    const QByteArray db = m_settings.database.toUtf8();
    // Creating the database needs a right the user may lack while it exists.
    m_session->execute("CREATE DATABASE IF NOT EXISTS `" + db + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_bin", {});
    if (!m_session->execute("USE `" + db + "`", {}) || !m_session->execute(kCreateTable, {}))
        return false;
    // On a Galera node, a read waits until the node has applied what the
    // cluster committed before it, so a count after another console's write
    // sees it; elsewhere the variable is unknown and nothing changes.
    m_session->execute("SET SESSION wsrep_sync_wait = 1", {});
    m_schemaReady = true;
    return true;
}

bool MariaDbHistory::connectAny(QString* error)
{
    if (m_session->isConnected() && m_schemaReady)
        return true;
    const int n = int(m_settings.servers.size());
    if (n == 0) {
        *error = QStringLiteral("MariaDB の履歴: サーバーが設定されていません");
        return false;
    }
    if (!validDatabaseName(m_settings.database)) {
        *error = QStringLiteral("MariaDB の履歴: データベース名「%1」は使えません（英数字と _ $ のみ）")
                     .arg(m_settings.database);
        return false;
    }
    QStringList reasons;
    const int first = m_current < 0 ? 0 : m_current;
    for (int k = 0; k < n; ++k) {
        const int index = (first + k) % n;
        QString reason;
        if (connectTo(index, &reason))
            return true;
        reasons << QStringLiteral("%1: %2").arg(m_settings.servers[index], withoutSecret(reason, m_settings.password));
    }
    m_current = -1;
    *error = QStringLiteral("MariaDB の履歴（データベース %1）: どのサーバーにも接続できません（%2）")
                 .arg(m_settings.database, reasons.join(QStringLiteral("; ")));
    return false;
}

bool MariaDbHistory::open(QString* error)
{
    QString ignored;
    return connectAny(error ? error : &ignored);
}

MariaDbHistory::Outcome MariaDbHistory::classify() const
{
    const OdbcError& e = m_session->lastError();
    switch (e.native) {
    case 1213: // deadlock, and a transaction Galera's certification refused
    case 1205: // lock wait ran out
    case 1180: // the commit itself failed (a conflict found at commit)
        return Outcome::Conflict;
    case 1047: // WSREP has not yet prepared node for application use
    case 1053: // server shutdown in progress
    case 1927: // connection was killed
    case 2002:
    case 2003:
    case 2006: // server has gone away
    case 2013: // lost connection during query
    case 2055:
    case 5013: // the client library could not read from the connection
    case 5014: // nor write to it (a connection the server closed: "Broken pipe")
        return Outcome::ServerLost;
    default:
        break;
    }
    if (e.state == "40001")
        return Outcome::Conflict;
    if (e.state.startsWith("08"))
        return Outcome::ServerLost;
    return Outcome::Failed;
}

bool MariaDbHistory::run(const QString& what, bool transactional, const std::function<bool()>& body, QString* error)
{
    QString ignored;
    QString& message = error ? *error : ignored;
    int conflicts = 0;
    int losses = 0;
    const int maxLosses = 2 * int(qMax<qsizetype>(m_settings.servers.size(), 1));
    for (;;) {
        if (!connectAny(&message))
            return false;
        bool ok = !transactional || m_session->setAutocommit(false);
        ok = ok && body();
        if (ok && transactional && m_statementsDone)
            m_statementsDone();
        ok = ok && (!transactional || m_session->commit());
        if (ok) {
            if (transactional)
                m_session->setAutocommit(true);
            return true;
        }
        const Outcome outcome = classify();
        const QString reason = withoutSecret(m_session->lastError().text, m_settings.password);
        const QString at = server();
        // A transaction the server aborted (a conflict, a Galera node's
        // brute-force abort) may take the prepared statements with it.
        m_inserts = {};
        m_session->rollback();
        if (outcome == Outcome::ServerLost && ++losses <= maxLosses) {
            // The next server takes over; the whole operation runs again.
            disconnect();
            m_current = (m_current + 1) % int(m_settings.servers.size());
            ++m_retries;
            continue;
        }
        if (outcome == Outcome::Conflict && conflicts < m_settings.conflictRetries) {
            const int wait = m_settings.backoffMs * (1 << qMin(conflicts, 10));
            std::this_thread::sleep_for(
                std::chrono::milliseconds(wait + int(QRandomGenerator::global()->bounded(wait + 1))));
            ++conflicts;
            ++m_retries;
            continue;
        }
        if (transactional)
            m_session->setAutocommit(true);
        if (outcome == Outcome::Conflict)
            message = QStringLiteral("MariaDB の履歴（サーバー %1、データベース %2）: %3が競合のため %4 回やり直しても"
                                     "成功しませんでした（%5）")
                          .arg(at, m_settings.database, what)
                          .arg(conflicts + 1)
                          .arg(reason);
        else
            message = QStringLiteral("MariaDB の履歴（サーバー %1、データベース %2）: %3に失敗しました（%4）")
                          .arg(at.isEmpty() ? m_settings.servers.join(QLatin1Char(',')) : at, m_settings.database,
                              what, reason);
        return false;
    }
}

bool MariaDbHistory::appendOnce(std::span<const HistoryAlert> batch, HistoryAppendCounts* counts, bool retried)
{
    // Rows go as many-row INSERTs rather than as arrays of parameter sets:
    // a Galera node certifies the unique key of every row of a statement,
    // which it does not for every set of an array sent in one bulk exchange.
    // Two statements of the full size take turns: the next one's rows are
    // filled on the filler's thread while the server runs this one (filling
    // touches the statement's own buffers only, never the connection).
    *counts = {};
    if (batch.empty())
        return true;
    const std::size_t most = std::size_t(qBound(1, m_settings.rowsPerStatement, kMaxRowsPerStatement));
    const QByteArray readId = m_readId.isEmpty() ? kNoRead : m_readId;
    // The rows one statement sends, from `at` on.
    auto rowsFrom = [&](std::size_t at) { return batch.subspan(at, qMin(batch.size() - at, most)); };
    // The statement for the rows from `at` on, prepared on this thread (once
    // a connection for the full size; again for another size of the rest).
    auto statementAt = [&](std::size_t at) -> OdbcStatement* {
        const int rows = int(rowsFrom(at).size());
        std::unique_ptr<OdbcStatement>& statement
            = std::size_t(rows) == most ? m_inserts.full[at / most % 2] : m_inserts.rest;
        if (statement && statement->parameterCount() != rows * kColumnCount)
            statement.reset();
        if (!statement)
            statement = std::make_unique<OdbcStatement>(*m_session, insertSql(rows), parameters(rows), 1);
        if (statement->ok())
            return statement.get();
        statement.reset();
        return nullptr;
    };
    auto fill = [readId](OdbcStatement* statement, std::span<const HistoryAlert> rows) {
        for (std::size_t r = 0; r < rows.size(); ++r)
            fillRow(*statement, int(r), rows[r], readId);
    };
    OdbcStatement* statement = statementAt(0);
    if (!statement)
        return false;
    fill(statement, rowsFrom(0));
    for (std::size_t at = 0; at < batch.size(); at += most) {
        OdbcStatement* next = nullptr;
        if (at + most < batch.size()) {
            if (!(next = statementAt(at + most)))
                return false;
            m_filler.start([&fill, next, rows = rowsFrom(at + most)] { fill(next, rows); });
        }
        qint64 added = 0;
        const bool ran = statement->execute(1, &added);
        m_filler.wait();
        if (!ran)
            return false;
        const std::span<const HistoryAlert> these = rowsFrom(at);
        // A read never sends one identity twice: rows of its own met on a
        // retry are those an earlier try committed, and are new to the history.
        qint64 own = 0;
        const qint64 sent = qint64(these.size());
        if (sent > added && retried && !m_readId.isEmpty() && !countOwn(these, &own))
            return false;
        counts->added += added + own;
        counts->alreadyKept += sent - added - own;
        if (sent > added && !claimKept(these))
            return false;
        statement = next;
    }
    return true;
}

bool MariaDbHistory::claimKept(std::span<const HistoryAlert> rows)
{
    // Rows met already kept may belong to another console's read that is
    // still open: they leave that read (in this transaction), so its being
    // taken back cannot remove alerts this append counts as kept. Rows of
    // this console's own read stay its own.
    const OdbcValue none {kNoRead, true, false};
    const OdbcValue own {m_readId.isEmpty() ? kNoRead : m_readId, true, false};
    std::vector<OdbcValue> values {none, none, own};
    const QByteArray sql = "UPDATE history_alert SET read_id = ? WHERE read_id <> ? AND read_id <> ? AND identity IN "
        + identitiesIn(rows, &values);
    return m_session->execute(sql, values);
}

bool MariaDbHistory::countOwn(std::span<const HistoryAlert> rows, qint64* own)
{
    std::vector<OdbcValue> values {{m_readId, true, false}};
    const QByteArray sql
        = "SELECT COUNT(*) FROM history_alert WHERE read_id = ? AND identity IN " + identitiesIn(rows, &values);
    return m_session->query(sql, values, [own](const std::vector<QByteArray>& row) {
        *own = row[0].toLongLong();
        return false;
    });
}

bool MariaDbHistory::append(std::span<const HistoryAlert> batch, HistoryAppendCounts* counts, QString* error)
{
    if (batch.empty())
        return true;
    for (const HistoryAlert& a : batch) {
        m_readFromUs = qMin(m_readFromUs, a.instantUs);
        m_readToUs = qMax(m_readToUs, a.instantUs);
    }
    // The batch's counts join what the caller has counted so far (a read
    // sends many batches); a retried batch counts once.
    HistoryAppendCounts batchCounts;
    if (!run(QStringLiteral("%1 件の追加").arg(batch.size()), true,
            [&, retriesBefore = m_retries] { return appendOnce(batch, &batchCounts, m_retries != retriesBefore); },
            error))
        return false;
    if (counts) {
        counts->added += batchCounts.added;
        counts->alreadyKept += batchCounts.alreadyKept;
    }
    return true;
}

bool MariaDbHistory::begin(QString* error)
{
    if (!m_readId.isEmpty()) {
        if (error)
            *error = QStringLiteral("MariaDB の履歴: 前の読み取りが終わっていません");
        return false;
    }
    QString ignored;
    if (!connectAny(error ? error : &ignored) || !takeBackEarlierReads(error))
        return false;
    m_readId = QUuid::createUuid().toRfc4122();
    m_readFromUs = std::numeric_limits<qint64>::max();
    m_readToUs = std::numeric_limits<qint64>::min();
    return true;
}

bool MariaDbHistory::commit(QString*)
{
    // Every batch is committed already.
    m_readId.clear();
    return true;
}

void MariaDbHistory::rollback()
{
    if (m_readId.isEmpty())
        return;
    const TakeBack read {m_readId, m_readFromUs, m_readToUs};
    m_readId.clear();
    if (read.fromUs > read.toUs)
        return;
    // No server to take it back on: kept, and taken back before the next read.
    if (!takeBack(read))
        m_takeBacks.push_back(read);
}

bool MariaDbHistory::takeBack(const TakeBack& read)
{
    OdbcValue id {read.readId, true, false};
    const std::vector<OdbcValue> values = {
        OdbcValue::number(read.fromUs), OdbcValue::number(read.toUs), id, OdbcValue::number(10000)};
    qint64 removed = 0;
    do {
        if (!run(QStringLiteral("取り消した読み取りの削除"), false, [&] {
                return m_session->execute("DELETE FROM history_alert WHERE instant_us BETWEEN ? AND ? AND read_id = ? "
                                          "LIMIT ?",
                    values, &removed);
            }, nullptr))
            return false;
    } while (removed == 10000);
    return true;
}

bool MariaDbHistory::takeBackEarlierReads(QString* error)
{
    while (!m_takeBacks.empty()) {
        if (!takeBack(m_takeBacks.front())) {
            if (error)
                *error = QStringLiteral("MariaDB の履歴（データベース %1）: 取り消した読み取りの警告を削除できません")
                             .arg(m_settings.database);
            return false;
        }
        m_takeBacks.erase(m_takeBacks.begin());
    }
    return true;
}

bool MariaDbHistory::identicalCount(const HistoryAlert& a, qint64* count, QString* error)
{
    *count = 0;
    // Texts as their columns keep them: a longer event was stored cut.
    const auto stored = [](const QString& value, int column) {
        return OdbcValue {kept(value, column).toUtf8(), false, false};
    };
    const std::vector<OdbcValue> values = {OdbcValue::number(a.instantUs), OdbcValue::number(int(a.sourceKind)),
        stored(a.sourceName, 2), stored(a.event, 12), stored(a.sip, 7), OdbcValue::number(a.sport),
        stored(a.dip, 9), OdbcValue::number(a.dport)};
    return run(QStringLiteral("同じ警告の数の読み取り"), false, [&] {
        return m_session->query("SELECT COUNT(*) FROM history_alert WHERE instant_us = ? AND source_kind = ? AND "
                                "source_name = ? AND event = ? AND sip = ? AND sport = ? AND dip = ? AND dport = ?",
            values, [&](const std::vector<QByteArray>& row) {
                *count = row[0].toLongLong();
                return false;
            });
    }, error);
}

bool MariaDbHistory::count(const HistoryFilter& filter, qint64* count, QString* error)
{
    *count = 0;
    std::vector<OdbcValue> values;
    const QByteArray sql = "SELECT COUNT(*) FROM history_alert" + whereOf(filter, &values);
    return run(QStringLiteral("件数の読み取り"), false, [&] {
        return m_session->query(sql, values, [&](const std::vector<QByteArray>& row) {
            *count = row[0].toLongLong();
            return false;
        });
    }, error);
}

bool MariaDbHistory::buckets(
    const HistoryFilter& filter, qint64 bucketUs, bool perSensor, std::vector<Bucket>* out, QString* error)
{
    out->clear();
    if (bucketUs <= 0) {
        if (error)
            *error = QStringLiteral("MariaDB の履歴: 区切りの長さが正しくありません");
        return false;
    }
    std::vector<OdbcValue> values = {OdbcValue::number(bucketUs)};
    const QByteArray where = whereOf(filter, &values);
    const QByteArray sensor = perSensor ? ", sensor" : "";
    // One list per sensor, each in time order.
    const QByteArray sql = "SELECT FLOOR(instant_us / ?) AS b" + sensor + ", COUNT(*) FROM history_alert" + where
        + " GROUP BY b" + sensor + (perSensor ? " ORDER BY sensor, b" : " ORDER BY b");
    return run(QStringLiteral("時間ごとの件数の読み取り"), false, [&] {
        out->clear();
        return m_session->query(sql, values, [&](const std::vector<QByteArray>& row) {
            Bucket b;
            b.startUs = row[0].toLongLong() * bucketUs;
            b.sensor = perSensor ? QString::fromUtf8(row[1]) : QString();
            b.count = row[perSensor ? 2 : 1].toLongLong();
            out->push_back(b);
            return true;
        });
    }, error);
}

bool MariaDbHistory::alerts(
    const HistoryFilter& filter, const std::function<bool(const HistoryAlert&)>& onAlert, QString* error)
{
    // The period comes in slices of rowsPerRead rows, each going on after the
    // last row handed over in (instant, id) order: the driver keeps a whole
    // result in memory, so a slice bounds what a day of alerts takes, and a
    // slice run again on another server goes on exactly where the last one
    // stopped (ids are the same on every node).
    std::vector<OdbcValue> period;
    const QByteArray select = QByteArray("SELECT ") + kSelectColumns + ", id FROM history_alert"
        + whereOf(filter, &period);
    const QByteArray order = " ORDER BY instant_us, id LIMIT ?";
    const QByteArray first = select + order;
    const QByteArray after = select + " AND instant_us >= ? AND (instant_us > ? OR id > ?)" + order;
    const qint64 slice = qMax(1, m_settings.rowsPerRead);
    constexpr int kIdColumn = 20; // after the columns alertOf reads
    bool started = false;
    qint64 lastInstant = 0;
    qint64 lastId = 0;
    for (;;) {
        qint64 rows = 0;
        bool stopped = false;
        const bool ok = run(QStringLiteral("警告の読み取り"), false, [&] {
            std::vector<OdbcValue> values = period;
            if (started) {
                for (const qint64 v : {lastInstant, lastInstant, lastId})
                    values.push_back(OdbcValue::number(v));
            }
            values.push_back(OdbcValue::number(slice));
            rows = 0;
            return m_session->query(started ? after : first, values, [&](const std::vector<QByteArray>& row) {
                ++rows;
                const HistoryAlert alert = alertOf(row);
                started = true;
                lastInstant = alert.instantUs;
                lastId = row[kIdColumn].toLongLong();
                stopped = !onAlert(alert);
                return !stopped;
            });
        }, error);
        if (!ok)
            return false;
        if (stopped || rows < slice)
            return true;
    }
}

bool MariaDbHistory::sensors(QStringList* out, QString* error)
{
    return run(QStringLiteral("センサー一覧の読み取り"), false, [&] {
        out->clear();
        return m_session->query("SELECT DISTINCT sensor FROM history_alert ORDER BY sensor", {},
            [&](const std::vector<QByteArray>& row) {
                *out << QString::fromUtf8(row[0]);
                return true;
            });
    }, error);
}

bool MariaDbHistory::prune(qint64 beforeUs, qint64 maxBytes, qint64* removed, QString* error)
{
    constexpr qint64 kChunk = 10000;
    qint64 total = 0;
    // Small transactions: each deletes at most kChunk rows.
    auto deleteChunks = [&](const QByteArray& sql, const std::vector<OdbcValue>& values, qint64 limit) {
        for (;;) {
            qint64 n = 0;
            const qint64 take = qMin(kChunk, limit - total);
            if (take <= 0)
                return true;
            std::vector<OdbcValue> withLimit = values;
            withLimit.push_back(OdbcValue::number(take));
            if (!run(QStringLiteral("古い警告の削除"), false,
                    [&] { return m_session->execute(sql, withLimit, &n); }, error))
                return false;
            total += n;
            if (n < take)
                return true;
        }
    };
    bool ok = deleteChunks("DELETE FROM history_alert WHERE instant_us < ? ORDER BY instant_us LIMIT ?",
        {OdbcValue::number(beforeUs)}, std::numeric_limits<qint64>::max());
    if (ok && maxBytes > 0) {
        // The server's size figures lag behind deletes and keep counting
        // freed pages, so a prune run on them again would remove more each
        // time. The limit is taken as rows instead: the size of a row from
        // the newest rows' contents (the oldest are the ones that go), set
        // against the exact count. The same limit again removes nothing.
        qint64 kept = 0;
        double rowBytes = 0;
        ok = run(QStringLiteral("履歴の大きさの読み取り"), false, [&] {
            return m_session->query("SELECT COUNT(*) FROM history_alert", {},
                       [&](const std::vector<QByteArray>& row) {
                           kept = row[0].toLongLong();
                           return false;
                       })
                && m_session->query(kNewestRowBytesSql, {}, [&](const std::vector<QByteArray>& row) {
                       rowBytes = row[0].toDouble() + kRowOverheadBytes;
                       return false;
                   });
        }, error);
        const qint64 budget = rowBytes > 0 ? qint64(double(maxBytes) / rowBytes) : kept;
        if (ok && kept > budget)
            ok = deleteChunks("DELETE FROM history_alert ORDER BY instant_us, id LIMIT ?", {}, total + kept - budget);
    }
    if (removed)
        *removed = total;
    return ok;
}
