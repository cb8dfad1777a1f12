#pragma once

// ValuesById: values kept by a positive id that counts up from 1 (a database
// row id), for lookups in a tight loop.
//   ValuesById<Place> places;
//   if (const Place* p = places.find(id)) ...; else places.insert(id, place);
// Ids below kDenseIds sit in a plain array, grown as they come; others (and
// ids of 0 or less) in a hash. One thread; insert() may move what find() gave.

#include <QHash>

#include <algorithm>
#include <vector>

template<typename Value>
class ValuesById {
public:
    Value* find(qint64 id)
    {
        if (id > 0 && id < kDenseIds) {
            const size_t at = size_t(id);
            return at < m_dense.size() && m_dense[at].known ? &m_dense[at].value : nullptr;
        }
        const auto it = m_other.find(id);
        return it == m_other.end() ? nullptr : &*it;
    }
    Value& insert(qint64 id, const Value& value)
    {
        if (id > 0 && id < kDenseIds) {
            const size_t at = size_t(id);
            if (at >= m_dense.size())
                m_dense.resize(std::max(at + 1, 2 * m_dense.size()));
            m_dense[at] = { true, value };
            return m_dense[at].value;
        }
        return *m_other.insert(id, value);
    }

    // Calls f(value) for every value kept, in no particular order.
    template<typename F>
    void forEach(F f) const
    {
        for (const Slot& slot : m_dense) {
            if (slot.known)
                f(slot.value);
        }
        for (const Value& value : m_other)
            f(value);
    }

private:
    static constexpr qint64 kDenseIds = qint64(1) << 20;
    struct Slot {
        bool known = false;
        Value value {};
    };
    std::vector<Slot> m_dense;
    QHash<qint64, Value> m_other;
};

