// The reports over a big event table: the time to fill each of the five
// report grids, to refresh the event list and to drill down on the most
// frequent event (read on a worker, as the window does), each beside the time the sqlite3 shell takes for the same
// statements on the same store file in this run. The 1,000,000-row store is
// generated once (from the project's schema, indexes included) and kept in
// the build's bench-data folder.

#include "bench_support.h"

#include "view/drill_down_runner.h"
#include "view/event_drill_down.h"
#include "view/report_query.h"
#include "view/report_table.h"
#include "view/ui/event_list_view.h"
#include "view/ui/grid_surface.h"
#include "view/ui/report_grid.h"
#include "store/event_store.h"
#include "store/report_indexes.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

const QString kSource = QStringLiteral(ORVANTA_SOURCE_DIR);
const QString kData = QStringLiteral(ORVANTA_BENCH_DATA);
const int kRows = int(benchSize(1000000));
// Best of this many runs per side: on a shared machine a burst of load can
// slow every one of a few runs of either side.
constexpr int kRepeats = 9;

[[noreturn]] void die(const QString& message)
{
    std::fprintf(stderr, "bench_reports: %s\n", qPrintable(message));
    std::exit(1);
}

QString schemaSql()
{
    QFile schema(kSource + QStringLiteral("/data/schema/log.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        die(QStringLiteral("cannot read the schema"));
    return QString::fromUtf8(schema.readAll());
}

// A rank drawn with a heavy head, as alert data has: a few events, hosts and
// ports make most of the alerts.
int skewed(QRandomGenerator& random, int count)
{
    const double u = random.generateDouble();
    return std::min(count - 1, int(std::pow(u, 3.0) * count));
}

void generateStore(const QString& path, const QString& schema)
{
    std::printf("generating %d rows ...\n", kRows);
    std::fflush(stdout);
    QFile::remove(path);
    QString error;
    if (!EventStore::createFromSchema(path, schema, &error))
        die(error);
    EventStore store;
    // Written in bulk as an import writes: the indexes are built at the end.
    if (!store.open(path, &error) || !store.begin(&error) || !report_indexes::drop(store, &error))
        die(error);
    QRandomGenerator random(42);
    const char* const countries[] = { "JP", "US", "CN", "KR", "DE", "FR", "GB", "BR", "RU", "IN", "A2", "unknown", "" };
    const QString insert = QStringLiteral("insert into log (sip,dip,sport,dport,event,wtime,service_name,protocol,city,"
                                          "country,latitude,longitude) values (?,?,?,?,?,?,' ',' ',?,?,?,?)");
    for (int i = 0; i < kRows; ++i) {
        const int host = skewed(random, 40000);
        const int event = skewed(random, 400);
        const int port = skewed(random, 2000);
        const QString sip = host % 10 == 0 ? QStringLiteral("2001:db8::%1").arg(host, 0, 16)
                                           : QStringLiteral("%1.%2.%3.%4").arg(11 + host % 200).arg(host / 200 % 250)
                                                 .arg(host % 7 * 30).arg(1 + host % 250);
        const int second = int(random.bounded(86400));
        const QString wtime = QStringLiteral("%1/%2-%3:%4:%5")
                                  .arg(1 + random.bounded(12), 2, 10, QLatin1Char('0'))
                                  .arg(1 + random.bounded(28), 2, 10, QLatin1Char('0'))
                                  .arg(second / 3600, 2, 10, QLatin1Char('0'))
                                  .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                                  .arg(second % 60, 2, 10, QLatin1Char('0'));
        const QString country = QString::fromLatin1(countries[host % 13]);
        if (!store.exec(insert,
                        { sip, QStringLiteral("203.0.113.30"), 1024 + int(random.bounded(60000)), 1 + port * 7,
                          QStringLiteral("[1:%1:1] EVENT number %1 it's a test").arg(1000000 + event), wtime,
                          QStringLiteral("City %1").arg(host % 997), country,
                          QString::number(-60 + host % 120 + 0.5), QString::number(-170 + host % 340 + 0.25) },
                        &error))
            die(error);
    }
    if (!report_indexes::create(store, &error) || !store.commit(&error))
        die(error);
}

// An SQL text literal for the shell.
QString literal(const QString& text) { return QLatin1Char('\'') + QString(text).replace(u'\'', QStringLiteral("''")) + QLatin1Char('\''); }

// The statement with its parameters written in, for the shell.
QString inlined(const QString& sql, const QVariantList& params)
{
    QString out;
    int next = 0;
    for (const QChar c : sql) {
        if (c == u'?' && next < params.size()) {
            const QVariant& v = params[next++];
            out += v.typeId() == QMetaType::QString ? literal(v.toString()) : v.toString();
        } else {
            out += c;
        }
    }
    return out;
}

// What the shell runs for one report: its statement, and for the hour
// report the count of the table it runs besides (to say when the hours
// cover only the first alerts).
QStringList shellStatements(int number, const ReportDefinition& definition)
{
    QStringList statements { definition.statement };
    if (number == 5)
        statements << report_query::countAlertsStatement();
    return statements;
}

// One run of the sqlite3 shell over the statements, in ms by its own timer
// (the statements alone, rows formatted to /dev/null).
double sqliteRunMs(const QString& store, const QStringList& statements)
{
    QString script = QStringLiteral(".output /dev/null\n.timer on\n");
    for (const QString& s : statements)
        script += s + QStringLiteral(";\n");
    static const QRegularExpression runTime(QStringLiteral("Run Time: real ([0-9.]+)"));
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), { QStringLiteral("-batch"), store });
    shell.write(script.toUtf8());
    shell.closeWriteChannel();
    if (!shell.waitForFinished(600000) || shell.exitCode() != 0)
        die(QStringLiteral("sqlite3 failed: %1").arg(QString::fromUtf8(shell.readAllStandardError())));
    double total = 0;
    auto it = runTime.globalMatch(QString::fromUtf8(shell.readAllStandardOutput()));
    int found = 0;
    while (it.hasNext()) {
        total += it.next().captured(1).toDouble() * 1000;
        ++found;
    }
    if (found != statements.size())
        die(QStringLiteral("sqlite3 timed %1 of %2 statements").arg(found).arg(statements.size()));
    return total;
}

