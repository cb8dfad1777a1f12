#include "geo/geoipcity.h"

#include "geo/country_list.h"
#include "geo/degree_text.h"
#include "geo/ipv4_text.h"
#include "geo/ipv6_address.h"
#include "geo/legacy_city_data.h"
#include "geo/location_text_cache.h"
#include "geo/mmdb_city_data.h"
#include "geo/recent_addresses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// What an unreadable address, a closed database or an unreadable record
// gives: four empty texts.
const geo::LocationTexts& emptyTexts()
{
    static const geo::LocationTexts texts;
    return texts;
}

// What an address without a record gives: country "unknown", no city, no
// coordinates.
const geo::LocationTexts& unknownTexts()
{
    static const geo::LocationTexts texts{geo::legacyCountryCode(0), QString(), QString(), QString()};
    return texts;
}

// Cache keys: a MaxMind DB data offset with the file it is in above it.
quint64 mmdbKey(int fileTag, quint32 offset)
{
    return quint64(fileTag) << 32 | offset;
}

} // namespace

// State: the database kind decides which reader is live. `current` always
// points at the texts of the latest lookup (a cache entry or one of the
// constant empty and unknown ones). Each record is decoded into texts once and
// kept in the cache under its leaf or data offset, so a lookup that lands on a
// record seen before costs the walk and nothing else; an IPv4 address looked
// up before costs not even the walk.
struct geoipcity::Impl {
    enum class Kind { None, Legacy, Mmdb };

    QStringList countryNames{QString()};
    Kind kind = Kind::None;
    // What the last successful geoip_open was given.
    QString openedFile;
    QString openedCountryFolder;

    QFile file;
    uchar* map = nullptr;
    geo::LegacyCityData legacy;
    geo::MmdbCityData mmdb;
    // IPv6 data in a file of its own beside an IPv4-only MaxMind DB.
    geo::MmdbCityData mmdb6;

    geo::LocationTextCache cache;
    geo::RecentAddresses recent; // points into the cache
    const geo::LocationTexts* current = &emptyTexts();

    void closeDatabase()
    {
        if (map)
            file.unmap(map);
        map = nullptr;
        file.close();
        legacy = geo::LegacyCityData();
        mmdb.close();
        mmdb6.close();
        cache.clear();
        recent.clear();
        kind = Kind::None;
        current = &emptyTexts();
    }

    bool openDatabase(const QString& path, QString* error)
    {
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("位置情報データベース %1 を開けません（%2）。").arg(QDir::toNativeSeparators(path), file.errorString());
            return false;
        }
        const qint64 size = file.size();
        if (size > 0) {
            map = file.map(0, size);
            if (!map) {
                *error = QStringLiteral("位置情報データベース %1 をメモリーに割り当てられません（%2）。").arg(QDir::toNativeSeparators(path), file.errorString());
                file.close();
                return false;
            }
        }
        if (map && geo::isMaxMindDb(QByteArrayView(map, size))) {
            file.unmap(map);
            map = nullptr;
            file.close();
            if (!mmdb.open(path, error))
                return false;
            kind = Kind::Mmdb;
            openIpv6Companion(path);
            return true;
        }
        legacy = geo::LegacyCityData(map, map ? size : 0);
        kind = Kind::Legacy;
        return true;
    }

    // An IPv4-only MaxMind DB may have the IPv6 data beside it. Without it
    // (or when it cannot be read) IPv6 addresses stay unlocated; the IPv4
    // lookups are not affected either way.
    void openIpv6Companion(const QString& path)
    {
        if (mmdb.holdsIpv6())
            return;
        const QString companion = ipv6DataFile(path);
        QString ignored;
        if (QFileInfo::exists(companion))
            mmdb6.open(companion, &ignored);
    }

    void clearRecord() { current = &emptyTexts(); }

    // A cache entry for a record not seen before. A full cache drops its
    // records for it, and the addresses that led to them go too.
    geo::LocationTexts* newEntry(quint64 key)
    {
        if (cache.size() == cache.capacity())
            recent.clear();
        return cache.insert(key);
    }

    int lookupIpv4(quint32 ipnum)
    {
        if (const geo::RecentAddresses::Outcome* known = recent.find(ipnum)) {
            current = known->texts;
            return known->result;
        }
        int result = 1;
        switch (kind) {
        case Kind::Legacy:
            result = lookupLegacy(ipnum);
            break;
        case Kind::Mmdb:
            result = lookupMmdb(ipnum);
            break;
        case Kind::None:
            clearRecord();
            return 1;
        }
        recent.remember(ipnum, result, current);
        return result;
    }

    int lookupLegacy(quint32 ipnum)
    {
        quint32 leaf = 0;
        if (!legacy.findLeaf(ipnum, &leaf)) {
            clearRecord();
            return 1;
        }
        current = cache.find(leaf);
        if (!current) {
            geo::LocationTexts* fresh = newEntry(leaf);
            writeLegacyTexts(leaf, fresh);
            current = fresh;
        }
        return leaf == legacy.segments() ? 0 : 1;
    }

    void writeLegacyTexts(quint32 leaf, geo::LocationTexts* out) const
    {
        geo::LegacyCityData::Record record;
        if (!legacy.record(leaf, &record)) {
            *out = emptyTexts();
            return;
        }
        out->country = geo::legacyCountryCode(record.countryIndex);
        writeText(record.city, record.cityLength, geo::writeLatin1, &out->city);
        geo::writeDegreeText(record.latitude / 10000.0 - 180, &out->latitude);
        geo::writeDegreeText(record.longitude / 10000.0 - 180, &out->longtude);
    }

    // A record without the text gives no bytes at all (a null pointer) and a
    // null text.
    template <typename Decode>
    static void writeText(const char* bytes, qsizetype length, Decode decode, QString* out)
    {
        if (length == 0)
            *out = QString();
        else
            decode(bytes, length, out);
    }

    // ASCII (nearly every name) goes into the existing buffer; anything else
    // is decoded as UTF-8.
    static void writeUtf8(const char* bytes, qsizetype length, QString* out)
    {
        for (qsizetype i = 0; i < length; ++i) {
            if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
                *out = QString::fromUtf8(bytes, length);
                return;
            }
        }
        geo::writeLatin1(bytes, length, out);
    }

    static void writeMmdbDegrees(bool valid, double value, bool isFloat, QString* out)
    {
        if (!valid)
            *out = QString();
        else if (isFloat)
            geo::writeFloatDegreeText(float(value), out);
        else
            geo::writeDegreeText(value, out);
    }

    int lookupMmdb(quint32 ipnum)
    {
        quint32 offset = 0;
        const bool found = mmdb.findRecord(ipnum, &offset);
        return lookupMmdbRecord(mmdb, 0, found, offset);
    }

    int lookupIpv6(const quint8 (&address)[16])
    {
        if (kind != Kind::Mmdb) {
            current = &unknownTexts();
            return 0;
        }
        geo::MmdbCityData& db = mmdb.holdsIpv6() ? mmdb : mmdb6;
        quint32 offset = 0;
        const bool found = db.findRecord6(address, &offset);
        return lookupMmdbRecord(db, &db == &mmdb ? 0 : 1, found, offset);
    }

    int lookupMmdbRecord(geo::MmdbCityData& db, int fileTag, bool found, quint32 offset)
    {
        if (!found) {
            current = &unknownTexts();
            return 0;
        }
        const quint64 key = mmdbKey(fileTag, offset);
        current = cache.find(key);
        if (!current) {
            geo::LocationTexts* fresh = newEntry(key);
            writeMmdbTexts(db, offset, fresh);
            current = fresh;
        }
        return 1;
    }

    static void writeMmdbTexts(geo::MmdbCityData& db, quint32 offset, geo::LocationTexts* out)
    {
        geo::MmdbCityData::Record record;
        db.record(offset, &record);
        if (record.countryCode.isEmpty())
            out->country = geo::legacyCountryCode(0);
        else
            writeUtf8(record.countryCode.data(), record.countryCode.size(), &out->country);
        writeText(record.city.data(), record.city.size(), writeUtf8, &out->city);
        writeMmdbDegrees(record.hasLatitude, record.latitude, record.latitudeIsFloat, &out->latitude);
        writeMmdbDegrees(record.hasLongitude, record.longitude, record.longitudeIsFloat, &out->longtude);
    }
};

