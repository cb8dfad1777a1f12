#include "geo/legacy_city_data.h"

#include <algorithm>
#include <array>

namespace geo {

namespace {

constexpr int kRecordLength = 3;        // bytes per tree pointer
constexpr int kStructureInfoSearch = 20; // positions searched for the marker
constexpr quint8 kCityEditionRev1 = 2;
constexpr quint8 kCityEditionRev0 = 6;
constexpr quint8 kOldEditionOffset = 105; // editions once were written plus 105
constexpr int kMaxTopBits = 18;             // levels resolved by the prefix index at most
constexpr quint32 kLeafFlag = 0x80000000u;  // pointers are 24-bit, so this bit is free
constexpr quint32 kBeyondEnd = 0xFFFFFFFFu;

// Index 1 upwards, two letters each; index 0 has no entry.
constexpr char kCountryCodes[] =
    "APEUADAEAFAGAIALAMANAOAQARASATAUAWAZBABBBDBEBFBGBHBIBJBMBNBOBRBSBTBVBWBYBZCACCCDCFCGCHCICKCLCMCNCOCRCUCVCXCYCZ"
    "DEDJDKDMDODZECEEEGEHERESETFIFJFKFMFOFRFXGAGBGDGEGFGHGIGLGMGNGPGQGRGSGTGUGWGYHKHMHNHRHTHUIDIEILINIOIQIRISITJMJOJP"
    "KEKGKHKIKMKNKPKRKWKYKZLALBLCLILKLRLSLTLULVLYMAMCMDMGMHMKMLMMMNMOMPMQMRMSMTMUMVMWMXMYMZNANCNENFNGNINLNONPNRNUNZOM"
    "PAPEPFPGPHPKPLPMPNPRPSPTPWPYQARERORURWSASBSCSDSESGSHSISJSKSLSMSNSOSRSTSVSYSZTCTDTFTGTHTJTKTMTNTOTPTRTTTVTWTZUAUG"
    "UMUSUYUZVAVCVEVGVIVNVUWFWSYEYTYUZAZMZRZWA1A2O1";
constexpr int kCountryCount = (sizeof kCountryCodes - 1) / 2;
static_assert(kCountryCount == 246);

quint32 le24(const uchar* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16);
}

// Scans a 0-terminated string starting at pos, stopping at end; returns the
// position after the terminator, or -1 when there is none before end.
qint64 skipString(const uchar* data, qint64 pos, qint64 end)
{
    for (; pos < end; ++pos) {
        if (data[pos] == 0)
            return pos + 1;
    }
    return -1;
}

} // namespace

LegacyCityData::LegacyCityData(const uchar* data, qint64 size)
    : m_data(data), m_size(data ? size : 0)
{
    // The marker is searched from 3 bytes before the end backwards, one byte
    // at a time; the one nearest the end wins.
    for (int i = 0; i < kStructureInfoSearch; ++i) {
        const qint64 pos = m_size - 3 - i;
        if (pos < 0)
            break;
        if (m_data[pos] != 0xFF || m_data[pos + 1] != 0xFF || m_data[pos + 2] != 0xFF)
            continue;
        if (pos + 3 >= m_size)
            break;
        quint8 edition = m_data[pos + 3];
        if (edition > kOldEditionOffset)
            edition -= kOldEditionOffset;
        if ((edition == kCityEditionRev0 || edition == kCityEditionRev1) && pos + 4 + kRecordLength <= m_size) {
            m_segments = le24(m_data + pos + 4);
            m_described = true;
        }
        break;
    }
    // No more index entries than the file has nodes: a small file gets a
    // small index (or none), a real database the full 16 levels.
    const qint64 nodesInFile = qMin<qint64>(m_size / (2 * kRecordLength), m_segments);
    while (m_topBits < kMaxTopBits && (qint64(2) << m_topBits) <= nodesInFile)
        ++m_topBits;
    if (m_topBits > 0) {
        m_top.resize(size_t(1) << m_topBits);
        indexTopLevels(0, 0, 0);
    }
}

