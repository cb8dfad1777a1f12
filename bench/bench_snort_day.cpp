// A whole Snort database day into the history: 1M events of two sensors (TCP,
// UDP and ICMP) generated into a private MariaDB server (scripts/test-mariadb),
// read in pages through ODBC, located and appended to an SQLite history,
// against the mariadb client reading the same rows to /dev/null. Part of the
// `sensors` benchmark's figures (snort_day_rows_per_s).

#include "bench_support.h"

#include "ingest/snort_day_history.h"
#include "store/odbc_data_source.h"
#include "store/sqlite_history.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

const QString kSource = QStringLiteral(ORVANTA_SOURCE_DIR);
const QString kProgram = QStringLiteral(ORVANTA_PROGRAM_DIR);
// The one day that is generated, requested for import and selected by the client query.
const QString kDay = QStringLiteral("2020-02-02");

[[noreturn]] void die(const QString& message)
{
    std::fprintf(stderr, "bench_snort_day: %s\n", qPrintable(message));
    // Ends the process at once with status 1.
    std::exit(1);
}

// Runs sql as the server's root through the mariadb client; its seconds.
double client(const ScriptedServer& server, const QString& sql, bool toNull = false)
{
    QElapsedTimer clock;
    // The time includes starting the client process.
    clock.start();
    QProcess p;
    // With toNull the rows go to the null device, so the client spends no time on a terminal or
    // pipe.
    if (toNull)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + server.dir()
                                           + QStringLiteral("/sock"), QStringLiteral("-uroot"), QStringLiteral("snort"),
                                           QStringLiteral("-e"), sql});
    // Each statement gets at most 30 minutes (1,800,000 ms). A timeout or a nonzero exit ends the
    // run.
    if (!p.waitForFinished(1800000) || p.exitCode() != 0)
        die(QStringLiteral("the mariadb client failed: ") + QString::fromLocal8Bit(p.readAllStandardError()));
    return double(clock.nsecsElapsed()) / 1e9;
}

