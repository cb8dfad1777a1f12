#include "geo/mmdb_city_data.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <maxminddb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace geo {

namespace {

constexpr QByteArrayView kMetadataMarker("\xAB\xCD\xEFMaxMind.com");
constexpr qsizetype kMetadataSearch = 128 * 1024;

enum class Layout { Unknown, Flat, MaxMind };

bool getValue(MMDB_entry_s* entry, MMDB_entry_data_s* data, const char* const* path)
{
    return MMDB_aget_value(entry, data, path) == MMDB_SUCCESS && data->has_data;
}

QByteArrayView utf8Value(MMDB_entry_s* entry, const char* const* path)
{
    MMDB_entry_data_s data;
    if (!getValue(entry, &data, path) || data.type != MMDB_DATA_TYPE_UTF8_STRING)
        return {};
    return QByteArrayView(data.utf8_string, data.data_size);
}

// Reads a number stored as double or float; *isFloat tells which.
bool numberValue(MMDB_entry_s* entry, const char* const* path, double* value, bool* isFloat)
{
    MMDB_entry_data_s data;
    if (!getValue(entry, &data, path))
        return false;
    if (data.type == MMDB_DATA_TYPE_DOUBLE) {
        *value = data.double_value;
        *isFloat = false;
        return true;
    }
    if (data.type == MMDB_DATA_TYPE_FLOAT) {
        *value = data.float_value;
        *isFloat = true;
        return true;
    }
    return false;
}

struct Paths {
    const char* const* city;
    const char* const* country;
    const char* const* latitude;
    const char* const* longitude;
};

const char* const kFlatCity[] = {"city", nullptr};
const char* const kFlatCountry[] = {"country_code", nullptr};
const char* const kFlatLatitude[] = {"latitude", nullptr};
const char* const kFlatLongitude[] = {"longitude", nullptr};
const char* const kMmCity[] = {"city", "names", "en", nullptr};
const char* const kMmCountry[] = {"country", "iso_code", nullptr};
const char* const kMmLatitude[] = {"location", "latitude", nullptr};
const char* const kMmLongitude[] = {"location", "longitude", nullptr};
const char* const kMmLocation[] = {"location", nullptr};
const char* const kMmCountryMap[] = {"country", nullptr};

constexpr Paths kFlatPaths{kFlatCity, kFlatCountry, kFlatLatitude, kFlatLongitude};
constexpr Paths kMaxMindPaths{kMmCity, kMmCountry, kMmLatitude, kMmLongitude};

} // namespace

bool isMaxMindDb(QByteArrayView fileBytes)
{
    // std::string_view rather than QByteArrayView::lastIndexOf, which in Qt 6.4
    // misbehaves when the haystack is shorter than the needle.
    const QByteArrayView tail = fileBytes.last(qMin(fileBytes.size(), kMetadataSearch));
    const std::string_view haystack(tail.data(), size_t(tail.size()));
    return haystack.rfind(std::string_view(kMetadataMarker.data(), size_t(kMetadataMarker.size())))
        != std::string_view::npos;
}

// The IPv4 part of the search tree, walked directly on libmaxminddb's map of
// the file. Nodes hold two big-endian records of 24, 28 or 32 bits; a record
// below the node count is the next node, equal to it means "no data", above
// it points into the data section. The first 16 levels are resolved by a
// prefix index built once at open.
class Ipv4Tree {
public:
    bool setUp(const MMDB_s& db)
    {
        m_nodeCount = db.metadata.node_count;
        m_recordBits = db.metadata.record_size;
        if (m_recordBits != 24 && m_recordBits != 28 && m_recordBits != 32)
            return false;
        m_nodeBytes = m_recordBits / 4;
        if (quint64(m_nodeCount) * m_nodeBytes > quint64(db.file_size))
            return false;
        m_tree = db.file_content;
        m_dataSize = db.data_section_size;
        // IPv4 addresses live under 96 zero bits in an IPv6 tree.
        quint32 start = 0;
        if (db.metadata.ip_version == 6) {
            for (int i = 0; i < 96 && start < m_nodeCount; ++i)
                start = record(start, 0);
        }
        m_start = start;
        m_top.assign(size_t(1) << kIndexBits, kUnwalked);
        return true;
    }

    // The data offset of the address's record, or false without one.
    bool find(quint32 ipnum, quint32* offset) const
    {
        quint32 value = top(ipnum);
        for (int bit = 31 - kIndexBits; bit >= 0 && value < m_nodeCount; --bit)
            value = record(value, (ipnum >> bit) & 1u);
        if (value <= m_nodeCount)
            return false; // no data, or 32 levels without reaching any
        const quint64 dataOffset = quint64(value) - m_nodeCount - kDataSeparator;
        if (dataOffset >= m_dataSize)
            return false;
        *offset = quint32(dataOffset);
        return true;
    }

private:
    static constexpr int kIndexBits = 16;
    static constexpr quint32 kDataSeparator = 16; // bytes between tree and data

    quint32 record(quint32 node, quint32 right) const
    {
        const uchar* p = m_tree + size_t(node) * m_nodeBytes;
        switch (m_recordBits) {
        case 24:
            p += right * 3;
            return quint32(p[0]) << 16 | quint32(p[1]) << 8 | p[2];
        case 28:
            if (right)
                return quint32(p[3] & 0x0F) << 24 | quint32(p[4]) << 16 | quint32(p[5]) << 8 | p[6];
            return quint32(p[3] & 0xF0) << 20 | quint32(p[0]) << 16 | quint32(p[1]) << 8 | p[2];
        default:
            p += right * 4;
            return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
        }
    }

