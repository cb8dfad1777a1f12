#pragma once

// Pieces the benchmarks share.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Makes `to` a private program folder (links to the staged files of `from`,
// leaving out what the console writes: the store, its journal files, the
// settings and url/) and the current directory, so the console finds its geo
// data there.
bool linkProgramFolder(const QString& from, const QString& to, QString* error);

// Writes a log of `alerts` alerts (seed 7) with tools/gen_alert_log.py.
bool generateAlertLog(const QString& path, qint64 alerts, QString* error, const QStringList& options = {});

// The sizes a benchmark runs at: `full` by default. With ORVANTA_BENCH_TINY set
// (the test command runs every benchmark so), a thousandth of it and at least
// `least`: a run that only shows the benchmark still works from end to end.
bool benchTiny();
qint64 benchSize(qint64 full, qint64 least = 1);

// The middle one of values (the upper middle of an even count); 0 for none.
double median(std::vector<double> values);

// A private test server run by one of the project's scripts
// (scripts/test-mariadb, scripts/test-galera) in dir, for the length of the
// benchmark: started by the constructor (ok() says whether it did), stopped
// by its process ids when the object goes.
class ScriptedServer {
public:
    ScriptedServer(const QString& script, const QString& dir, const QString& setupLib);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    bool ok() const { return m_ok; }
    const QString& dir() const { return m_dir; }
    // The lines of a file the script left in dir ("port", "ports"), trimmed;
    // line() the first.
    QStringList lines(const QString& file) const;
    QString line(const QString& file) const { return lines(file).value(0); }
    // Points unixODBC at a configuration folder of the caller's own holding
    // the server's driver entries and, as yet, no data source.
    void useOdbcConfigIn(const QString& folder) const;

private:
    bool run(const QStringList& args) const;
    QString m_script;
    QString m_dir;
    bool m_ok = false;
};

// The least of runs timings of once (seconds).
double bestOf(int runs, const std::function<double()>& once);

// Removes an SQLite file and its journal files.
void removeDatabaseFiles(const QString& path);
// A new, empty event store at path from the project's schema (any old one
// removed first); false with *error when it cannot be made.
bool newEventStore(const QString& path, QString* error);
