#pragma once

// The test servers of the shared history: the single MariaDB server
// (scripts/test-mariadb, ORVANTA_TEST_MARIADB, for tests named *MariaDb*) and
// the three-node Galera cluster (scripts/test-galera, ORVANTA_TEST_GALERA,
// for tests named *Galera*), both with the user orvanta / galera that may
// create databases orvanta_*. Each test takes a database of its own.

#include "store/mariadb_history.h"

#include <QFile>
#include <QProcess>
#include <QUuid>

#include <cstdlib>

namespace historyservers {

inline QString singleDir() { return qEnvironmentVariable("ORVANTA_TEST_MARIADB"); }
inline QString galeraDir() { return qEnvironmentVariable("ORVANTA_TEST_GALERA"); }

inline QStringList linesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// "127.0.0.1:PORT" of the single server, or of each Galera node; empty when
// the server is not running.
inline QStringList singleServer()
{
    const QStringList port = linesOf(singleDir() + QStringLiteral("/port"));
    return port.isEmpty() ? QStringList() : QStringList{QStringLiteral("127.0.0.1:") + port.first().trimmed()};
}
inline QStringList galeraNodes()
{
    QStringList nodes;
    for (const QString& port : linesOf(galeraDir() + QStringLiteral("/ports")))
        nodes << QStringLiteral("127.0.0.1:") + port.trimmed();
    return nodes;
}

// The driver manager reads the driver's entry from the server's ODBC folder.
inline void useOdbcOf(const QString& serverDir)
{
    ::setenv("ODBCSYSINI", QFile::encodeName(serverDir + QStringLiteral("/odbc")).constData(), 1);
    ::setenv("ODBCINI", QFile::encodeName(serverDir + QStringLiteral("/odbc/odbc.ini")).constData(), 1);
}

inline QString newDatabaseName()
{
    return QStringLiteral("orvanta_t") + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

inline MariaDbHistorySettings settingsFor(const QStringList& servers, const QString& database)
{
    MariaDbHistorySettings s;
    s.servers = servers;
    s.database = database;
    s.user = QStringLiteral("orvanta");
    s.password = QStringLiteral("galera");
    return s;
}

// Alert i of a source: every one different, all in the same few hours.
inline HistoryAlert alert(const QString& source, int i, const QString& sensor = QStringLiteral("s1"))
{
    HistoryAlert a;
    a.sourceName = source;
    a.instantUs = 1'796'000'000'000'000LL + qint64(i) * 1000;
    a.stamp = QStringLiteral("12/05-14:23:45.123456");
    a.sensor = sensor;
    a.sip = QStringLiteral("10.0.%1.%2").arg(i / 256 % 256).arg(i % 256);
    a.sport = 1024 + i % 5000;
    a.dip = QStringLiteral("192.168.0.1");
    a.dport = 80;
    a.protocol = QStringLiteral("TCP");
    a.event = QStringLiteral("WEB-ATTACKS ps command attempt");
    a.rule = QStringLiteral("1:1328:6");
    a.priority = 2;
    a.classification = QStringLiteral("Web Application Attack");
    a.wtime = QStringLiteral("12/05-14:23:45");
    return a;
}

inline std::vector<HistoryAlert> alerts(const QString& source, int from, int count)
{
    std::vector<HistoryAlert> out;
    out.reserve(std::size_t(count));
    for (int i = from; i < from + count; ++i)
        out.push_back(alert(source, i));
    return out;
}

// A statement run as root through the node's or server's socket.
inline QByteArray rootQuery(const QString& socket, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"), QStringLiteral("-N"),
                                           QStringLiteral("--socket=") + socket, QStringLiteral("-u"),
                                           QStringLiteral("root"), QStringLiteral("-e"), sql});
    p.waitForFinished(60000);
    return p.readAllStandardOutput().trimmed();
}

} // namespace historyservers
