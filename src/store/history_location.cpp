/*
 * Turns the text that names a history into an open backend. A text starting with the MariaDB
 * scheme, in any case, is parsed into MariaDB settings, given its password from the environment
 * and opened as a pipeline. Any other text is opened as an SQLite file path. Failures return false
 * or nullptr, with an optional message in which any password written into the location shows as
 * "****". mariaDbHistorySettings builds the same settings from console options instead.
 */
#include "store/history_location.h"

#include "store/mariadb_history_pipeline.h"
#include "store/sqlite_history.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString kScheme = QStringLiteral("mariadb://");

// The location as a message may repeat it: a password written into it is
// shown as "****".
QString shown(const QString& location)
{
    static const QRegularExpression password(QStringLiteral("^([A-Za-z]+://[^:@/]*):[^@]*@"));
    QString text = location;
    return text.replace(password, QStringLiteral("\\1:****@"));
}

bool refuse(QString* error, const QString& location, const QString& why)
{
    // A null error pointer means the message is dropped and the caller only sees false.
    if (error)
        *error = QStringLiteral("履歴の場所「%1」を読めません: %2").arg(shown(location), why);
    return false;
}

} // namespace

bool isMariaDbLocation(const QString& location) { return location.startsWith(kScheme, Qt::CaseInsensitive); }

bool parseMariaDbLocation(const QString& location, MariaDbHistorySettings* settings, QString* error)
{
    if (!isMariaDbLocation(location))
        return refuse(error, location, QStringLiteral("mariadb:// で始まりません"));
    const QString rest = location.mid(kScheme.size());
    // Splitting at the last '@' puts any earlier '@' into the user name. A position of -1 means
    // there is no '@', and 0 means the user name is empty; both are refused.
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at <= 0)
        return refuse(error, location, QStringLiteral("ユーザー名がありません（mariadb://ユーザー@サーバー/データベース）"));
    const QString user = rest.left(at);
    // A colon left in the user text means a password was written in; passwords come only from the
    // environment.
    if (user.contains(QLatin1Char(':')))
        return refuse(error, location,
            QStringLiteral("パスワードは書けません。環境変数 ORVANTA_HISTORY_PASSWORD に入れてください"));
    const QString hostsAndDatabase = rest.mid(at + 1);
    const qsizetype slash = hostsAndDatabase.indexOf(QLatin1Char('/'));
    const QString hosts = slash < 0 ? hostsAndDatabase : hostsAndDatabase.left(slash);
    const QString database = slash < 0 ? QString() : hostsAndDatabase.mid(slash + 1);

    // The parse works on a copy, so *settings stays untouched on any refusal. Its existing port is
    // used as the default when checking each server entry.
    MariaDbHistorySettings s = *settings;
    // The user name is percent-decoded after the colon check, so "a%3Ab" is accepted and becomes
    // "a:b".
    s.user = QUrl::fromPercentEncoding(user.toUtf8());
    s.servers.clear();
    for (const QString& entry : hosts.split(QLatin1Char(','))) {
        QString host;
        int port = 0;
        // splitServer only validates here, and the host and port it returns are discarded. The
        // trimmed entry text is kept, so "db1:3307, db2" gives the servers "db1:3307" and "db2".
        if (!splitServer(entry, s.port, &host, &port))
            return refuse(error, location, QStringLiteral("サーバー「%1」の書き方が正しくありません").arg(entry));
        s.servers << entry.trimmed();
    }
    // Without a '/', or with nothing after it, the database name already in the settings is kept.
    if (!database.isEmpty())
        s.database = database;
    *settings = s;
    return true;
}

QString historyPasswordFromEnvironment()
{
    // The history variable wins whenever it is set, even to an empty value. Otherwise the SQL
    // variable is used.
    if (qEnvironmentVariableIsSet("ORVANTA_HISTORY_PASSWORD"))
        return qEnvironmentVariable("ORVANTA_HISTORY_PASSWORD");
    return qEnvironmentVariable("ORVANTA_SQL_PASSWORD");
}

std::unique_ptr<HistoryBackend> openMariaDbHistory(const QString& location, QString* error)
{
    MariaDbHistorySettings settings;
    if (!parseMariaDbLocation(location, &settings, error))
        return nullptr;
    settings.password = historyPasswordFromEnvironment();
    auto history = std::make_unique<MariaDbHistoryPipeline>(settings);
    // On failure the pipeline is destroyed here, and the message comes from open().
    if (!history->open(error))
        return nullptr;
    return history;
}

MariaDbHistorySettings mariaDbHistorySettings(const ConsoleOptions& options, const QString& password)
{
    MariaDbHistorySettings s;
    s.servers = options.historyServers;
    s.port = options.historyPort;
    s.database = options.historyDatabase;
    s.user = options.historyUser;
    s.password = password;
    return s;
}

std::unique_ptr<HistoryBackend> openHistoryBackend(const QString& location, QString* error)
{
    // Only the scheme is tested; every other text is treated as an SQLite path.
    if (isMariaDbLocation(location))
        return openMariaDbHistory(location, error);
    auto history = std::make_unique<SqliteHistory>();
    if (!history->open(location, error))
        return nullptr;
    return history;
}

QString defaultHistoryLocation(const QString& folder)
{
    return QDir(folder).filePath(SqliteHistory::defaultFileName());
}
