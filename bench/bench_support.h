#pragma once

// Pieces the benchmarks share.

#include <QString>

#include <functional>

// Makes `to` a private program folder (links to the staged files of `from`,
// leaving out what the console writes: the store, its journal files, the
// settings and url/) and the current directory, so the console finds its geo
// data there.
bool linkProgramFolder(const QString& from, const QString& to, QString* error);

// Writes a log of `alerts` alerts (seed 7) with tools/gen_alert_log.py.
bool generateAlertLog(const QString& path, qint64 alerts, QString* error);

// The sizes a benchmark runs at: `full` by default. With ORVANTA_BENCH_TINY set
// (the test command runs every benchmark so), a thousandth of it and at least
// `least`: a run that only shows the benchmark still works from end to end.
bool benchTiny();
qint64 benchSize(qint64 full, qint64 least = 1);

// The least of runs timings of once (seconds).
double bestOf(int runs, const std::function<double()>& once);

// Removes an SQLite file and its journal files.
void removeDatabaseFiles(const QString& path);
// A new, empty event store at path from the project's schema (any old one
// removed first); false with *error when it cannot be made.
bool newEventStore(const QString& path, QString* error);
