#pragma once

// The naive anchor of the ingest benchmark: the event store used the plain
// way, one statement at a time. Every alert is one insert statement built as
// text and run on its own (no transaction, no prepared statement kept), with
// SQLite's default journal and syncs, and one uncached geo lookup.

#include <QString>

struct NaiveImport {
    double seconds = 0;
    qint64 stored = 0;
    QString error; // set when the run failed
};

// Imports log into the store file at store (which must hold the table log and
// be in the default rollback journal mode), geolocating with the geo data of
// programDir.
NaiveImport naiveStatementAtATimeImport(const QString& log, const QString& store, const QString& programDir);
