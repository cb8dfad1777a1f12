#pragma once

// IdentityCounts: how many alerts of each identity a read has met, by the
// identity's 64-bit hash, with the instant it was first met.
//   IdentityCounts seen;
//   IdentityCounts::Entry& e = seen.find(hash); // count 0: met for the first time
//   seen.forgetBefore(instantUs);               // identities first met before it go
// A read looks up one identity per alert: the table is one array probed in
// place (a look-up touches one cache line, where a general hash table touches
// two or three). A reference from find() holds until the next call.

#include <QtGlobal>

#include <vector>

class IdentityCounts {
public:
    struct Entry {
        quint64 key = 0; // 0: a free slot
        qint64 instantUs = 0;
        qint64 count = 0;
    };

    // The entry of key, added with a count of 0 when it is new.
    Entry& find(quint64 key);
    // Starts fetching the memory find(key) will probe.
    void prefetch(quint64 key) const
    {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[slotOf(storedKey(key))]);
    }
    qsizetype size() const { return m_size; }
    void forgetBefore(qint64 instantUs);

private:
    // Key 0 marks a free slot: a hash of 0 is counted as 1.
    static quint64 storedKey(quint64 key) { return key == 0 ? 1 : key; }
    size_t slotOf(quint64 key) const;
    void rebuild(size_t capacity, qint64 keepFromUs);

    std::vector<Entry> m_slots; // a power of two, at most half full
    qsizetype m_size = 0;
};
