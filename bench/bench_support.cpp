#include "bench_support.h"

#include "store/event_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <algorithm>

bool linkProgramFolder(const QString& from, const QString& to, QString* error)
{
    const QStringList written {QStringLiteral("orvanta.db"), QStringLiteral("orvanta.db-wal"),
                               QStringLiteral("orvanta.db-shm"), QStringLiteral("orvanta.ini"), QStringLiteral("url")};
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (!written.contains(entry.fileName()) && !QFile::link(entry.absoluteFilePath(), to + '/' + entry.fileName())) {
            *error = QStringLiteral("cannot link %1").arg(entry.absoluteFilePath());
            return false;
        }
    }
    if (!QDir::setCurrent(to)) {
        *error = QStringLiteral("cannot enter %1").arg(to);
        return false;
    }
    return true;
}

bool generateAlertLog(const QString& path, qint64 alerts, QString* error, const QStringList& options)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess gen;
    gen.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList arguments { QStringLiteral(ORVANTA_SOURCE_DIR "/tools/gen_alert_log.py"),
        QStringLiteral("--alerts"), QString::number(alerts), QStringLiteral("--seed"), QStringLiteral("7"),
        QStringLiteral("--out"), path };
    gen.start(QStringLiteral("python3"), arguments + options);
    if (!gen.waitForFinished(-1) || gen.exitStatus() != QProcess::NormalExit || gen.exitCode() != 0) {
        *error = QStringLiteral("tools/gen_alert_log.py failed");
        return false;
    }
    return true;
}

bool benchTiny() { return qEnvironmentVariableIsSet("ORVANTA_BENCH_TINY"); }

qint64 benchSize(qint64 full, qint64 least) { return benchTiny() ? std::max(full / 1000, least) : full; }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

ScriptedServer::ScriptedServer(const QString& script, const QString& dir, const QString& setupLib)
    : m_script(script)
    , m_dir(dir)
{
    m_ok = run({QStringLiteral("start"), m_dir, setupLib});
}

ScriptedServer::~ScriptedServer() { run({QStringLiteral("stop"), m_dir}); }

bool ScriptedServer::run(const QStringList& args) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("bash"), QStringList {m_script} + args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QStringList ScriptedServer::lines(const QString& file) const
{
    QFile f(m_dir + QLatin1Char('/') + file);
    QStringList out;
    if (f.open(QIODevice::ReadOnly))
        for (const QString& l : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out << l.trimmed();
    return out;
}

void ScriptedServer::useOdbcConfigIn(const QString& folder) const
{
    QDir().mkpath(folder);
    QFile::copy(m_dir + QStringLiteral("/odbc/odbcinst.ini"), folder + QStringLiteral("/odbcinst.ini"));
    qputenv("ODBCSYSINI", QFile::encodeName(folder));
    qputenv("ODBCINI", QFile::encodeName(folder + QStringLiteral("/odbc.ini")));
}

double bestOf(int runs, const std::function<double()>& once)
{
    double best = once();
    for (int i = 1; i < runs; ++i)
        best = std::min(best, once());
    return best;
}

void removeDatabaseFiles(const QString& path)
{
    for (const QString& p : { path, path + "-wal", path + "-shm", path + "-journal" })
        QFile::remove(p);
}

bool newEventStore(const QString& path, QString* error)
{
    removeDatabaseFiles(path);
    QFile schema(QStringLiteral(ORVANTA_SOURCE_DIR "/data/schema/log.sql"));
    if (!schema.open(QIODevice::ReadOnly)) {
        *error = schema.errorString();
        return false;
    }
    return EventStore::createFromSchema(path, QString::fromUtf8(schema.readAll()), error);
}
