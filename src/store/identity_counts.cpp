/*
 * Keeps counts in an open-addressed table with linear probing. find() locates a key or claims the
 * free slot it reaches, doubling the capacity first whenever one more entry would fill more than
 * half the table. forgetBefore() rebuilds the table at the same capacity without the old entries,
 * so references from find() become invalid.
 */
#include "store/identity_counts.h"

#include <limits>

namespace {

constexpr size_t kFirstCapacity = 1024;

} // namespace

size_t IdentityCounts::slotOf(quint64 key) const
{
    // The keys are hashes already; the multiply spreads their high bits down.
    return size_t((key * 0x9e3779b97f4a7c15ULL) >> 20) & (m_slots.size() - 1);
}

IdentityCounts::Entry& IdentityCounts::find(quint64 key)
{
    key = storedKey(key);
    // Example: an empty table gives 2 > 0, so it starts at 1024 slots; at 512 entries, 1026 >
    // 1024, so it doubles to 2048.
    if (size_t(m_size + 1) * 2 > m_slots.size())
        rebuild(m_slots.empty() ? kFirstCapacity : 2 * m_slots.size(), std::numeric_limits<qint64>::min());
    const size_t mask = m_slots.size() - 1;
    for (size_t at = slotOf(key);; at = (at + 1) & mask) {
        Entry& e = m_slots[at];
        if (e.key == key)
            return e;
        if (e.key == 0) {
            e.key = key;
            ++m_size;
            return e;
        }
    }
}

// Keeping the capacity means the table shrinks only in its entry count, never in its memory.
void IdentityCounts::forgetBefore(qint64 instantUs) { rebuild(m_slots.size(), instantUs); }

void IdentityCounts::rebuild(size_t capacity, qint64 keepFromUs)
{
    std::vector<Entry> old(capacity);
    old.swap(m_slots);
    m_size = 0;
    const size_t mask = m_slots.size() - 1;
    for (const Entry& e : old) {
        // Skips free slots and entries first met before keepFromUs; the minimum value keeps every
        // entry.
        if (e.key == 0 || e.instantUs < keepFromUs)
            continue;
        size_t at = slotOf(e.key);
        while (m_slots[at].key != 0)
            at = (at + 1) & mask;
        m_slots[at] = e;
        ++m_size;
    }
}
