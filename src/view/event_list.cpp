#include "view/event_list.h"

#include "store/event_store.h"

QString eventListQuery() { return QStringLiteral("select count(*),event from log group by event"); }

bool queryEventCounts(EventStore& store, std::vector<EventCount>* rows, QString* error)
{
    std::vector<EventCount> result;
    const bool ok = store.query(eventListQuery(), {}, [&](const QVariantList& row) {
        EventCount entry;
        if (row.size() >= 1)
            entry.count = row[0].toLongLong();
        if (row.size() >= 2 && row[1].isValid())
            entry.event = row[1].toString();
        result.push_back(std::move(entry));
    }, error);
    if (ok)
        *rows = std::move(result);
    return ok;
}
