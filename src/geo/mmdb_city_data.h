#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace geo {

// True when the bytes end in a MaxMind DB metadata section, recognised by its
// marker "\xAB\xCD\xEFMaxMind.com" within the last 128 KiB.
bool isMaxMindDb(QByteArrayView fileBytes);

// A MaxMind DB file opened with libmaxminddb (memory-mapped), answering IPv4
// lookups with a city, a country code and coordinates. The search tree is
// walked directly on the map (24-, 28- and 32-bit records, with a prefix index
// for the first 16 levels); other record sizes go through libmaxminddb's own
// lookup. Records are read with libmaxminddb. Two record layouts are
// read: MaxMind's own (city.names.en, country.iso_code, location.latitude and
// location.longitude) and the flat one (city, country_code, latitude,
// longitude). Not thread-safe on its own; one instance per thread.
class MmdbCityData {
public:
    struct Record {
        quint32 offset = 0;               // identifies the record within the file
        QByteArrayView city;              // UTF-8, points into the map
        QByteArrayView countryCode;       // empty when the record has none
        bool hasLatitude = false;
        bool hasLongitude = false;
        bool latitudeIsFloat = false;     // stored as float rather than double
        bool longitudeIsFloat = false;
        double latitude = 0;
        double longitude = 0;
    };

    MmdbCityData();
    ~MmdbCityData();
    MmdbCityData(const MmdbCityData&) = delete;
    MmdbCityData& operator=(const MmdbCityData&) = delete;

    // Opens the file; false with *error naming it on failure.
    bool open(const QString& path, QString* error);
    // Releases the file; lookups then find nothing. Safe when not open.
    void close();

    // Finds the record of the address. Returns false when the file has none
    // for it (or the lookup fails); *offset then is untouched.
    bool findRecord(quint32 ipnum, quint32* offset) const;
    // The same for an IPv6 address (16 bytes, network order). A file of
    // IPv4 data has none.
    bool findRecord6(const quint8* address, quint32* offset) const;
    // Whether the file's tree is an IPv6 one (it may hold IPv6 addresses).
    bool holdsIpv6() const;
    // Reads the fields of the record found by findRecord.
    void record(quint32 offset, Record* out);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace geo
