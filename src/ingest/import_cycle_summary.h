#pragma once

// What the window redraws after an import, read from the event table in one
// pass instead of two sorting queries: the distinct locations for the map and
// the number of alerts per event for the event list.
//
// The results are the same rows, in the same order, as
//   select distinct city,latitude,longitude from log     (first appearance)
//   select count(*),event from log group by event        (NULL first, then
//                                                         the texts bytewise)
// give; only faster on a big table (hashing, no sorter over every row).

#include <QString>

#include <utility>
#include <vector>

class EventStore;

struct EventTableSummary {
    struct Location {
        QString latitude;   // the stored texts; NULL reads as empty
        QString longitude;
    };
    // Distinct (city, latitude, longitude) in order of first appearance, at
    // most maxLocations of them.
    std::vector<Location> locations;
    // How many distinct locations the table holds (more than locations.size()
    // when the cap cut the list).
    qint64 distinctLocations = 0;
    // (count, event) per distinct event text; a NULL event reads as empty.
    std::vector<std::pair<qint64, QString>> eventCounts;
};

// One scan of the table `log`. Fails (false, *error) when the query fails;
// *summary is then left as it was. Same thread as the store.
bool summariseEventTable(EventStore& store, qsizetype maxLocations, EventTableSummary* summary,
                         QString* error = nullptr);
