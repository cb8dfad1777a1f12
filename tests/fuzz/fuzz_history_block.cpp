// History blocks as a damaged or hostile file could hold them: the first
// input byte times four is the length of the instants blob, the rest after
// it the rows blob. Whatever unpacks must pack again into blobs that unpack
// to the same rows.

#include "store/history_block.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

bool same(const HistoryBlockRow& a, const HistoryBlockRow& b)
{
    return a.instantUs == b.instantUs && a.seq == b.seq && a.ordinal == b.ordinal && a.event == b.event
        && a.detail == b.detail && a.place == b.place && a.sip == b.sip && a.sport == b.sport && a.dip == b.dip
        && a.dport == b.dport && a.stamp == b.stamp && a.wtimeBytes() == b.wtimeBytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t cut = std::min<size_t>(size - 1, size_t(data[0]) * 4);
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    const QByteArrayView instants(bytes, qsizetype(cut));
    const QByteArrayView rows(bytes + cut, qsizetype(size - 1 - cut));
    std::vector<qint64> when;
    history_block::unpackInstants(instants, &when);
    std::vector<HistoryBlockRow> back;
    if (!history_block::unpack(instants, rows, &back))
        return 0;
    std::vector<const HistoryBlockRow*> order;
    for (const HistoryBlockRow& row : back)
        order.push_back(&row);
    const PackedBlock again = history_block::pack(order);
    std::vector<HistoryBlockRow> twice;
    if (!history_block::unpack(again.instants, again.rows, &twice) || twice.size() != back.size())
        std::abort();
    for (size_t i = 0; i < back.size(); ++i)
        if (!same(back[i], twice[i]))
            std::abort();
    return 0;
}
