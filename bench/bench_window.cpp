// The main window under load: the map's plotting tick (every 500 ms, up to
// 50,000 lines). Prints each figure beside its aim and ends with one line of
// key=value figures.

#include "bench_support.h"
#include "window_stall.h"
#include "window_tick.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    const TickFigures tick = measurePlottingTick();
    std::printf("plotting tick on a 697 x 361 map, period 500 ms (aim: at most 1%% at 50,000 points)\n");
    for (const TickFigure& row : tick.rows)
        std::printf("  %6d points, %-8s %8.2f ms per tick = %5.2f%% of the period%s\n", row.points,
                    row.realtime ? "realtime" : "import", row.msPerTick, row.share * 100.0,
                    row.fullAndGrowing ? " (list full, one alert per tick: the oldest dropped, the new one drawn in)" : "");

    const StallFigures stall = measureImportStall(benchSize(1000000));
    QByteArray stallMs = "n/a", importSlowdown = "n/a";
    if (stall.ok) {
        std::printf("import of %lld alerts in the console: longest event-loop gap %.1f ms (aim: under 100 ms)\n",
                    static_cast<long long>(stall.alerts), stall.stallMs);
        std::printf("  read_and_plot %.2f s, bare importAlertLog (with a history) %.2f s: slowdown %.3f (aim: at most 1.10)\n",
                    stall.cycleSeconds, stall.bareSeconds, stall.importSlowdown);
        std::printf("  inside the read: import %.2f s; reading back the map's locations and the event counts "
                    "takes %.2f s on its own\n",
                    stall.importInCycleSeconds, stall.readBackSeconds);
        stallMs = QByteArray::number(stall.stallMs, 'f', 1);
        importSlowdown = QByteArray::number(stall.importSlowdown, 'f', 3);
    } else {
        std::printf("import stall not measured: %s\n", qPrintable(stall.error));
    }
    std::printf("tick_ms_50k=%.2f tick_share_50k=%.4f stall_ms=%s import_slowdown=%s\n", tick.tickMs50k,
                tick.tickShare50k, stallMs.constData(), importSlowdown.constData());
    return stall.ok ? 0 : 1;
}
