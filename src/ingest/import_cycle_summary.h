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

#include "ingest/line_skips.h"

#include <QMap>
#include <QString>

#include <utility>
#include <vector>

class EventStore;
struct AlertRecord;

// What became of the address lines of one read, for the summary the operator
// sees after it (status area, orvanta-import): nothing is left out unsaid.
struct ReadCounts {
    qint64 found = 0;              // address lines read
    qint64 stored = 0;             // rows stored
    qint64 ipv6 = 0;               // stored rows with an IPv6 source or destination
    qint64 unlocatedAlerts = 0;    // stored rows whose source has no location (no line on the map)
    qint64 unlocatedAddresses = 0; // distinct sources among them
    qint64 notInChart = 0;         // stored rows without a usable time stamp (not in the chart)
    qint64 skippedNoTimeStamp = 0; // lines that start with the address (e.g. a dump's inner line)
    qint64 skippedNotAddress = 0;  // lines whose source is no address
    qint64 linesCut = 0;           // overlong lines read only up to 64 KiB
    qint64 portsOutOfRange = 0; // stored rows with a port beyond 0-65535 (stored as 0)
    bool appendedOnly = false; // only what the log grew by was read: the counts are of that part
    LineSkips lineSkips; // lines the log's reader passed over, by reason; other EVE records by type
    bool historyOn = false;        // the read kept its alerts in the history
    qint64 historyAdded = 0;       // alerts new to the history
    qint64 historyAlreadyKept = 0; // alerts the history held already (an earlier read of the same)
    // Alerts read per sensor name, for a read that spans several sensors
    // (empty for a read of one: the summary then names none).
    QMap<QString, qint64> perSensor;

    qint64 skipped() const { return skippedNoTimeStamp + skippedNotAddress; }
};

// Counts one address line that was handed to the writer (stored: a row was
// written for it). The location counts come from the writer, not from here.
void countRecord(ReadCounts& counts, const AlertRecord& record, bool stored);

// The summary as one Japanese line, e.g.
// "アドレス行 1,200 件を検出、1,200 件を保存（うち IPv6 717 件）／位置不明 35 件（12 アドレス、地図に線なし）
//  ／保存したがグラフ外 0 件（時刻を読めない行）／読み飛ばし 0 件"
// with the reasons for skipped lines in brackets when there are any, and
// "／履歴に新規 N 件（保存済み M 件）" when the read kept a history, and
// "ログの追記分: " before it all when only what the log grew by was read. The two
// time counts are named apart: stored rows whose time stamp the chart cannot
// place, and address lines not stored because no time stamp opens them.
QString readSummaryText(const ReadCounts& counts);

// Counts per sensor name as one Japanese phrase, names in order:
// "センサー別: ids1:eth0 120 件、ids2:eth1 30 件".
QString perSensorText(const QMap<QString, qint64>& counts);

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
    // Rows whose latitude or longitude is empty or NULL (the geo data had no
    // location for the source), and the distinct sources among them.
    qint64 unlocatedAlerts = 0;
    qint64 unlocatedAddresses = 0;
};

// One scan of the table `log`. Fails (false, *error) when the query fails;
// *summary is then left as it was. Same thread as the store.
bool summariseEventTable(EventStore& store, qsizetype maxLocations, EventTableSummary* summary,
                         QString* error = nullptr);
