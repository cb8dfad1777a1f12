/*
 * Builds the cache's slot table at the first insert and hands out entries in order, so clearing a
 * full cache frees every slot and reuses the entries.
 */
#include "geo/location_text_cache.h"

#include <algorithm>

namespace geo {

LocationTextCache::LocationTextCache(int capacity)
    : m_capacity(std::max(capacity, 1))
{
}

LocationTexts* LocationTextCache::insert(quint64 key)
{
    if (m_slots.empty()) {
        int bits = 1;
        // Twice the capacity, rounded up to a power of two (capacity 3 gives 8 slots), keeps the
        // table at most half full.
        while ((size_t(1) << bits) < size_t(m_capacity) * 2)
            ++bits;
        m_slots.assign(size_t(1) << bits, kFree);
        m_mask = m_slots.size() - 1;
        m_shift = 64 - bits;
        m_entries.reserve(size_t(m_capacity));
    }
    if (m_used == m_capacity)
        clear();
    const quint32 number = quint32(m_used++);
    if (number == m_entries.size())
        m_entries.emplace_back();
    m_entries[number].key = key;
    size_t i = slotOf(key);
    while (m_slots[i] != kFree)
        i = (i + 1) & m_mask;
    m_slots[i] = number;
    return &m_entries[number].texts;
}

void LocationTextCache::clear()
{
    std::fill(m_slots.begin(), m_slots.end(), kFree);
    m_used = 0;
}

} // namespace geo
