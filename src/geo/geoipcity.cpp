#include "geo/geoipcity.h"

#include "geo/country_list.h"
#include "geo/degree_text.h"
#include "geo/ipv4_text.h"
#include "geo/legacy_city_data.h"
#include "geo/mmdb_city_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <string>

namespace {

// Raw form of a coordinate as the database stored it; equal keys give equal
// text, so a repeated value is not formatted again.
struct DegreeKey {
    bool valid = false;
    bool isFloat = false;
    quint64 bits = 0;
    bool operator==(const DegreeKey&) const = default;
};

DegreeKey doubleKey(double value, bool isFloat)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return {true, isFloat, bits};
}

} // namespace

// State: the database kind decides which reader is live. The current record
// (four texts) always describes the latest lookup or is all empty; the raw
// keys beside it let a lookup that lands on the same record, or on equal
// values, keep the existing texts instead of building new ones.
struct geoipcity::Impl {
    enum class Kind { None, Legacy, Mmdb };

    QStringList countryNames{QString()};
    Kind kind = Kind::None;

    QFile file;
    uchar* map = nullptr;
    geo::LegacyCityData legacy;
    geo::MmdbCityData mmdb;

    QString city;
    QString latitude;
    QString longtude;
    QString country;
    bool haveRecordKey = false;
    quint32 recordKey = 0; // leaf (legacy) or data offset (MaxMind DB)
    std::string cityRaw;
    DegreeKey latitudeKey;
    DegreeKey longitudeKey;

    void closeDatabase()
    {
        if (map)
            file.unmap(map);
        map = nullptr;
        file.close();
        legacy = geo::LegacyCityData();
        mmdb.close();
        kind = Kind::None;
        clearRecord();
    }

    bool openDatabase(const QString& path, QString* error)
    {
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot open the GeoIP database %1: %2").arg(path, file.errorString());
            return false;
        }
        const qint64 size = file.size();
        if (size > 0) {
            map = file.map(0, size);
            if (!map) {
                *error = QStringLiteral("Cannot map the GeoIP database %1: %2").arg(path, file.errorString());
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
            return true;
        }
        legacy = geo::LegacyCityData(map, map ? size : 0);
        kind = Kind::Legacy;
        return true;
    }

    void clearRecord()
    {
        city = QString();
        latitude = QString();
        longtude = QString();
        country = QString();
        haveRecordKey = false;
        cityRaw.clear();
        latitudeKey = DegreeKey();
        longitudeKey = DegreeKey();
    }

    template <typename Decode>
    void setCity(const char* bytes, qsizetype length, Decode decode)
    {
        if (cityRaw.size() == size_t(length) && std::memcmp(cityRaw.data(), bytes, length) == 0)
            return;
        cityRaw.assign(bytes, length);
        city = decode(bytes, length);
    }

    template <typename Format>
    static void setDegrees(QString& text, DegreeKey& current, DegreeKey next, Format format)
    {
        if (current == next)
            return;
        current = next;
        text = next.valid ? format() : QString();
    }

    int lookupLegacy(quint32 ipnum)
    {
        quint32 leaf = 0;
        if (!legacy.findLeaf(ipnum, &leaf)) {
            clearRecord();
            return 1;
        }
        const int result = leaf == legacy.segments() ? 0 : 1;
        if (haveRecordKey && recordKey == leaf)
            return result;
        geo::LegacyCityData::Record record;
        if (!legacy.record(leaf, &record)) {
            clearRecord();
            return result;
        }
        country = geo::legacyCountryCode(record.countryIndex);
        setCity(record.city, record.cityLength, [](const char* p, qsizetype n) { return QString::fromLatin1(p, n); });
        setDegrees(latitude, latitudeKey, {true, false, record.latitude},
                   [&] { return geo::degreeText(record.latitude / 10000.0 - 180); });
        setDegrees(longtude, longitudeKey, {true, false, record.longitude},
                   [&] { return geo::degreeText(record.longitude / 10000.0 - 180); });
        haveRecordKey = true;
        recordKey = leaf;
        return result;
    }

    static QString mmdbDegreeText(double value, bool isFloat)
    {
        return isFloat ? geo::floatDegreeText(float(value)) : geo::degreeText(value);
    }

    int lookupMmdb(quint32 ipnum)
    {
        quint32 offset = 0;
        if (!mmdb.findRecord(ipnum, &offset)) {
            clearRecord();
            country = geo::legacyCountryCode(0);
            return 0;
        }
        if (haveRecordKey && recordKey == offset)
            return 1;
        geo::MmdbCityData::Record record;
        mmdb.record(offset, &record);

        const QByteArrayView code = record.countryCode;
        if (code.isEmpty())
            country = geo::legacyCountryCode(0);
        else if (country != QLatin1String(code.data(), code.size()))
            country = QString::fromUtf8(code);
        setCity(record.city.data(), record.city.size(),
                [](const char* p, qsizetype n) { return QString::fromUtf8(p, n); });
        setDegrees(latitude, latitudeKey,
                   record.hasLatitude ? doubleKey(record.latitude, record.latitudeIsFloat) : DegreeKey(),
                   [&] { return mmdbDegreeText(record.latitude, record.latitudeIsFloat); });
        setDegrees(longtude, longitudeKey,
                   record.hasLongitude ? doubleKey(record.longitude, record.longitudeIsFloat) : DegreeKey(),
                   [&] { return mmdbDegreeText(record.longitude, record.longitudeIsFloat); });
        haveRecordKey = true;
        recordKey = offset;
        return 1;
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
    return ok;
}

int geoipcity::GeoIP_record_by_addr(QStringView addr)
{
    quint32 ipnum = 0;
    if (!geo::parseIpv4(addr, &ipnum)) {
        m_impl->clearRecord();
        return 1;
    }
    switch (m_impl->kind) {
    case Impl::Kind::Legacy:
        return m_impl->lookupLegacy(ipnum);
    case Impl::Kind::Mmdb:
        return m_impl->lookupMmdb(ipnum);
    case Impl::Kind::None:
        break;
    }
    m_impl->clearRecord();
    return 1;
}

const QString& geoipcity::city() const { return m_impl->city; }
const QString& geoipcity::latitude() const { return m_impl->latitude; }
const QString& geoipcity::longtude() const { return m_impl->longtude; }
const QString& geoipcity::country() const { return m_impl->country; }
const QStringList& geoipcity::countryNames() const { return m_impl->countryNames; }

QString geoDataFile(const QString& folder)
{
    const auto inFolder = [&](const QString& name) { return folder.isEmpty() ? name : QDir(folder).filePath(name); };
    const QString legacy = inFolder(QStringLiteral("geoipcity-532.dat"));
    return QFileInfo::exists(legacy) ? legacy : inFolder(QStringLiteral("GeoLite2-City.mmdb"));
}
