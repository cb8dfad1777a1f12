/*
 * Counts alerts per minute slot: count() maps hours * 60 + minutes to a slot (23:59 gives 1439),
 * and countSlot() rejects anything outside 0..1440.
 */
#include "ingest/minute_histogram.h"

#include <algorithm>
#include <numeric>

void MinuteHistogram::clear() { m_counts.fill(0); }

bool MinuteHistogram::count(int hours, int minutes) { return countSlot(hours * 60 + minutes); }

bool MinuteHistogram::countSlot(int slot)
{
    if (slot < 0 || slot >= kSlots)
        return false;
    ++m_counts[size_t(slot)];
    // Keeps growing across clear(), which zeroes only the counters.
    ++m_countsMade;
    return true;
}

int MinuteHistogram::max() const { return *std::max_element(m_counts.begin(), m_counts.end()); }

long long MinuteHistogram::total() const
{
    return std::accumulate(m_counts.begin(), m_counts.end(), 0LL);
}
