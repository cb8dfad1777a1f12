#pragma once

// The readers of the formats beside the full-format log (see alert_reader.h
// for what every reader gives):
//   Suricata EVE JSON: the objects with "event_type":"alert"; other records
//     are counted by type. The instant comes from the stamp's own offset.
//   Snort 3 alert_json: one object per alert with whatever fields the sensor
//     writes (src_addr/src_port or src_ap "address:port"; without msg the
//     event text is the rule gid:sid:rev).
//   alert_fast (Snort 2 and 3, Suricata's fast.log): one line per alert;
//     other lines (a capture's banner and statistics) are counted.
// The year-less stamps of the last two go through clock (may be null: no
// instant then).

#include "ingest/alert_reader.h"

#include <memory>

std::unique_ptr<AlertReader> makeEveAlertReader(MinuteHistogram& histogram);
std::unique_ptr<AlertReader> makeSnort3JsonReader(MinuteHistogram& histogram, StampClock* clock);
std::unique_ptr<AlertReader> makeFastAlertReader(MinuteHistogram& histogram, StampClock* clock);

// Whether a line reads as one alert of alert_fast (for telling formats apart).
bool isFastAlertLine(QStringView line);
