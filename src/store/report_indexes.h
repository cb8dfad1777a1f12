#pragma once

// The indexes of the table log that the reports read by: the event, the
// attacking host, the destination port and the country, each with the time
// where a detail list wants its newest alerts first. The template store is
// made with them (data/schema/log.sql holds the same statements).
//
// Keeping an index up to date row by row is what makes a bulk import slow, so
// a bulk import drops them before it writes and builds them again, sorted in
// one go, before it commits: report_indexes::drop(), then create().

#include <QStringList>

class EventStore;

namespace report_indexes {

// "CREATE INDEX IF NOT EXISTS log_event ON log (event, wtime)", ...
QStringList createStatements();

// The names of those indexes.
QStringList names();

// Both run in the caller's transaction, if one is open. Fail with *error set.
bool drop(EventStore& store, QString* error = nullptr);
bool create(EventStore& store, QString* error = nullptr);

// A bulk write of the table, as every alert source does it: opens a
// transaction and, with replace, empties the table and drops the indexes.
// finishBulkWrite() builds them again and commits. On failure the caller rolls
// back, which leaves table and indexes as they were.
bool beginBulkWrite(EventStore& store, bool replace, QString* error = nullptr);
bool finishBulkWrite(EventStore& store, QString* error = nullptr);

} // namespace report_indexes
