#pragma once

// Where the history lives, as the command line's --db and the console's
// settings name it. This part knows the MariaDB form:
//   mariadb://USER@HOST1[:PORT][,HOST2[:PORT]...][/DATABASE]
// (a bracketed IPv6 address as [fd00::5]:3307; USER percent-encoded when it
// holds "@", ":" or "/"; DATABASE defaults to orvanta_history). The password
// never appears in the location: it comes from ORVANTA_HISTORY_PASSWORD, or,
// when that is not set, from ORVANTA_SQL_PASSWORD (the SQL source's). A
// location with a password in it is refused.
//   MariaDbHistorySettings s;
//   if (!parseMariaDbLocation(location, &s, &error)) ...;   // error in Japanese
//   s.password = historyPasswordFromEnvironment();
// Pure functions; any thread.

#include "base/console_options.h"
#include "store/history_backend.h"
#include "store/mariadb_history.h"

#include <memory>

bool isMariaDbLocation(const QString& location); // starts with "mariadb://"
bool parseMariaDbLocation(const QString& location, MariaDbHistorySettings* settings, QString* error);
QString historyPasswordFromEnvironment();
// The MariaDB history of a location, opened (connected, schema made). Null
// with *error when the location does not read or no server answers.
std::unique_ptr<HistoryBackend> openMariaDbHistory(const QString& location, QString* error);

// The console's settings for a MariaDB history (server list, port, database,
// user), with the password kept where the SQL source keeps its own.
MariaDbHistorySettings mariaDbHistorySettings(const ConsoleOptions& options, const QString& password);
