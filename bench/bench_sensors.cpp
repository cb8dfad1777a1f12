// The shared history on MariaDB: appending 1M alerts through the history's
// pipeline (one read's batches, as the history appender sends them) to one
// server, against the mariadb client's LOAD DATA LOCAL INFILE of the same rows
// into the same table; and the same append through a three-node Galera
// cluster, against the single server. Starts its own servers
// (scripts/test-mariadb, scripts/test-galera) and stops them at the end.

#include "bench_support.h"
#include "history_servers.h"

#include "store/history_appender.h"
#include "store/mariadb_history_pipeline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

const QString kSource = QStringLiteral(ORVANTA_SOURCE_DIR);
const QString kSetupLib = QStringLiteral(ORVANTA_ODBC_SETUP);
const qint64 kAlerts = benchSize(1'000'000, 2000);
constexpr std::size_t kBatch = HistoryAppender::kBatchSize;

// A failure ends the run through main, so the servers are stopped on the way.
struct Failure {
    // The text main prints to stderr after the "bench_sensors: " prefix.
    QString message;
};

// die throws a Failure instead of calling std::exit, so the stack unwinds out of run and the
// destructors of its locals, the two ScriptedServer objects among them, run before main prints the
// message.
[[noreturn]] void die(const QString& message) { throw Failure {message}; }

// Alerts as several sensors write them: a few dozen events, many sources.
std::vector<HistoryAlert> makeAlerts(qint64 count)
{
    static const char* const events[] = {"WEB-ATTACKS ps command attempt", "SCAN nmap XMAS",
        "ICMP PING NMAP", "WEB-IIS cmd.exe access", "SHELLCODE x86 NOOP", "MS-SQL Worm propagation attempt",
        "WEB-MISC /etc/passwd", "SNMP request udp", "P2P BitTorrent announce request", "DNS zone transfer TCP"};
    static const char* const sensors[] = {"tokyo-dmz", "osaka-core", "nagoya-edge"};
    // Sized up front and filled in place, so each element is written once, with no growth while
    // the alerts are made.
    std::vector<HistoryAlert> out(static_cast<std::size_t>(count));
    for (qint64 i = 0; i < count; ++i) {
        HistoryAlert& a = out[std::size_t(i)];
        // The sensor cycles 0, 1, 2 with i, so each sensor gets every third alert, and its source
        // path and sensor name always match.
        const int sensor = int(i % 3);
        a.sourceName = QStringLiteral("/var/log/snort/%1/alert").arg(QLatin1String(sensors[sensor]));
        a.sensor = QLatin1String(sensors[sensor]);
        // Each alert is 86,400 µs after the one before it, from a fixed base, so no two alerts
        // share an instant; alert 2 is base + 172,800.
        a.instantUs = 1'796'000'000'000'000LL + i * 86'400;
        // The fraction is i mod 1,000,000 padded to six digits; i = 42 gives
        // "12/05-14:23:45.000042".
        a.stamp = QStringLiteral("12/05-14:23:45.%1").arg(i % 1000000, 6, 10, QLatin1Char('0'));
        a.sip = QStringLiteral("%1.%2.%3.%4").arg(1 + i % 223).arg(i / 223 % 256).arg(i / 57 % 256).arg(i % 251);
        a.sport = int(1024 + i % 60000);
        a.dip = QStringLiteral("192.168.%1.%2").arg(i % 7).arg(10 + i % 40);
        // Every fourth alert, from i = 0 on, goes to port 443; the rest go to 80.
        a.dport = (i % 4 == 0) ? 443 : 80;
        a.protocol = QStringLiteral("TCP");
        a.event = QLatin1String(events[i % 10]);
        a.rule = QStringLiteral("1:%1:3").arg(1000 + i % 10);
        a.priority = int(1 + i % 3);
        a.classification = QStringLiteral("Attempted Information Leak");
        a.city = QStringLiteral("Tokyo");
        a.country = QStringLiteral("Japan");
        a.latitude = QStringLiteral("35.6895");
        a.longitude = QStringLiteral("139.6917");
        a.wtime = QStringLiteral("12/05-14:23:45");
    }
    return out;
}