struct Timing {
    double ours = 1e18;
    double shell = 1e18;
};

// Best of kRepeats, in ms, of our work and of the sqlite3 shell running the
// same statements. The two take turns, so a burst of load on this shared
// machine hits both sides alike instead of one side's whole series.
Timing measure(const std::function<void()>& work, const QString& store, const QStringList& statements)
{
    Timing best;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer clock;
        clock.start();
        work();
        best.ours = std::min(best.ours, clock.nsecsElapsed() / 1e6);
        best.shell = std::min(best.shell, sqliteRunMs(store, statements));
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    // The grids need no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString schema = schemaSql();
    const QByteArray tag = QCryptographicHash::hash(schema.toUtf8(), QCryptographicHash::Sha1).toHex().left(10);
    QDir().mkpath(kData);
    const QString path = QDir(kData).filePath(
        QStringLiteral("reports-%1-%2.db")
            .arg(kRows == 1000000 ? QStringLiteral("1m") : QString::number(kRows), QString::fromLatin1(tag)));
    if (!QFileInfo::exists(path)) {
        QElapsedTimer clock;
        clock.start();
        generateStore(path, schema);
        std::printf("generated in %.1f s\n", clock.nsecsElapsed() / 1e9);
    }

    EventStore store;
    QString error;
    if (!store.open(path, &error))
        die(error);
    ReportTable table;
    table.fill();
    GridSurface grid;
    grid.resize(800, 500);

    double worstRatio = 0, worstMs = 0;
    auto report = [&](const QString& name, double ours, double shell, bool isReport) {
        // Below a millisecond (the shell's timer resolution) both count as 1 ms.
        const double ratio = std::max(ours, 1.0) / std::max(shell, 1.0);
        std::printf("%-40s ours %8.1f ms   sqlite3 %8.1f ms   ratio %5.2f\n", qPrintable(name), ours, shell, ratio);
        std::fflush(stdout);
        if (isReport) {
            worstRatio = std::max(worstRatio, ratio);
            worstMs = std::max(worstMs, ours);
        }
    };

    for (int number = 1; number <= 5; ++number) {
        const ReportDefinition& definition = table.report(number);
        size_t rows = 0;
        double queryMs = 1e18;
        const Timing timing = measure([&] {
            QElapsedTimer clock;
            clock.start();
            report_query::ReportRows result;
            if (!report_query::runReport(store, table, number, &result, &error))
                die(error);
            queryMs = std::min(queryMs, clock.nsecsElapsed() / 1e6);
            rows = result.rows.size();
            fillReportGrid(grid, definition, std::move(result), QDir::currentPath());
        }, path, shellStatements(number, definition));
        report(QStringLiteral("report %1 (%2 rows; query %3 ms)").arg(number).arg(rows).arg(queryMs, 0, 'f', 0),
               timing.ours, timing.shell, true);
    }

    GridSurface events;
    const Timing list = measure([&] {
        if (!refresh_event_list(events, store, &error))
            die(error);
    }, path, { eventListQuery() });
    report(QStringLiteral("event list"), list.ours, list.shell, false);

    // The most frequent event, as the event list shows it first, drilled
    // into as the window does: read on a worker, shown when it arrives, the
    // event loop turning meanwhile.
    const QString top = events.textAt(1, 1);
    MinuteHistogram histogram;
    PointList points;
    DrillDownRunner runner(path);
    bool arrived = false;
    QObject::connect(&runner, &DrillDownRunner::finished,
                     [&](const QString&, const std::shared_ptr<DrillDownData>& data) {
                         const DrillDownResult r = applyDrillDown(std::move(*data), histogram, points);
                         if (!r.ok)
                             die(r.error);
                         arrived = true;
                     });
    const Timing drill = measure([&] {
        arrived = false;
        runner.start(top, Qt::red);
        while (!arrived)
            app.processEvents(QEventLoop::WaitForMoreEvents);
    }, path, { inlined(eventTimesQuery(), { top }), inlined(eventLocationsQuery(), { top }) });
    const double drillRatio = std::max(drill.ours, 1.0) / std::max(drill.shell, 1.0);
    report(QStringLiteral("drill-down (%1 points)").arg(points.count()), drill.ours, drill.shell, false);

    const report_query::DetailQuery detail = report_query::detailQuery(1, top);
    const Timing details = measure([&] {
        std::vector<QStringList> rows;
        if (!report_query::runEventDetail(store, 1, top, &rows, &error))
            die(error);
        fillDetailGrid(grid, std::move(rows));
    }, path, { inlined(detail.sql, detail.params) });
    report(QStringLiteral("event detail list"), details.ours, details.shell, false);

    std::printf("worst_report_vs_sqlite3=%.2f worst_report_ms=%.0f drill_down_vs_sqlite3=%.2f\n", worstRatio, worstMs,
                drillRatio);
    return 0;
}