void LegacyCityData::indexTopLevels(quint32 node, int depth, quint32 prefix)
{
    // depth counts the levels already taken; prefix holds their bits.
    if (depth == m_topBits) {
        m_top[prefix] = node;
        return;
    }
    const qint64 offset = qint64(node) * 2 * kRecordLength;
    const int span = 1 << (m_topBits - depth - 1); // prefixes below each child
    for (quint32 bit = 0; bit < 2; ++bit) {
        const quint32 childPrefix = (prefix << 1) | bit;
        const quint32 first = childPrefix << (m_topBits - depth - 1);
        if (offset + 2 * kRecordLength > m_size) {
            std::fill(m_top.begin() + first, m_top.begin() + first + span, kBeyondEnd);
            continue;
        }
        const quint32 next = le24(m_data + offset + bit * kRecordLength);
        if (next >= m_segments)
            std::fill(m_top.begin() + first, m_top.begin() + first + span, next | kLeafFlag);
        else
            indexTopLevels(next, depth + 1, childPrefix);
    }
}

bool LegacyCityData::findLeaf(quint32 ipnum, quint32* leaf) const
{
    if (m_top.empty())
        return walk(0, 31, ipnum, leaf);
    const quint32 top = m_top[ipnum >> (32 - m_topBits)];
    if (top == kBeyondEnd)
        return false;
    if (top & kLeafFlag) {
        *leaf = top & ~kLeafFlag;
        return true;
    }
    return walk(top, 31 - m_topBits, ipnum, leaf);
}

bool LegacyCityData::walk(quint32 node, int depth, quint32 ipnum, quint32* leaf) const
{
    for (; depth >= 0; --depth) {
        const qint64 offset = qint64(node) * 2 * kRecordLength;
        if (offset + 2 * kRecordLength > m_size)
            return false;
        const uchar* p = m_data + offset + ((ipnum >> depth) & 1u) * kRecordLength;
        const quint32 next = le24(p);
        if (next >= m_segments) {
            *leaf = next;
            return true;
        }
        node = next;
    }
    *leaf = 0;
    return true;
}

bool LegacyCityData::record(quint32 leaf, Record* out) const
{
    const qint64 start = qint64(leaf) + qint64(2 * kRecordLength - 1) * m_segments;
    if (start >= m_size)
        return false;
    const qint64 end = qMin(start + kRecordWindow, m_size);

    const qint64 cityStart = skipString(m_data, start + 1, end); // after the region
    if (cityStart < 0)
        return false;
    const qint64 postalStart = skipString(m_data, cityStart, end);
    if (postalStart < 0)
        return false;
    const qint64 coordStart = skipString(m_data, postalStart, end);
    if (coordStart < 0 || coordStart + 2 * kRecordLength > end)
        return false;

    out->countryIndex = m_data[start];
    out->city = reinterpret_cast<const char*>(m_data + cityStart);
    out->cityLength = int(postalStart - 1 - cityStart);
    out->latitude = le24(m_data + coordStart);
    out->longitude = le24(m_data + coordStart + kRecordLength);
    return true;
}

const QString& legacyCountryCode(quint8 index)
{
    // The texts point into constant storage, so copying them never touches a
    // reference count or allocates.
    static constexpr auto codes16 = [] {
        std::array<char16_t, 2 * kCountryCount> out{};
        for (int i = 0; i < 2 * kCountryCount; ++i)
            out[size_t(i)] = char16_t(kCountryCodes[i]);
        return out;
    }();
    static const std::array<QString, 256> table = [] {
        std::array<QString, 256> texts;
        texts[0] = QStringLiteral("unknown");
        for (int i = 1; i <= kCountryCount; ++i)
            texts[size_t(i)] = QString::fromRawData(reinterpret_cast<const QChar*>(codes16.data() + 2 * (i - 1)), 2);
        return texts;
    }();
    return table[index];
}

} // namespace geo
