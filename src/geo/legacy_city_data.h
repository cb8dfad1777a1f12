#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

namespace geo {

// The legacy GeoIP City binary layout, read from a block of bytes (normally a
// read-only map of the whole file). The block is not owned and must outlive
// the object. Every read is checked against the block's size, so malformed,
// truncated or hostile files never cause a read outside it.
//
// Layout: a tree of `segments` nodes of 6 bytes (two little-endian 3-byte
// pointers, bit 0 then bit 1), followed by the location records. A pointer at
// or above `segments` is a leaf; leaf p's record starts at byte
// p + 5 * segments; the leaf equal to `segments` means "no record" and points
// at the first byte after the tree.
class LegacyCityData {
public:
    // Tree size used when the file carries no City structure description.
    static constexpr quint32 kDefaultSegments = 2035701;
    // Bytes of a location record that are looked at.
    static constexpr int kRecordWindow = 50;

    struct Record {
        quint8 countryIndex = 0;
        const char* city = nullptr;  // points into the block, not terminated
        int cityLength = 0;
        quint32 latitude = 0;        // raw 24-bit values: degrees = value / 10000 - 180
        quint32 longitude = 0;
    };

    LegacyCityData() = default;
    // Reads the structure description near the end of the block: the marker
    // FF FF FF within the last 22 bytes, then the edition byte and, for the
    // City editions, a 3-byte segment count. Without one (or for another
    // edition) the tree is taken to have kDefaultSegments nodes.
    LegacyCityData(const uchar* data, qint64 size);

    quint32 segments() const { return m_segments; }
    bool hasCityStructureInfo() const { return m_described; }

    // Walks the tree for the address, most significant bit first, and stores
    // the leaf reached (0 when 32 levels pass without one). Returns false when
    // a node lies beyond the end of the block.
    bool findLeaf(quint32 ipnum, quint32* leaf) const;

    // Decodes the record of a leaf. Returns false when the record starts
    // beyond the block, or its region, city, postal code and six coordinate
    // bytes do not fit in the record window or in the block.
    bool record(quint32 leaf, Record* out) const;

private:
    bool walk(quint32 node, int depth, quint32 ipnum, quint32* leaf) const;
    void indexTopLevels(quint32 node, int depth, quint32 prefix);

    const uchar* m_data = nullptr;
    qint64 m_size = 0;
    quint32 m_segments = kDefaultSegments;
    bool m_described = false;
    // Where the first m_topBits levels of the walk end for each prefix of that
    // many bits: a node number, a leaf (flagged) or "beyond the end". Built
    // once from the tree (4 bytes an entry, at most 1 MiB); saves up to 18 of
    // the 32 dependent node reads of every lookup.
    int m_topBits = 0;
    std::vector<quint32> m_top;
};

// The country text for a record's country byte: "unknown" for 0, the legacy
// two-letter code for 1 to 246 (1 AP, 2 EU, 3 AD, ..., 246 O1), an empty text
// above. The returned texts are shared constants: copying them allocates nothing.
const QString& legacyCountryCode(quint8 index);

} // namespace geo
