#include "geo/mmdb_city_data.h"

#include <QFile>

#include <arpa/inet.h>
#include <maxminddb.h>
#include <netinet/in.h>

#include <cstring>
#include <string_view>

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

struct MmdbCityData::Impl {
    MMDB_s db;
    bool open = false;
    Layout layout = Layout::Unknown;

    // The layout is told by the first record that shows one: flat records
    // carry country_code or latitude at the top level, MaxMind's carry
    // country or location maps.
    Layout layoutOf(MMDB_entry_s* entry)
    {
        if (layout != Layout::Unknown)
            return layout;
        MMDB_entry_data_s data;
        if (getValue(entry, &data, kFlatCountry) || getValue(entry, &data, kFlatLatitude))
            layout = Layout::Flat;
        else if (getValue(entry, &data, kMmCountryMap) || getValue(entry, &data, kMmLocation))
            layout = Layout::MaxMind;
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
    m_impl->layout = Layout::Unknown;
}

bool MmdbCityData::open(const QString& path, QString* error)
{
    close();
    const int status = MMDB_open(QFile::encodeName(path).constData(), MMDB_MODE_MMAP, &m_impl->db);
    if (status != MMDB_SUCCESS) {
        *error = QStringLiteral("Cannot open the MaxMind database %1: %2").arg(path, QString::fromUtf8(MMDB_strerror(status)));
        return false;
    }
    m_impl->open = true;
    return true;
}

bool MmdbCityData::findRecord(quint32 ipnum, quint32* offset) const
{
    if (!m_impl->open)
        return false;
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
