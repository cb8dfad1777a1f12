#include "ingest/line_skips.h"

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
