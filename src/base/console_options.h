#pragma once

// ConsoleOptions: the settings beyond orvanta.ini's fixed nineteen lines (the
// history, time zones, log format, sensor names, the history's database).
// They live in orvanta-options.ini (UTF-8, key=value, [sections]) beside
// orvanta.ini, which keeps its layout. A missing file gives the defaults; a
// value that does not read keeps its default and is named in the load's
// problems.
//   ConsoleOptionsLoad l = loadConsoleOptions(programDir + "/orvanta-options.ini");
//   writeConsoleOptions(path, options, &error);

#include <QList>
#include <QString>
#include <QStringList>

// A named sensor of the realtime link (the sender's IPv4 or IPv6 address).
struct NamedSensor {
    QString address;
    QString name;
    bool operator==(const NamedSensor&) const = default;
};

struct ConsoleOptions {
    // History
    bool historyOn = true;
    int historyKeepDays = 90;
    qint64 historyMaxMegabytes = 4096; // 0: no size limit
    // "sqlite" (orvanta-history.db in the program folder) or "mariadb".
    QString historyBackend = QStringLiteral("sqlite");
    QStringList historyServers; // MariaDB: the servers (Galera nodes) in the order tried, "host" or "host:port"
    int historyPort = 3306;
    QString historyDatabase = QStringLiteral("orvanta_history");
    QString historyUser;
    // Not in this file: the MariaDB password is kept as the SQL source's is.

    // Time zones: "" (this computer's zone), "UTC" or an IANA name.
    QString sensorZone;
    QString sqlServerZone;

    // The alert log's format: "auto" (recognised from the first lines),
    // "full", "fast", "eve", "snort3json".
    QString logFormat = QStringLiteral("auto");
    // The log source's sensor name; empty: the log file's name or the URL's host.
    QString logSensorName;
    // The realtime link's named sensors; the settings' single sensor address,
    // when set, is listed first by the console. Empty: every sender accepted.
    QList<NamedSensor> sensors;

    bool operator==(const ConsoleOptions&) const = default;
};

struct ConsoleOptionsLoad {
    ConsoleOptions options;
    QString problems; // Japanese, one line per value that did not read; empty when all did
};

ConsoleOptionsLoad loadConsoleOptions(const QString& path);
// Writes the whole file at once (owner-only permissions); the old one stays on failure.
bool writeConsoleOptions(const QString& path, const ConsoleOptions& options, QString* error);
QString consoleOptionsFileName(); // "orvanta-options.ini"
