#pragma once

// LocationTextCache: the four texts of database records already looked up,
// kept by the record's key (a legacy leaf, or a MaxMind DB data offset with
// the file it is in), so that a record is decoded and formatted once however
// many addresses lead to it.
//
//   LocationTextCache cache;
//   const LocationTexts* texts = cache.find(key);
//   if (!texts) {
//       LocationTexts* fresh = cache.insert(key);
//       ... write the four texts into *fresh ...
//       texts = fresh;
//   }
//
// States: empty -> holding up to `capacity` records -> (full: the next insert
// drops them all and starts over) -> ... . Memory is bounded by the capacity;
// the entries' storage is kept and reused after a drop.
// Thread use: one thread; the owner (the reader) is not shared either.
// Failure: none; a key may be any 64-bit value.
// An entry's address stays valid for the cache's life; its texts change only
// when the entry is handed out again by insert.

#include <QString>
#include <QtGlobal>

#include <vector>

namespace geo {

// What the reader shows for one record.
struct LocationTexts {
    QString country;
    QString city;
    QString latitude;
    QString longtude;
};

class LocationTextCache {
public:
    static constexpr int kDefaultCapacity = 1 << 16;

    // capacity: records held at most (at least 1).
    explicit LocationTextCache(int capacity = kDefaultCapacity);

    // The texts stored under key, or nullptr.
    const LocationTexts* find(quint64 key) const
    {
        if (m_slots.empty())
            return nullptr;
        for (size_t i = slotOf(key);; i = (i + 1) & m_mask) {
            const quint32 slot = m_slots[i];
            if (slot == kFree)
                return nullptr;
            const Entry& entry = m_entries[slot];
            // The texts run into the entry's second cache line: fetch it
            // while the first (with the key) is on its way.
            __builtin_prefetch(reinterpret_cast<const char*>(&entry) + 64);
            if (entry.key == key)
                return &entry.texts;
        }
    }

    // The entry for a key that find() did not have, to be written by the
    // caller; it may still hold the texts of a dropped record.
    LocationTexts* insert(quint64 key);

    // Drops every record (entries are kept for reuse).
    void clear();

    int size() const { return m_used; }
    int capacity() const { return m_capacity; }

private:
    static constexpr quint32 kFree = ~quint32(0);

    // The key beside the texts: the line that holds it holds the first texts.
    struct Entry {
        quint64 key = 0;
        LocationTexts texts;
    };

    size_t slotOf(quint64 key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift); }

    int m_capacity;
    int m_used = 0;
    int m_shift = 64;
    size_t m_mask = 0;
    // Open addressing, linear probing, at most half full: entry numbers,
    // kFree for a free slot. Four bytes a slot keep the table small enough
    // to stay in the processor's cache beside the map of the file.
    std::vector<quint32> m_slots;
    // Reserved to the capacity at the first insert, so entries never move
    // (and pages not yet written are not yet memory).
    std::vector<Entry> m_entries;
};

} // namespace geo
