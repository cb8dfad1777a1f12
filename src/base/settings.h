#pragma once

// The settings record: every setting of the console, read from orvanta.ini at
// start-up and after every save of the settings dialog. Plain data; the file
// layout lives in settings_file.h and the dialog in shell/ui/config_dialog.h.

#include <QString>

#include <array>

// One managed server of the remote-login menu.
struct ServerSlot {
    QString name; // menu caption
    QString address; // host name or IPv4 address
    QString keyPath; // private key file for the SSH client; may be empty

    bool operator==(const ServerSlot&) const = default;
};

enum class LogSource {
    Text, // alert log from a folder, a UNC path or an http:// URL
    Sql, // Snort's SQL output database
};

struct Settings {
    static constexpr int serverCount = 5;
    static constexpr int sqlFieldCount = 7;

    QString ownHostAddress;
    QString logLocation;
    // The interval as it stands in the file (and as typed in the dialog), and
    // its value in minutes; 0 (or less) means automatic reading is off.
    QString readIntervalText = QStringLiteral("0");
    int readInterval = 0;
    QString sensorAddress;
    int skipVersionCheck = 0; // non-zero: no version check at start-up
    std::array<ServerSlot, serverCount> servers;
    LogSource logSource = LogSource::Text;
    // The SQL connection fields in the SQL settings dialog's order: data source
    // name, description, server, database, user, password, port.
    std::array<QString, sqlFieldCount> sql = defaultSqlFields();

    bool autoReadOn() const { return readInterval > 0; }

    static std::array<QString, sqlFieldCount> defaultSqlFields();

    bool operator==(const Settings&) const = default;
};
