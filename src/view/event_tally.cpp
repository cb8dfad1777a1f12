#include "view/event_tally.h"

bool EventTally::add(const QString& event, qint64 count)
{
    // Longer than any listed text can be in UTF-8: never converted.
    if (event.size() > kMaxTextBytes) {
        m_leftOutAlerts += count;
        return false;
    }
    QByteArray key = event.toUtf8();
    if (key.size() > kMaxTextBytes) {
        m_leftOutAlerts += count;
        return false;
    }
    if (auto it = m_counts.find(key); it != m_counts.end()) {
        it->second += count;
        return true;
    }
    if (int(m_counts.size()) >= kMaxEvents || m_bytes + key.size() > kMaxTotalBytes) {
        m_leftOutAlerts += count;
        return false;
    }
    m_bytes += key.size();
    m_counts.emplace(std::move(key), count);
    return true;
}

void EventTally::clear()
{
    m_counts.clear();
    m_bytes = 0;
    m_leftOutAlerts = 0;
}

std::vector<EventCount> EventTally::rows() const
{
    std::vector<EventCount> out;
    out.reserve(m_counts.size());
    for (const auto& [event, count] : m_counts)
        out.push_back({count, QString::fromUtf8(event)});
    return out;
}
