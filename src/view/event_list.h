#pragma once

// The main window's event list as data: the number of alerts per distinct
// event text, as the event table holds them.

#include <QString>

#include <vector>

class EventStore;

struct EventCount {
    qint64 count = 0;
    QString event; // a NULL event text reads as empty
};

// "select count(*),event from log group by event"
QString eventListQuery();

// Runs the event list query. On failure returns false with *error set and
// leaves *rows untouched.
bool queryEventCounts(EventStore& store, std::vector<EventCount>* rows, QString* error = nullptr);