    // What the walk has after the address's first kIndexBits bits: a node
    // (below the node count) or the record it ended on. Each entry is walked
    // when first needed: walking all of them up front would read the top of
    // the tree at every open, more than a day of alerts looks up.
    quint32 top(quint32 ipnum) const
    {
        quint64& entry = m_top[ipnum >> (32 - kIndexBits)];
        if (entry == kUnwalked) {
            quint32 value = m_start;
            for (int bit = 31; bit >= 32 - kIndexBits && value < m_nodeCount; --bit)
                value = record(value, (ipnum >> bit) & 1u);
            entry = value;
        }
        return quint32(entry);
    }

    const uchar* m_tree = nullptr;
    quint32 m_nodeCount = 0;
    int m_recordBits = 0;
    int m_nodeBytes = 0;
    quint32 m_dataSize = 0;
    quint32 m_start = 0; // the node IPv4 addresses start from
    static constexpr quint64 kUnwalked = ~quint64(0); // above any record value
    mutable std::vector<quint64> m_top;
};

struct MmdbCityData::Impl {
    MMDB_s db;
    bool open = false;
    Layout layout = Layout::Unknown;
    Ipv4Tree tree;
    bool ownWalk = false; // false: record sizes this walker does not know

    // The layout is told by the first record that shows one: flat records
    // carry country_code, latitude, longitude or a city text at the top
    // level, MaxMind's carry country or location maps or a city map. A record
    // that shows neither holds nothing either layout reads, so what it gives
    // does not depend on which records were looked up before it.
    Layout layoutOf(MMDB_entry_s* entry)
    {
        if (layout != Layout::Unknown)
            return layout;
        MMDB_entry_data_s data;
        if (getValue(entry, &data, kFlatCountry) || getValue(entry, &data, kFlatLatitude)
            || getValue(entry, &data, kFlatLongitude))
            layout = Layout::Flat;
        else if (getValue(entry, &data, kMmCountryMap) || getValue(entry, &data, kMmLocation))
            layout = Layout::MaxMind;
        else if (getValue(entry, &data, kFlatCity))
            layout = data.type == MMDB_DATA_TYPE_MAP ? Layout::MaxMind : Layout::Flat;
        return layout;
    }
};

MmdbCityData::MmdbCityData() : m_impl(std::make_unique<Impl>())
{
    std::memset(&m_impl->db, 0, sizeof m_impl->db);
}

MmdbCityData::~MmdbCityData()
{
    close();
}

void MmdbCityData::close()
{
    if (m_impl->open)
        MMDB_close(&m_impl->db);
    m_impl->open = false;
    m_impl->ownWalk = false;
    m_impl->layout = Layout::Unknown;
}

bool MmdbCityData::open(const QString& path, QString* error)
{
    close();
    const int status = MMDB_open(QFile::encodeName(path).constData(), MMDB_MODE_MMAP, &m_impl->db);
    if (status != MMDB_SUCCESS) {
        *error = QStringLiteral("位置情報データベース %1 を開けません（%2）。").arg(QDir::toNativeSeparators(path), QString::fromUtf8(MMDB_strerror(status)));
        return false;
    }
    m_impl->open = true;
    m_impl->ownWalk = m_impl->tree.setUp(m_impl->db);
    return true;
}

bool MmdbCityData::findRecord(quint32 ipnum, quint32* offset) const
{
    if (!m_impl->open)
        return false;
    if (m_impl->ownWalk)
        return m_impl->tree.find(ipnum, offset);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(ipnum);
    int status = MMDB_SUCCESS;
    const MMDB_lookup_result_s result =
        MMDB_lookup_sockaddr(&m_impl->db, reinterpret_cast<const sockaddr*>(&address), &status);
    if (status != MMDB_SUCCESS || !result.found_entry)
        return false;
    *offset = result.entry.offset;
    return true;
}

bool MmdbCityData::findRecord6(const quint8* address, quint32* offset) const
{
    if (!holdsIpv6())
        return false;
    sockaddr_in6 socketAddress{};
    socketAddress.sin6_family = AF_INET6;
    std::memcpy(socketAddress.sin6_addr.s6_addr, address, 16);
    int status = MMDB_SUCCESS;
    const MMDB_lookup_result_s result
        = MMDB_lookup_sockaddr(&m_impl->db, reinterpret_cast<const sockaddr*>(&socketAddress), &status);
    if (status != MMDB_SUCCESS || !result.found_entry)
        return false;
    *offset = result.entry.offset;
    return true;
}

bool MmdbCityData::holdsIpv6() const { return m_impl->open && m_impl->db.metadata.ip_version == 6; }

void MmdbCityData::record(quint32 offset, Record* out)
{
    *out = Record();
    out->offset = offset;
    MMDB_entry_s entry{&m_impl->db, offset};
    const Paths& paths = m_impl->layoutOf(&entry) == Layout::MaxMind ? kMaxMindPaths : kFlatPaths;
    out->city = utf8Value(&entry, paths.city);
    out->countryCode = utf8Value(&entry, paths.country);
    out->hasLatitude = numberValue(&entry, paths.latitude, &out->latitude, &out->latitudeIsFloat);
    out->hasLongitude = numberValue(&entry, paths.longitude, &out->longitude, &out->longitudeIsFloat);
}

} // namespace geo
