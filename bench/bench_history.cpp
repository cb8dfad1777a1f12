// The history: what keeping it costs a read (1M alerts into the event table
// and the history together, against the plain import of the same log into an
// empty event table), what it takes on disk (10 days of 1M alerts), and what
// an automatic re-read of a grown log costs against its full read (grown by
// the next day's alerts, and by alerts repeating the first ones' stamps,
// which the history must tell from those it keeps). Logs and
// the 10M history are made in the build's bench-data folder.
// ORVANTA_BENCH_HISTORY=reread runs only the re-read figure.
//
// The last line holds every figure, each beside its anchor (the measure it
// is taken against, or its aim).

#include "bench_support.h"
#include "ingest/log_import.h"
#include "store/event_store.h"
#include "store/sqlite_history.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

const QString kProgram = QStringLiteral(ORVANTA_PROGRAM_DIR);
const QString kData = QStringLiteral(ORVANTA_BENCH_DATA);
constexpr qint64 kDayUs = qint64(86400) * 1000 * 1000;

[[noreturn]] void die(const QString& message)
{
    std::fprintf(stderr, "bench_history: %s\n", qPrintable(message));
    std::exit(1);
}

QString freshStore(const QString& name)
{
    const QString path = kData + "/history-run/" + name;
    QString error;
    if (!newEventStore(path, &error))
        die(QStringLiteral("cannot create %1: %2").arg(path, error));
    return path;
}

QString logOf(qint64 alerts)
{
    const QString path = QStringLiteral("%1/history-alerts-%2.ids").arg(kData).arg(alerts);
    QString error;
    if (!QFileInfo::exists(path)) {
        std::printf("generating %lld alerts ...\n", static_cast<long long>(alerts));
        std::fflush(stdout);
        if (!generateAlertLog(path + ".part", alerts, &error) || !QFile::rename(path + ".part", path))
            die(error);
    }
    return path;
}

double importSeconds(const QString& log, const QString& historyPath)
{
    LogImportRequest request { log, kProgram, freshStore("events.db"), kProgram, true, {} };
    if (!historyPath.isEmpty()) {
        removeDatabaseFiles(historyPath);
        request.history.location = historyPath;
        request.history.zone = QStringLiteral("UTC");
    }
    const LogImportResult r = importAlertLog(request);
    if (!r.ok)
        die(r.error);
    if (!historyPath.isEmpty() && r.counts.historyAdded != r.alertsStored)
        die(QStringLiteral("the history took %1 of %2 alerts")
                .arg(r.counts.historyAdded)
                .arg(r.alertsStored));
    return r.seconds;
}

// Ten days of the day's alerts: the history of one read, copied nine more
// times a day later each, straight through the backend in big batches.
qint64 tenDays(const QString& dayHistory, const QString& path, qint64* alerts)
{
    removeDatabaseFiles(path);
    SqliteHistory day, all;
    QString error;
    if (!day.open(dayHistory, &error) || !all.open(path, &error))
        die(error);
    std::vector<HistoryAlert> batch;
    constexpr size_t kBatch = 50000;
    HistoryAppendCounts counts;
    const auto flush = [&] {
        if (!all.append(batch, &counts, &error))
            die(error);
        batch.clear();
    };
    for (int d = 0; d < 10; ++d) {
        const bool read = day.alerts(
            {},
            [&](const HistoryAlert& a) {
                batch.push_back(a);
                batch.back().instantUs += d * kDayUs;
                if (batch.size() == kBatch)
                    flush();
                return true;
            },
            &error);
        if (!read)
            die(error);
    }
    flush();
    *alerts = counts.added;
    all.close(); // the last connection folds the WAL into the file
    return QFileInfo(path).size() + QFileInfo(path + "-wal").size();
}

// How a log grows: by alerts of the next day, as a sensor writes them after
// those already there, or by alerts with the same stamps as the first ones
// (the history then compares each with the identical alert it keeps).
enum class Growth { NextDay, SameStamps };

// Appends a generated log of alerts to path.
void grow(const QString& path, qint64 alerts, Growth growth)
{
    const QString part = kData + "/history-run/appended.ids";
    const QStringList options = growth == Growth::NextDay
        ? QStringList { QStringLiteral("--date"), QStringLiteral("06/16") }
        : QStringList {};
    QString error;
    if (!generateAlertLog(part, alerts, &error, options))
        die(error);
    QFile from(part), to(path);
    if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::Append) || to.write(from.readAll()) < 0)
        die(QStringLiteral("cannot append to %1").arg(path));
}

