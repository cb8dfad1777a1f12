#pragma once

// The main window while it imports a big log: how long the event loop is
// held up at worst, and how much slower the import runs inside the console
// than bare.

#include <QString>

struct StallFigures {
    bool ok = false;
    QString error;
    qint64 alerts = 0;          // alerts in the generated log
    double stallMs = 0;         // longest gap between two turns of a 10 ms timer during the read
    double cycleSeconds = 0;    // read_and_plot from the call to the redrawn window
    double bareSeconds = 0;     // importAlertLog alone on the same file
    double importInCycleSeconds = 0; // the import alone, inside the console's read
    double readBackSeconds = 0; // the map's locations and the event counts read from the imported table
    double importSlowdown = 0;  // cycleSeconds / bareSeconds
};

// Generates a log of `alerts` alerts (seed 7) with tools/gen_alert_log.py and
// runs the bare import and the console's read three times each, in turn,
// keeping the best time of each (ORVANTA_BENCH_VERBOSE=1 prints every round). Needs a QApplication.
StallFigures measureImportStall(qint64 alerts = 1000000);
