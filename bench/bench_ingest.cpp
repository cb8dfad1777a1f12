// The alert log import against SQLite's own bulk load, against the store used
// one statement at a time, and its memory at two log sizes; then the geo
// lookup ratios. Generated logs are kept in the build's bench-data folder.

#include "bench_support.h"
#include "geo/geoipcity.h"
#include "geo_lookups.h"
#include "ingest_naive.h"
#include "ingest/alert_log_parser.h"
#include "ingest/line_splitter.h"
#include "ingest/log_import.h"
#include "base/log_text_decoder.h"
#include "store/event_store.h"
#include "store/report_indexes.h"
#include "store/event_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kSource = QStringLiteral(ORVANTA_SOURCE_DIR);
const QString kProgram = QStringLiteral(ORVANTA_PROGRAM_DIR);
const QString kData = QStringLiteral(ORVANTA_BENCH_DATA);
constexpr int kSeed = 42;

[[noreturn]] void die(const QString& message)
{
    std::fprintf(stderr, "bench_ingest: %s\n", qPrintable(message));
    std::exit(1);
}

struct ChildRun {
    int exitCode = -1;
    double seconds = 0;
    long maxRssKb = 0;
};

// Runs a program as a child in cwd, stdout into outFile (or /dev/null), and
// returns its wall time and its own peak resident set (wait4's rusage).
ChildRun runChild(const QStringList& args, const QString& cwd, const QString& outFile = QString())
{
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(cwd);
    const QByteArray out = QFile::encodeName(outFile.isEmpty() ? QStringLiteral("/dev/null") : outFile);

    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid < 0)
        die("fork failed");
    if (pid == 0) {
        const int fd = open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0 || chdir(dir.constData()) != 0)
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        die("wait4 failed");
    ChildRun run;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxRssKb = usage.ru_maxrss;
    if (run.exitCode != 0)
        die(QStringLiteral("%1 failed with status %2").arg(args.join(u' ')).arg(run.exitCode));
    return run;
}

// ipv6Share > 0: about that share of the alerts are between IPv6 addresses.
// format: the sensor format the alerts are written in ("full", "fast", "eve";
// an EVE log holds one record of another type after every alert).
QString generatedLog(qint64 alerts, double ipv6Share = 0, const QString& format = QStringLiteral("full"))
{
    const QString v6 = ipv6Share > 0 ? QStringLiteral("-v6-%1").arg(ipv6Share, 0, 'f', 4) : QString();
    const QString suffix = format == QLatin1String("full") ? QStringLiteral("ids") : format;
    const QString path
        = QStringLiteral("%1/alerts-%2-s%3%4.%5").arg(kData).arg(alerts).arg(kSeed).arg(v6, suffix);
    if (!QFileInfo::exists(path)) {
        std::printf("generating %lld alerts ...\n", static_cast<long long>(alerts));
        std::fflush(stdout);
        runChild({ "python3", kSource + "/tools/gen_alert_log.py", "--alerts", QString::number(alerts),
                     "--seed", QString::number(kSeed), "--ipv6-share", QString::number(ipv6Share, 'f', 4),
                     "--format", format, "--out", path + ".part" },
            kData);
        QFile::rename(path + ".part", path);
    }
    return path;
}

QString freshStore(const QString& name)
{
    const QString path = kData + "/run/" + name;
    QString error;
    if (!newEventStore(path, &error))
        die(QStringLiteral("cannot create %1: %2").arg(path, error));
    return path;
}

struct ToolImport {
    double seconds = 0; // the import as the tool times it
    qint64 stored = 0;
    long maxRssKb = 0; // the whole process
};

// The import in a child process of its own, as the console's data folder has it.
ToolImport importWithTool(const QString& log, const QString& store)
{
    const QString outFile = store + ".out";
    const ChildRun run = runChild({ kProgram + "/orvanta-import", log, store }, kProgram, outFile);
    QFile f(outFile);
    f.open(QIODevice::ReadOnly);
    const QString out = QString::fromUtf8(f.readAll());
    const auto number = [&](const QString& label) {
        const auto m
            = QRegularExpression(QRegularExpression::escape(label) + QStringLiteral(" ([0-9.]+)")).match(out);
        return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
    };
    return { number("time:"), qint64(number("alerts stored:")), run.maxRssKb };
}

