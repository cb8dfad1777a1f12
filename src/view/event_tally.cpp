#include "view/event_tally.h"

void EventTally::add(const QString& event, qint64 count) { m_counts[event.toUtf8()] += count; }

std::vector<EventCount> EventTally::rows() const
{
    std::vector<EventCount> out;
    out.reserve(m_counts.size());
    for (const auto& [event, count] : m_counts)
        out.push_back({count, QString::fromUtf8(event)});
    return out;
}
