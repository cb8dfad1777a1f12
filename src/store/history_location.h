#pragma once

// Where the history is: the text a caller names it by (orvanta-history
// --db FILE, the console's options) and the backend that opens it.
//   std::unique_ptr<HistoryBackend> h = openHistoryBackend(location, &error);
// Today a location is an SQLite file path (created when missing). The
// result is one connection for the calling thread; open one per thread.
// Failure: nullptr with a Japanese message naming the file.

#include "store/history_backend.h"

#include <memory>

std::unique_ptr<HistoryBackend> openHistoryBackend(const QString& location, QString* error);
// The default history file in a folder: folder/orvanta-history.db.
QString defaultHistoryLocation(const QString& folder);