// The sqlite3 shell's .import of the rows of fromStore (exported as CSV)
// into a fresh store, in seconds. The shell does the same work as ours: the
// report indexes are dropped before the rows go in and built again after.
double sqlite3ImportSeconds(const QString& fromStore, const QString& name)
{
    const QString csv = kData + "/run/" + name + ".csv";
    runChild({ "sqlite3", "-csv", fromStore, "select * from log" }, kData, csv);
    QStringList args { "sqlite3", "-csv", freshStore(name + "-sqlite3.db") };
    for (const QString& index : report_indexes::names())
        args << "DROP INDEX IF EXISTS " + index;
    args << ".import " + csv + " log";
    args << report_indexes::createStatements();
    const ChildRun shell = runChild(args, kData);
    QFile::remove(csv);
    return shell.seconds;
}

// Our import of a log against the sqlite3 shell's .import of the same rows,
// run in turn kPairs times so that a slow spell of the machine falls on both
// alike: the median of ours over the median of the shell's. *ours: our
// import that took the median time; *shellSeconds: the shell's median.
constexpr int kPairs = 3;
double ratioToSqlite3Import(const QString& log, const QString& name, ToolImport* ours, double* shellSeconds = nullptr)
{
    const QString store = kData + "/run/" + name + ".db";
    std::vector<ToolImport> runs;
    std::vector<double> oursSeconds, shell;
    for (int i = 0; i < kPairs; ++i) {
        runs.push_back(importWithTool(log, freshStore(name + ".db")));
        oursSeconds.push_back(runs.back().seconds);
        shell.push_back(sqlite3ImportSeconds(store, name));
    }
    const double oursMedian = median(oursSeconds);
    *ours = *std::find_if(runs.begin(), runs.end(), [&](const ToolImport& r) { return r.seconds == oursMedian; });
    if (shellSeconds)
        *shellSeconds = median(shell);
    return oursMedian / median(shell);
}