// An automatic re-read of log grown by grownBy alerts, over the full read of
// the log before it grew; both keep the history, as the console's reads do.
double rereadShare(const QString& log, qint64 grownBy, Growth growth)
{
    const QString growing = kData + "/history-run/growing.ids";
    QFile::remove(growing);
    if (!QFile::copy(log, growing))
        die(QStringLiteral("cannot copy %1").arg(log));
    const QString history = kData + "/history-run/reread-history.db";
    removeDatabaseFiles(history);
    LogImportRequest request { growing, kProgram, freshStore("reread.db"), kProgram, true, {} };
    request.history.location = history;
    request.history.zone = QStringLiteral("UTC");
    request.keepResumePoint = true;
    const LogImportResult full = importAlertLog(request);
    if (!full.ok || !full.resumePoint)
        die(full.ok ? QStringLiteral("the full read left no point to go on from") : full.error);
    grow(growing, grownBy, growth);
    request.resume = full.resumePoint;
    const LogImportResult again = importAlertLog(request);
    if (!again.ok || again.resumedAt == 0 || again.alertsStored != grownBy)
        die(again.ok ? QStringLiteral("the re-read did not take only the appended alerts") : again.error);
    std::printf(
        "full read of %lld alerts: %.3f s; re-read after %lld more%s: %.4f s; share %.4f (aim <= 0.02)\n",
        static_cast<long long>(full.alertsStored), full.seconds, static_cast<long long>(grownBy),
        growth == Growth::NextDay ? " of the next day" : " with the first alerts' stamps",
        again.seconds, again.seconds / full.seconds);
    return again.seconds / full.seconds;
}

struct Figure {
    QString name;
    QString text;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDir().mkpath(kData + "/history-run");
    if (benchTiny())
        std::printf("tiny run: every size cut to a thousandth, the figures mean nothing\n");
    std::vector<Figure> figures;
    const auto figure = [&](const char* name, double value, int decimals) {
        figures.push_back({ QString::fromLatin1(name), QString::number(value, 'f', decimals) });
    };

    const qint64 n1m = benchSize(1000000);
    const QString log = logOf(n1m);
    const bool rereadOnly = qEnvironmentVariable("ORVANTA_BENCH_HISTORY") == QLatin1String("reread");
    // ORVANTA_BENCH_APPEND_ONLY=1: the append figure alone, without building the 10-day history.
    const bool appendOnly = qEnvironmentVariableIntValue("ORVANTA_BENCH_APPEND_ONLY") == 1;
    const QString dayHistory = kData + "/history-run/day.db";
    if (!rereadOnly) {
        const double plain = bestOf(2, [&] { return importSeconds(log, QString()); });
        const double withHistory = bestOf(2, [&] { return importSeconds(log, dayHistory); });
        std::printf("import 1M into an empty event table: %.2f s; with the history: %.2f s; ratio %.3f (aim "
                    "<= 1.3)\n",
            plain, withHistory, withHistory / plain);
        figure("history_append_vs_import", withHistory / plain, 3);
        figure("import_1m_s", plain, 2);
    }
    if (!rereadOnly && !appendOnly) {
        QElapsedTimer clock;
        clock.start();
        qint64 alerts = 0;
        const qint64 bytes = tenDays(dayHistory, kData + "/history-run/ten-days.db", &alerts);
        std::printf(
            "history of %lld alerts (10 days): %.1f MiB, %.1f bytes an alert (aim <= 150); built in %.1f s\n",
            static_cast<long long>(alerts), bytes / 1048576.0, double(bytes) / double(alerts),
            double(clock.nsecsElapsed()) / 1e9);
        figure("bytes_per_alert", double(bytes) / double(alerts), 1);
        figure("history_alerts", double(alerts), 0);
    }
    if (!appendOnly) {
        figure("reread_share", rereadShare(log, benchSize(1000), Growth::NextDay), 4);
        figure("reread_share_same_stamps", rereadShare(log, benchSize(1000), Growth::SameStamps), 4);
    }

    QStringList line;
    for (const Figure& f : figures)
        line << f.name + QLatin1Char('=') + f.text;
    std::printf("%s\n", qPrintable(line.join(QLatin1Char(' '))));
    return 0;
}
