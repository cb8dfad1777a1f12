/*
 * Keeps the per-type counts of other EVE events under a cap, sums them, and takes the difference
 * between two snapshots of one reader.
 */
#include "ingest/line_skips.h"

// Lookup is linear. Once kMaxTypes names exist, a new type recurses under the empty name, which is
// always admitted, so the list never holds more than kMaxTypes named entries plus one empty one.
void LineSkips::countOtherEvent(std::string_view type)
{
    for (auto& [name, count] : otherEvents) {
        if (name == type) {
            ++count;
            return;
        }
    }
    if (otherEvents.size() < kMaxTypes || type.empty()) {
        otherEvents.emplace_back(type, 1);
        return;
    }
    countOtherEvent(std::string_view()); // the rest, under an empty name
}

qint64 LineSkips::otherEventTotal() const
{
    qint64 total = 0;
    for (const auto& entry : otherEvents)
        total += entry.second;
    return total;
}

// Types whose count did not grow are left out; a type absent earlier keeps its whole count.
LineSkips LineSkips::since(const LineSkips& earlier) const
{
    LineSkips out;
    out.notAnAlert = notAnAlert - earlier.notAnAlert;
    out.brokenJson = brokenJson - earlier.brokenJson;
    out.overlong = overlong - earlier.overlong;
    out.notUtf8 = notUtf8 - earlier.notUtf8;
    for (const auto& [name, count] : otherEvents) {
        qint64 before = 0;
        for (const auto& entry : earlier.otherEvents)
            if (entry.first == name)
                before = entry.second;
        if (count > before)
            out.otherEvents.emplace_back(name, count - before);
    }
    return out;
}