double oursInProcess(const QString& log, const QString& store)
{
    const LogImportResult r = importAlertLog({ log, kProgram, store, kProgram, true });
    if (!r.ok)
        die(r.error);
    return r.seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDir().mkpath(kData + "/run");
    if (!QFileInfo::exists(kProgram + "/orvanta-import"))
        die("orvanta-import is not built in " + kProgram);

    // The sizes the figures are named by (a thousandth of them in a tiny run).
    const qint64 n1m = benchSize(1000000), n100k = benchSize(100000), n10k = benchSize(10000),
                 n500 = benchSize(500, 20);
    if (benchTiny())
        std::printf("tiny run: every size cut to a thousandth, the figures mean nothing\n");
    const QString log1m = generatedLog(n1m);
    const QString log100k = generatedLog(n100k);
    const QString log10k = generatedLog(n10k);

    // 1. End to end, 1M alerts, against the sqlite3 shell's .import of the
    //    same rows (exported from our store) into a fresh store, each three
    //    times in turn.
    ToolImport big;
    double shellSeconds = 0;
    const double importVsSqlite3 = ratioToSqlite3Import(log1m, "ours-1m", &big, &shellSeconds);
    const QString ours1m = kData + "/run/ours-1m.db";
    const double alertsPerSecond = double(big.stored) / big.seconds;
    std::printf("import 1M: %.2f s (%lld rows, %.0f alerts/s); sqlite3 .import of the same rows: %.2f s; "
                "ratio %.2f (aim <= 2)\n",
        big.seconds, static_cast<long long>(big.stored), alertsPerSecond, shellSeconds, importVsSqlite3);

    // 1b. What the report indexes cost the import: it builds them once after
    //     writing the table (part of the 1M time above).
    {
        EventStore s;
        QString error;
        QElapsedTimer clock;
        if (!s.open(ours1m, &error) || !s.begin(&error) || !report_indexes::drop(s, &error))
            die(error);
        clock.start();
        if (!report_indexes::create(s, &error) || !s.commit(&error))
            die(error);
        std::printf("report indexes: built in %.2f s of the 1M import\n", double(clock.nsecsElapsed()) / 1e9);
    }

    // 2. Ours on 10k alerts against the store used one statement at a time
    //    (default journal and syncs), measured on a 500-alert sample and
    //    compared per alert.
    const double ours10k = bestOf(3, [&] { return oursInProcess(log10k, freshStore("ours-10k.db")); });
    const NaiveImport naive
        = naiveStatementAtATimeImport(generatedLog(n500), freshStore("naive-500.db"), kProgram);
    if (!naive.error.isEmpty() || naive.stored == 0)
        die("naive import: " + naive.error);
    const double naiveOverOurs = (naive.seconds / double(n500)) / (ours10k / double(n10k));
    std::printf("import 10k: ours %.3f s; naive (one statement at a time, default journal and syncs) %.3f s "
                "for %lld alerts; per alert naive/ours %.1f\n",
        ours10k, naive.seconds, static_cast<long long>(naive.stored), naiveOverOurs);

    // 3. Peak memory of the whole import process, 1M against 100k alerts.
    const ToolImport small = importWithTool(log100k, freshStore("ours-100k.db"));
    const double rssRatio = double(big.maxRssKb) / double(small.maxRssKb);
    std::printf("peak RSS: 1M %.1f MiB; 100k %.1f MiB; ratio %.2f (aim <= 1.2)\n", big.maxRssKb / 1024.0,
        small.maxRssKb / 1024.0, rssRatio);

    // 4. Geo lookups against the C libraries.
    QDir().mkpath(kData + "/geo");
    const GeoLookupRatios geo
        = measureGeoLookups(kData + "/geo", kProgram + "/GeoLite2-City.mmdb", int(benchSize(100000)));
    std::printf("geo lookups: legacy vs libGeoIP standard %.2f, vs libGeoIP memory cache %.2f; "
                "MaxMind DB vs libmaxminddb %.2f (ours/theirs; %.0f and %.0f lookups/s)%s%s\n",
        geo.legacy_vs_libgeoip_std, geo.legacy_vs_libgeoip_mem, geo.mmdb_vs_libmaxminddb,
        geo.legacy_lookups_per_second, geo.mmdb_lookups_per_second, geo.error.isEmpty() ? "" : "; ",
        qPrintable(geo.error));

    // 5. End to end again, 1M alerts of which a third are between IPv6 addresses.
    ToolImport v6;
    const double importV6VsSqlite3 = ratioToSqlite3Import(generatedLog(n1m, 1.0 / 3), "ours-1m-v6", &v6);
    std::printf("import 1M, a third IPv6: %.2f s (%lld rows); ratio to sqlite3 .import %.2f (aim <= 2)\n",
        v6.seconds, static_cast<long long>(v6.stored), importV6VsSqlite3);

    // 6. The other sensor formats: 1M EVE JSON alerts among 1M records of
    //    other types, and 1M alert_fast alerts.
    ToolImport eve, fast;
    const double importEveVsSqlite3 = ratioToSqlite3Import(generatedLog(n1m, 0, "eve"), "ours-1m-eve", &eve);
    std::printf("import 1M EVE JSON alerts among 1M other records: %.2f s (%lld rows); ratio to sqlite3 .import "
                "%.2f (aim <= 1.3)\n",
        eve.seconds, static_cast<long long>(eve.stored), importEveVsSqlite3);
    const double importFastVsSqlite3 = ratioToSqlite3Import(generatedLog(n1m, 0, "fast"), "ours-1m-fast", &fast);
    std::printf("import 1M alert_fast alerts: %.2f s (%lld rows); ratio to sqlite3 .import %.2f (aim <= 1.3)\n",
        fast.seconds, static_cast<long long>(fast.stored), importFastVsSqlite3);

    std::printf("import_vs_sqlite3=%.2f alerts_per_s=%.0f naive_over_ours=%.1f rss_1m_over_100k=%.2f "
                "legacy_vs_libgeoip_std=%.2f legacy_vs_libgeoip_mem=%.2f mmdb_vs_libmaxminddb=%.2f "
                "import_v6_vs_sqlite3=%.2f import_eve_vs_sqlite3=%.2f import_fast_vs_sqlite3=%.2f\n",
        importVsSqlite3, alertsPerSecond, naiveOverOurs, rssRatio, geo.legacy_vs_libgeoip_std,
        geo.legacy_vs_libgeoip_mem, geo.mmdb_vs_libmaxminddb, importV6VsSqlite3, importEveVsSqlite3,
        importFastVsSqlite3);
    return 0;
}
