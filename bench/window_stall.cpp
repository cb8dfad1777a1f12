#include "window_stall.h"

#include "bench_support.h"

#include "ingest/log_import.h"
#include "ingest/import_cycle_summary.h"
#include "view/point_list.h"
#include "shell/ui/main_window.h"
#include "store/event_store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// The queries the console runs after an import to redraw: every distinct
// location for the map and the alert count of every event.
double readBack(const QString& store, QString* error)
{
    EventStore connection;
    if (!connection.open(store, error))
        return -1;
    QElapsedTimer clock;
    clock.start();
    EventTableSummary summary;
    if (!summariseEventTable(connection, PointList::kCapacity, &summary, error))
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

double bareImport(const QString& folder, const QString& log, double* readBackSeconds, QString* error)
{
    const QString store = folder + QStringLiteral("/bare.db");
    if (!EventStore::replaceWithTemplate(folder + QStringLiteral("/orvanta_org.db"), store, error))
        return -1;
    QElapsedTimer clock;
    clock.start();
    // The console keeps every read in its history: so does this one, in a
    // history of its own kept from round to round as the console's is.
    LogImportRequest request { log, folder, store, folder, true, {} };
    request.history.location = folder + QStringLiteral("/bare-history.db");
    const LogImportResult result = importAlertLog(request);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (result.ok)
        *readBackSeconds = readBack(store, error);
    QFile::remove(store);
    QFile::remove(store + QStringLiteral("-wal"));
    QFile::remove(store + QStringLiteral("-shm"));
    if (!result.ok) {
        *error = result.error;
        return -1;
    }
    return seconds;
}

// One read in the console; returns its time and the longest event-loop gap.
bool consoleRead(Form1& window, const QString& log, double* seconds, double* stallMs, QString* error)
{
    window.console().settings().logSource = LogSource::Text;
    window.console().settings().logLocation = log;
    bool ok = false;
    QEventLoop loop;
    const auto done = QObject::connect(&window, &Form1::readFinished, &loop, [&](bool result) {
        ok = result;
        loop.quit();
    });
    QElapsedTimer sinceTurn;
    qint64 worst = 0;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        worst = std::max(worst, sinceTurn.nsecsElapsed());
        sinceTurn.restart();
    });

    QElapsedTimer clock;
    clock.start();
    sinceTurn.start();
    probe.start();
    if (!window.read_and_plot()) {
        *error = QStringLiteral("the console refused to read");
        return false;
    }
    loop.exec();
    *seconds = clock.nsecsElapsed() / 1e9;
    probe.stop();
    worst = std::max(worst, sinceTurn.nsecsElapsed());
    QObject::disconnect(done);
    *stallMs = worst / 1e6;
    return ok;
}

} // namespace

StallFigures measureImportStall(qint64 alerts)
{
    StallFigures figures;
    figures.alerts = alerts;
    const QString previousCurrent = QDir::currentPath();
    QTemporaryDir dir;
    if (!dir.isValid() || !linkProgramFolder(QStringLiteral(ORVANTA_PROGRAM_DIR), dir.path(), &figures.error))
        return figures;
    const QString log = dir.filePath(QStringLiteral("big.ids"));
    if (!generateAlertLog(log, alerts, &figures.error))
        return figures;

    Form1 window(dir.path());
    if (!window.startupOk()) {
        figures.error = window.startupError();
        QDir::setCurrent(previousCurrent);
        return figures;
    }
    QString message;
    window.setMessageSink([&](const QString&, const QString& text) { message = text; });
    window.show();
    QCoreApplication::processEvents();

    double bestBare = 1e300, bestCycle = 1e300, bestReadBack = 1e300, bestInCycle = 1e300, worstStall = 0;
    for (int round = 0; round < 3; ++round) {
        double back = 0;
        const double bare = bareImport(dir.path(), log, &back, &figures.error);
        if (bare < 0 || back < 0)
            break;
        double cycle = 0, stall = 0;
        if (!consoleRead(window, log, &cycle, &stall, &figures.error)) {
            if (figures.error.isEmpty())
                figures.error = message;
            break;
        }
        bestBare = std::min(bestBare, bare);
        bestReadBack = std::min(bestReadBack, back);
        if (qEnvironmentVariableIsSet("ORVANTA_BENCH_VERBOSE"))
            std::fprintf(stderr, "round %d: bare %.2f s, read %.2f s (import %.2f s), read-back %.2f s, gap %.1f ms\n",
                         round, bare, cycle, window.console().lastImport().seconds, back, stall);
        if (cycle < bestCycle)
            bestInCycle = window.console().lastImport().seconds;
        bestCycle = std::min(bestCycle, cycle);
        worstStall = std::max(worstStall, stall);
        figures.ok = true;
    }
    QDir::setCurrent(previousCurrent);
    if (!figures.ok)
        return figures;
    figures.ok = figures.error.isEmpty();
    figures.stallMs = worstStall;
    figures.cycleSeconds = bestCycle;
    figures.bareSeconds = bestBare;
    figures.readBackSeconds = bestReadBack;
    figures.importInCycleSeconds = bestInCycle;
    figures.importSlowdown = bestCycle / bestBare;
    return figures;
}
