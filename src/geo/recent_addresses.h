#pragma once

// RecentAddresses: what IPv4 lookups of the reader gave, by address. Alert
// logs name the same attackers over and over; a repeated address then costs
// one table read instead of the walk of the database's tree.
//
//   RecentAddresses recent;
//   if (const RecentAddresses::Outcome* known = recent.find(ipnum))
//       use(known->result, known->texts);
//   else
//       recent.remember(ipnum, result, texts);  // after the real lookup
//
// States: empty -> remembering (four outcomes per set of addresses; a full
// set gives up its places in turn). The texts remembered belong to someone
// else (the record cache, or constants): when those go, clear() must forget
// them too.
// Thread use: one thread, like the reader that owns it.
// Failure: none. Memory: 4 MiB once the first outcome is remembered.

#include "geo/location_text_cache.h"

#include <QtGlobal>

#include <algorithm>
#include <vector>

namespace geo {

class RecentAddresses {
public:
    struct Outcome {
        quint32 ipnum = 0;
        int result = kNone;
        const LocationTexts* texts = nullptr;
    };

    // The outcome remembered for the address, or nullptr.
    const Outcome* find(quint32 ipnum) const
    {
        if (m_sets.empty())
            return nullptr;
        const Outcome* set = m_sets[setOf(ipnum)].ways;
        for (int way = 0; way < kWays; ++way) {
            if (set[way].ipnum == ipnum && set[way].result != kNone)
                return &set[way];
        }
        return nullptr;
    }

    // Takes a free place in the address's set, else the next one in turn.
    void remember(quint32 ipnum, int result, const LocationTexts* texts)
    {
        if (m_sets.empty())
            m_sets.resize(size_t(1) << kSetBits);
        Outcome* set = m_sets[setOf(ipnum)].ways;
        int way = 0;
        while (way < kWays && set[way].result != kNone)
            ++way;
        if (way == kWays)
            way = int(m_turn++ % kWays);
        set[way] = { ipnum, result, texts };
    }

    // Forgets every outcome (keeps the table).
    void clear() { std::fill(m_sets.begin(), m_sets.end(), Set()); }

private:
    static constexpr int kNone = -1; // a free place's result
    // Sets of four 16-byte outcomes: one cache line is read per lookup.
    static constexpr int kWays = 4;
    static constexpr int kSetBits = 16;

    struct alignas(64) Set {
        Outcome ways[kWays];
    };

    static size_t setOf(quint32 ipnum) { return size_t((ipnum * 0x9E3779B1u) >> (32 - kSetBits)); }

    quint32 m_turn = 0;
    std::vector<Set> m_sets;
};

} // namespace geo
