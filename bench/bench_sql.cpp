// The SQL source: importing a day of 9,999 TCP events from a real MariaDB
// server through ODBC into the event store (geolocation and inserts
// included), against the mariadb command-line client running the same select
// to /dev/null, the two run in turn. Starts its own server
// (scripts/test-mariadb) and stops it at the end.

#include "bench_support.h"

#include "ingest/sql_import.h"
#include "store/event_store.h"
#include "store/odbc_data_source.h"
#include "store/snort_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

const QString kSource = QStringLiteral(ORVANTA_SOURCE_DIR);
const QString kProgram = QStringLiteral(ORVANTA_PROGRAM_DIR);
const QString kSetupLib = QStringLiteral(ORVANTA_ODBC_SETUP);
const QString kDay = QStringLiteral("2004-06-01"); // 10,050 TCP events in the test data
const int kRuns = int(benchSize(9));

[[noreturn]] void die(const QString& message)
{
    std::fprintf(stderr, "bench_sql: %s\n", qPrintable(message));
    std::exit(1);
}

double seconds(const std::function<void()>& run)
{
    QElapsedTimer clock;
    clock.start();
    run();
    return double(clock.nsecsElapsed()) / 1e9;
}

std::vector<double> timed(int runs, const std::function<void()>& run)
{
    std::vector<double> all;
    for (int i = 0; i < runs; ++i)
        all.push_back(seconds(run));
    return all;
}

QString schemaSql()
{
    QFile f(kSource + QStringLiteral("/data/schema/log.sql"));
    if (!f.open(QIODevice::ReadOnly))
        die(QStringLiteral("data/schema/log.sql is missing"));
    return QString::fromUtf8(f.readAll());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    if (!work.isValid())
        die(QStringLiteral("no temporary folder"));
    const ScriptedServer server(kSource + QStringLiteral("/scripts/test-mariadb"), work.filePath(QStringLiteral("mariadb")),
        kSetupLib);
    if (!server.ok())
        die(QStringLiteral("the test MariaDB server did not start"));
    const QString port = server.line(QStringLiteral("port"));

    // Our own ODBC configuration: the server's driver entries, and one data source.
    server.useOdbcConfigIn(work.filePath(QStringLiteral("odbc")));
    const std::array<QString, 7> fields {QStringLiteral("snortbench"), QStringLiteral("bench"),
        QStringLiteral("127.0.0.1"), QStringLiteral("snort"), QStringLiteral("snort"), QStringLiteral("mirex"),
        port};
    const DsnRegistration registration = registerDataSource(snortDriverName(), dsnAttributeList(fields));
    if (!registration.ok)
        die(QStringLiteral("the data source was not registered: ") + registration.error);

    const QString store = work.filePath(QStringLiteral("orvanta.db"));
    QString error;
    if (!EventStore::createFromSchema(store, schemaSql(), &error))
        die(error);

    // The data source holds no password: it goes to the driver at each connect.
    SqlImportRequest request;
    request.dsn = fields[0];
    request.date = kDay;
    request.password = fields[5];
    request.programDir = kProgram;
    request.storePath = store;
    request.geoFolder = kProgram;
    LogImportResult last;
    auto import = [&] {
        last = importSnortDay(request);
        if (!last.ok)
            die(last.error);
    };

    // The command-line client with the same select, the date written in.
    QString literal = snortDayQuery();
    literal.replace(QStringLiteral("like ?"), QStringLiteral("like '%1%'").arg(kDay));
    const QStringList clientArgs {QStringLiteral("--no-defaults"), QStringLiteral("-h127.0.0.1"),
        QStringLiteral("-P") + port, QStringLiteral("-usnort"), QStringLiteral("-pmirex"),
        QStringLiteral("snort"), QStringLiteral("-e"), literal};
    auto client = [&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral("mariadb"), clientArgs);
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            die(QStringLiteral("the mariadb client failed: ") + QString::fromLocal8Bit(p.readAllStandardError()));
    };

    // Warm-ups (server caches, driver loading), then the two in turn, so
    // that a slow spell of the machine falls on both alike.
    import();
    client();
    std::vector<double> ours, mysql;
    for (int i = 0; i < kRuns; ++i) {
        ours.push_back(seconds(import));
        mysql.push_back(seconds(client));
    }
    if (last.alertsStored != 9999)
        die(QStringLiteral("expected 9999 alerts, stored %1").arg(last.alertsStored));

    // The fetch alone, through the same connection layer.
    SnortDatabase db;
    db.setPassword(fields[5]);
    if (!db.open_snort_db(fields[0], &error))
        die(error);
    const std::vector<double> fetch = timed(kRuns, [&] {
        SnortTable table(7, 10000);
        int n = 0;
        if (!db.query_to_table(snortDayQuery(), {(kDay + QLatin1Char('%')).toUtf8()}, table, 6, n, &error) || n != 9999)
            die(QStringLiteral("fetch: %1 rows %2").arg(n).arg(error));
    });
    db.close_snort_db();

    const double oursS = median(ours), fetchS = median(fetch), mysqlS = median(mysql);
    std::printf("import of %lld alerts from the SQL source: median %.3f s of %d runs (fetch through ODBC alone %.3f s)\n",
        static_cast<long long>(last.alertsStored), oursS, kRuns, fetchS);
    std::printf("mariadb client, same select to /dev/null: median %.3f s\n", mysqlS);
    std::printf("sql_import_s=%.3f sql_fetch_s=%.3f mysql_client_s=%.3f sql_import_vs_mysql=%.2f\n", oursS, fetchS,
        mysqlS, oursS / mysqlS);
    return 0;
}
