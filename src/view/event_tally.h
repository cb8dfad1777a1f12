#pragma once

// EventTally: the event list's rows kept up to date alert by alert, for a
// live feed that stores every alert itself: the alerts per event text, in the
// order the event list query (count per event, grouped by event) returns
// them from the table, so the list shows exactly what the query would without
// scanning a growing table for every refresh.

#include "view/event_list.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

class EventTally {
public:
    void add(const QString& event, qint64 count = 1);
    void clear() { m_counts.clear(); }
    // One row per event text, ordered as the table's grouping orders them
    // (by the text's UTF-8 bytes).
    std::vector<EventCount> rows() const;

private:
    std::map<QByteArray, qint64> m_counts;
};
