#pragma once

// Where the history is: the text a caller names it by (orvanta-history
// --db LOCATION, the console's options) and the backend that opens it.
//   std::unique_ptr<HistoryBackend> h = openHistoryBackend(location, &error);
// A location is an SQLite file path (created when missing) or a MariaDB
// history in the form:
//   mariadb://USER@HOST1[:PORT][,HOST2[:PORT]...][/DATABASE]
// (a bracketed IPv6 address as [fd00::5]:3307; USER percent-encoded when it
// holds "@", ":" or "/"; DATABASE defaults to orvanta_history). The password
// never appears in the location: it comes from ORVANTA_HISTORY_PASSWORD, or,
// when that is not set, from ORVANTA_SQL_PASSWORD (the SQL source's). A
// location with a password in it is refused.
//   MariaDbHistorySettings s;
//   if (!parseMariaDbLocation(location, &s, &error)) ...;   // error in Japanese
//   s.password = historyPasswordFromEnvironment();
// The result is one connection for the calling thread; open one per thread.
// Failure: nullptr with a Japanese message naming the file or the servers.

#include "base/console_options.h"
#include "store/history_backend.h"
#include "store/mariadb_history.h"

#include <memory>

std::unique_ptr<HistoryBackend> openHistoryBackend(const QString& location, QString* error);
// The default history file in a folder: folder/orvanta-history.db.
QString defaultHistoryLocation(const QString& folder);

bool isMariaDbLocation(const QString& location); // starts with "mariadb://"
bool parseMariaDbLocation(const QString& location, MariaDbHistorySettings* settings, QString* error);
QString historyPasswordFromEnvironment();
// The MariaDB history of a location, opened (connected, schema made). Null
// with *error when the location does not read or no server answers.
std::unique_ptr<HistoryBackend> openMariaDbHistory(const QString& location, QString* error);

// The console's settings for a MariaDB history (server list, port, database,
// user), with the password kept where the SQL source keeps its own.
MariaDbHistorySettings mariaDbHistorySettings(const ConsoleOptions& options, const QString& password);