// n events of the day in sensors 11 and 12 (one in three UDP, one in ten
// ICMP, the rest TCP), one every 86400/n seconds, from a numbers table.
void generateDay(const ScriptedServer& server, qint64 n)
{
    // MariaDB's sequence table seq_1_to_N yields the numbers 1..n, one row per event.
    const QString numbers = QStringLiteral("seq_1_to_%1").arg(n);
    // Six decimals of 86400 / n; n = 1,000,000 gives 0.086400. FLOOR then puts seq 1 to 12 at
    // second 0 and seq 13 at second 1, since 12 × 0.0864 = 1.0368.
    const QString step = QString::number(86400.0 / double(n), 'f', 6);
    // seq parity picks sid 11 or 12. The CASE tests MOD 10 before MOD 3, so seq 30 is ICMP, seq 9
    // UDP and seq 7 TCP. The tcphdr and udphdr WHERE clauses use the same test, so only TCP and
    // UDP events get a port row.
    client(server,
        QStringLiteral(
            "INSERT INTO sensor (sid, hostname, interface, last_cid) VALUES (11, 'bench1', 'eth0', 0), (12, 'bench2', 'eth1', 0);"
            "INSERT INTO event (sid, cid, signature, timestamp) SELECT 11 + seq MOD 2, seq, 1 + seq MOD 6,"
            " TIMESTAMP '%1 00:00:00' + INTERVAL FLOOR((seq - 1) * %2) SECOND FROM %3;"
            "INSERT INTO iphdr (sid, cid, ip_src, ip_dst, ip_ver, ip_hlen, ip_proto) SELECT 11 + seq MOD 2, seq,"
            " 16777216 + seq * 7919 MOD 3000000000, 3221225985, 4, 5,"
            " CASE WHEN seq MOD 10 = 0 THEN 1 WHEN seq MOD 3 = 0 THEN 17 ELSE 6 END FROM %3;"
            "INSERT INTO tcphdr (sid, cid, tcp_sport, tcp_dport, tcp_flags) SELECT 11 + seq MOD 2, seq, 1024 + seq MOD 60000,"
            " 80, 2 FROM %3 WHERE seq MOD 10 <> 0 AND seq MOD 3 <> 0;"
            "INSERT INTO udphdr (sid, cid, udp_sport, udp_dport) SELECT 11 + seq MOD 2, seq, 1024 + seq MOD 60000, 53"
            " FROM %3 WHERE seq MOD 10 <> 0 AND seq MOD 3 = 0;")
            .arg(kDay, step, numbers));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    if (!work.isValid())
        die(QStringLiteral("no temporary folder"));
    const qint64 events = benchSize(1000000, 200);
    ScriptedServer server(kSource + QStringLiteral("/scripts/test-mariadb"), work.filePath(QStringLiteral("mariadb")),
        QStringLiteral(ORVANTA_ODBC_SETUP));
    if (!server.ok())
        die(QStringLiteral("the test MariaDB server did not start"));
    QElapsedTimer clock;
    clock.start();
    generateDay(server, events);
    std::printf("generated %lld events of %s in %.1f s\n", static_cast<long long>(events), qPrintable(kDay),
        double(clock.nsecsElapsed()) / 1e9);

    // Called before registerDataSource, so the data source is registered in the config under work.
    server.useOdbcConfigIn(work.filePath(QStringLiteral("odbc")));
    const std::array<QString, 7> fields {QStringLiteral("snortday"), QStringLiteral("bench"), QStringLiteral("127.0.0.1"),
        QStringLiteral("snort"), QStringLiteral("snort"), QStringLiteral("mirex"), server.line(QStringLiteral("port"))};
    // fields[0] is the data source name and fields[5] the password, both reused in the request
    // below.
    const DsnRegistration registration = registerDataSource(snortDriverName(), dsnAttributeList(fields));
    if (!registration.ok)
        die(QStringLiteral("the data source was not registered: ") + registration.error);

    SqliteHistory history;
    QString error;
    // A new history file in work, so every imported event counts as added.
    if (!history.open(work.filePath(QStringLiteral("orvanta-history.db")), &error))
        die(error);
    SnortDayHistoryRequest request;
    request.dsn = fields[0];
    request.date = kDay;
    request.password = fields[5];
    request.programDir = kProgram;
    request.geoFolder = kProgram;
    request.serverZone = QStringLiteral("UTC");
    const SnortDayHistoryResult out = importSnortDayHistory(request, history);
    if (!out.ok)
        die(out.error);
    // Every generated event must be added, no more and no fewer.
    if (out.history.added != events)
        die(QStringLiteral("expected %1 new alerts, got %2").arg(events).arg(out.history.added));
    std::printf("%s\n", qPrintable(readSummaryText(out.counts)));

    // The anchor: the same rows (the joins of one page query, the whole day) to /dev/null.
    const double clientS = client(server,
        QStringLiteral("select e.cid, e.timestamp, s.sig_name, i.ip_src, i.ip_dst, i.ip_proto, t.tcp_sport, u.udp_sport"
                       " from event e left join signature s on s.sig_id = e.signature"
                       " left join iphdr i on i.sid = e.sid and i.cid = e.cid"
                       " left join tcphdr t on t.sid = e.sid and t.cid = e.cid"
                       " left join udphdr u on u.sid = e.sid and u.cid = e.cid"
                       " where e.timestamp >= '%1 00:00:00' and e.timestamp < '%1 00:00:00' + INTERVAL 1 DAY")
            .arg(kDay),
        true);
    // Found events over import seconds; 1,000,000 events in 8 s gives 125,000.
    const double rows = double(out.counts.found) / out.seconds;
    std::printf("history import of a Snort database day: %lld events in %.2f s; mariadb client, same rows: %.2f s\n",
        static_cast<long long>(out.counts.found), out.seconds, clientS);
    // snort_day_vs_client is the import time over the client time, so 2.00 means the import took
    // twice as long.
    std::printf("snort_day_rows_per_s=%.0f snort_day_client_rows_per_s=%.0f snort_day_vs_client=%.2f\n", rows,
        double(out.counts.found) / clientS, out.seconds / clientS);
    return 0;
}