double seconds(const std::function<void()>& run)
{
    QElapsedTimer clock;
    clock.start();
    run();
    // Wall-clock seconds, from the elapsed nanoseconds.
    return double(clock.nsecsElapsed()) / 1e9;
}

using historyservers::settingsFor;

// A new database holding the empty table.
void createTable(const QStringList& servers, const QString& database)
{
    // Nothing is appended here. The history goes out of scope once its open succeeds.
    MariaDbHistory history(settingsFor(servers, database));
    QString error;
    if (!history.open(&error))
        die(error);
}

// One read's batches, as the console's history appender sends them: inside
// begin() .. commit(), over the pipeline of two connections.
double appendAll(const QStringList& servers, const QString& database, const std::vector<HistoryAlert>& alerts)
{
    // The pipeline is opened before the timed part, so connecting is not counted in the append
    // time.
    MariaDbHistoryPipeline history(settingsFor(servers, database));
    QString error;
    if (!history.open(&error))
        die(error);
    HistoryAppendCounts counts;
    // Only begin, the batch appends and the commit are timed.
    const double s = seconds([&] {
        bool ok = history.begin(&error);
        // ok stops the loop at the first failed batch, and its error reaches die below. With a
        // batch of 500 and 1,200 alerts, the slices start at 0, 500 and 1,000.
        for (std::size_t at = 0; ok && at < alerts.size(); at += kBatch)
            ok = history.append(std::span(alerts).subspan(at, std::min(kBatch, alerts.size() - at)), &counts, &error);
        if (!ok || !history.commit(&error))
            die(error);
    });
    // Each run writes into a new, empty database, so every alert must count as added; any
    // shortfall ends the run.
    if (counts.added != qint64(alerts.size()))
        die(QStringLiteral("the read added %1 of %2").arg(counts.added).arg(alerts.size()));
    return s;
}

// The rows as LOAD DATA reads them (tab-separated, the key in hex).
QByteArray escaped(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    return bytes.replace('\\', "\\\\").replace('\t', "\\t").replace('\n', "\\n");
}

void writeLoadFile(const QString& path, const std::vector<HistoryAlert>& alerts)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        die(QStringLiteral("cannot write ") + path);
    QByteArray line;
    for (const HistoryAlert& a : alerts) {
        // The first column is the identity key in hex. LOAD DATA reads it into @identity, and
        // UNHEX turns it back into bytes.
        line = MariaDbHistory::identityKey(a).toHex();
        // The order of these fields must match the column list in loadData's statement, or values
        // land in the wrong columns.
        for (const QByteArray& field : {QByteArray::number(int(a.sourceKind)), escaped(a.sourceName),
                 QByteArray::number(a.instantUs), QByteArray::number(a.ordinal), escaped(a.stamp),
                 escaped(a.sensor), escaped(a.sip), QByteArray::number(a.sport), escaped(a.dip),
                 QByteArray::number(a.dport), escaped(a.protocol), escaped(a.event), escaped(a.rule),
                 QByteArray::number(a.priority), escaped(a.classification), escaped(a.city), escaped(a.country),
                 escaped(a.latitude), escaped(a.longitude), escaped(a.wtime)})
            line += '\t' + field;
        line += '\n';
        f.write(line);
    }
}

double loadData(const QString& port, const QString& database, const QString& file)
{
    // IGNORE makes rows that duplicate a unique key get skipped rather than ending the load. The
    // file path is written straight into the quoted literal.
    const QString sql = QStringLiteral(
        "LOAD DATA LOCAL INFILE '%1' IGNORE INTO TABLE history_alert CHARACTER SET utf8mb4 "
        "FIELDS TERMINATED BY '\\t' LINES TERMINATED BY '\\n' (@identity, source_kind, source_name, instant_us, "
        "ordinal, stamp, sensor, sip, sport, dip, dport, protocol, event, rule, priority, classification, city, "
        "country, latitude, longitude, wtime) SET identity = UNHEX(@identity)")
                            .arg(file);
    // The time includes starting the client process as well as the load itself.
    return seconds([&] {
        QProcess p;
        p.start(QStringLiteral("mariadb"),
            {QStringLiteral("--no-defaults"), QStringLiteral("--local-infile=1"), QStringLiteral("-h127.0.0.1"),
                QStringLiteral("-P") + port, QStringLiteral("-uorvanta"), QStringLiteral("-pgalera"), database,
                QStringLiteral("-e"), sql});
        // waitForFinished(-1) waits with no limit. A nonzero exit is taken as failure, with the
        // client's stderr as the message.
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            die(QStringLiteral("LOAD DATA failed: ") + QString::fromLocal8Bit(p.readAllStandardError()));
    });
}