geoipcity::geoipcity() : m_impl(std::make_unique<Impl>()) {}

geoipcity::~geoipcity()
{
    m_impl->closeDatabase();
}

bool geoipcity::geoip_open(const QString& wfile, const QVariant& wflags, const QString& countryFolder, QString* error)
{
    Q_UNUSED(wflags);
    QString message;
    m_impl->closeDatabase();
    bool ok = geo::readCountryList(countryFolder, &m_impl->countryNames, &message)
              && m_impl->openDatabase(wfile, &message);
    if (!ok && error)
        *error = message;
    m_impl->openedFile = ok ? wfile : QString();
    m_impl->openedCountryFolder = ok ? countryFolder : QString();
    return ok;
}

bool geoipcity::geoip_open_as(const geoipcity& other, QString* error)
{
    if (other.m_impl->openedFile.isEmpty()) {
        if (error)
            *error = QStringLiteral("位置情報データが開かれていません。");
        return false;
    }
    return geoip_open(other.m_impl->openedFile, QVariant(), other.m_impl->openedCountryFolder, error);
}

int geoipcity::GeoIP_record_by_addr(QStringView addr)
{
    quint32 ipnum = 0;
    if (!geo::parseIpv4(addr, &ipnum)) {
        quint8 address[16];
        if (!geo::parseIpv6(addr, &address)) {
            m_impl->clearRecord();
            return 1;
        }
        // An IPv4-mapped address is the IPv4 one.
        if (!geo::mappedIpv4(address, &ipnum))
            return m_impl->lookupIpv6(address);
    }
    return m_impl->lookupIpv4(ipnum);
}

const QString& geoipcity::city() const { return m_impl->current->city; }
const QString& geoipcity::latitude() const { return m_impl->current->latitude; }
const QString& geoipcity::longtude() const { return m_impl->current->longtude; }
const QString& geoipcity::country() const { return m_impl->current->country; }
const QStringList& geoipcity::countryNames() const { return m_impl->countryNames; }

QString ipv6DataFile(const QString& mainFile)
{
    return QFileInfo(mainFile).dir().filePath(QStringLiteral("GeoLite2-City-IPv6.mmdb"));
}

bool hasLocation(QStringView latitude, QStringView longitude)
{
    return !latitude.trimmed().isEmpty() && !longitude.trimmed().isEmpty();
}

QString geoDataFile(const QString& folder)
{
    const auto inFolder = [&](const QString& name) { return folder.isEmpty() ? name : QDir(folder).filePath(name); };
    const QString legacy = inFolder(QStringLiteral("geoipcity-532.dat"));
    return QFileInfo::exists(legacy) ? legacy : inFolder(QStringLiteral("GeoLite2-City.mmdb"));
}
