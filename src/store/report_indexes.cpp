#include "store/report_indexes.h"

#include "store/event_store.h"

namespace report_indexes {

namespace {

struct Index {
    const char* name;
    const char* columns;
};

const Index kIndexes[] = {
    { "log_event", "event, wtime" },
    { "log_host", "sip, city, country" },
    { "log_dport", "dport, wtime" },
    { "log_country", "country, wtime" },
};

} // namespace

QStringList createStatements()
{
    QStringList statements;
    for (const Index& index : kIndexes)
        statements << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON log (%2)")
                          .arg(QLatin1String(index.name), QLatin1String(index.columns));
    return statements;
}

QStringList names()
{
    QStringList list;
    for (const Index& index : kIndexes)
        list << QLatin1String(index.name);
    return list;
}

bool drop(EventStore& store, QString* error)
{
    for (const Index& index : kIndexes) {
        if (!store.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index.name)), {}, error))
            return false;
    }
    return true;
}

bool create(EventStore& store, QString* error)
{
    for (const QString& statement : createStatements()) {
        if (!store.exec(statement, {}, error))
            return false;
    }
    return true;
}

bool beginBulkWrite(EventStore& store, bool replace, QString* error)
{
    // Rows added to an indexed table split index pages all over the file: a
    // cache of 64 MB (about 16,000 pages) writes each to the WAL once,
    // instead of spilling it there and reading it back.
    if (!replace && !store.exec(QStringLiteral("PRAGMA cache_size=-65536"), {}, error))
        return false;
    return store.begin(error)
        && (!replace || (store.exec(QStringLiteral("delete from log"), {}, error) && drop(store, error)));
}

bool finishBulkWrite(EventStore& store, QString* error)
{
    // The indexes of a whole table are sorted on a second core as well.
    return store.exec(QStringLiteral("PRAGMA threads=2"), {}, error) && create(store, error)
        && store.commit(error);
}

} // namespace report_indexes