qint64 rowsIn(const QStringList& servers, const QString& database)
{
    MariaDbHistory history(settingsFor(servers, database));
    qint64 n = 0;
    QString error;
    // Used after all three runs, to check that each database holds every alert.
    if (!history.count({}, &n, &error))
        die(error);
    return n;
}

} // namespace

int run()
{
    // The folder and its contents are removed when work leaves scope. The servers are declared
    // after it, so they are destroyed before it.
    QTemporaryDir work;
    if (!work.isValid())
        die(QStringLiteral("no temporary folder"));
    const ScriptedServer single(
        kSource + QStringLiteral("/scripts/test-mariadb"), work.filePath(QStringLiteral("mariadb")), kSetupLib);
    if (!single.ok())
        die(QStringLiteral("the test MariaDB server did not start"));
    const ScriptedServer galera(
        kSource + QStringLiteral("/scripts/test-galera"), work.filePath(QStringLiteral("galera")), kSetupLib);
    if (!galera.ok())
        die(QStringLiteral("the test Galera cluster did not start"));
    // The ODBC variables point at the single server's odbc folder. They are set before any history
    // is opened.
    qputenv("ODBCSYSINI", QFile::encodeName(single.dir() + QStringLiteral("/odbc")));
    qputenv("ODBCINI", QFile::encodeName(single.dir() + QStringLiteral("/odbc/odbc.ini")));

    const QString port = single.line(QStringLiteral("port"));
    const QStringList one {QStringLiteral("127.0.0.1:") + port};
    QStringList nodes;
    for (const QString& p : galera.lines(QStringLiteral("ports")))
        nodes << QStringLiteral("127.0.0.1:") + p;
    // The Galera run needs exactly three node addresses.
    if (nodes.size() != 3)
        die(QStringLiteral("the cluster did not list three nodes"));

    // The same alerts feed the load file and both append runs, so all three sides write identical
    // rows.
    const std::vector<HistoryAlert> alerts = makeAlerts(kAlerts);
    const QString file = work.filePath(QStringLiteral("alerts.tsv"));
    writeLoadFile(file, alerts);

    // Each run into a new database holding the empty table.
    createTable(one, QStringLiteral("orvanta_load"));
    const double loadS = loadData(port, QStringLiteral("orvanta_load"), file);
    const double singleS = appendAll(one, QStringLiteral("orvanta_single"), alerts);
    const double galeraS = appendAll(nodes, QStringLiteral("orvanta_galera"), alerts);
    // Each of the three databases must end with kAlerts rows before any figure is printed.
    for (const auto& [servers, database] : {std::pair {one, QStringLiteral("orvanta_load")},
             {one, QStringLiteral("orvanta_single")}, {nodes, QStringLiteral("orvanta_galera")}})
        if (rowsIn(servers, database) != kAlerts)
            die(QStringLiteral("%1 does not hold every alert").arg(database));

    std::printf("%lld alerts appended in batches of %zu: one server %.2f s, three-node Galera cluster %.2f s; "
                "LOAD DATA LOCAL INFILE of the same rows %.2f s\n",
        static_cast<long long>(kAlerts), kBatch, singleS, galeraS, loadS);
    // The ratios divide the first time by the second: 12 s of appending against 4 s of LOAD DATA
    // prints history_mariadb_vs_load=3.00.
    std::printf("history_mariadb_s=%.2f load_data_s=%.2f history_mariadb_vs_load=%.2f galera_s=%.2f "
                "galera_vs_single=%.2f\n",
        singleS, loadS, singleS / loadS, galeraS, galeraS / singleS);
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        return run();
    } catch (const Failure& failure) {
        std::fprintf(stderr, "bench_sensors: %s\n", qPrintable(failure.message));
        return 1;
    }
}
