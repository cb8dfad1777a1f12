#include "geo/geoipcity.h"

#include "geo/country_list.h"
#include "geo/degree_text.h"
#include "geo/ipv4_text.h"
#include "geo/ipv6_address.h"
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
    // IPv6 data in a file of its own beside an IPv4-only MaxMind DB.
    geo::MmdbCityData mmdb6;

    // The current record and the raw values its texts were made from.
    struct Record {
        QString city;
        QString latitude;
        QString longtude;
        QString country;
        bool haveRecordKey = false;
        quint32 recordKey = 0; // leaf (legacy) or data offset (MaxMind DB)
        int recordFile = 0;    // which MaxMind DB the offset is in (0 main, 1 IPv6)
        std::string cityRaw;
        DegreeKey latitudeKey;
        DegreeKey longitudeKey;
    };
    Record current;
    // What the legacy no-record leaf decodes to: the same bytes every time,
    // and typically every other lookup of a log, so it is decoded once.
    Record noRecord;

    void closeDatabase()
    {
        if (map)
            file.unmap(map);
        map = nullptr;
        file.close();
        legacy = geo::LegacyCityData();
        mmdb.close();
        mmdb6.close();
        noRecord = Record();
        kind = Kind::None;
        clearRecord();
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

    // Copies by content into the existing buffers rather than sharing them:
    // a shared buffer would cost an allocation at the next write.
    static void copyText(const QString& from, QString* to)
    {
        if (from.isNull()) {
            *to = QString();
            return;
        }
        to->resize(from.size());
        std::memcpy(to->data(), from.constData(), size_t(from.size()) * sizeof(QChar));
    }

    static void copyRecord(const Record& from, Record* to)
    {
        copyText(from.city, &to->city);
        copyText(from.latitude, &to->latitude);
        copyText(from.longtude, &to->longtude);
        to->country = from.country; // constant texts: nothing to share
        to->haveRecordKey = from.haveRecordKey;
        to->recordKey = from.recordKey;
        to->recordFile = from.recordFile;
        to->cityRaw = from.cityRaw;
        to->latitudeKey = from.latitudeKey;
        to->longitudeKey = from.longitudeKey;
    }

    void clearRecord()
    {
        current.city = QString();
        current.latitude = QString();
        current.longtude = QString();
        current.country = QString();
        current.haveRecordKey = false;
        current.cityRaw.clear(); // keeps its capacity
        current.latitudeKey = DegreeKey();
        current.longitudeKey = DegreeKey();
    }

    // Decode(bytes, length, QString* out) writes the text.
    template <typename Decode>
    void setCity(const char* bytes, qsizetype length, Decode decode)
    {
        // A record without a city gives no bytes at all (a null pointer), which
        // memcmp and assign must never see, even for a length of 0.
        if (length == 0) {
            if (current.cityRaw.empty() && current.city.isEmpty())
                return;
            current.cityRaw.clear();
            current.city.clear();
            return;
        }
        if (current.cityRaw.size() == size_t(length) && std::memcmp(current.cityRaw.data(), bytes, length) == 0)
            return;
        current.cityRaw.assign(bytes, length);
        decode(bytes, length, &current.city);
    }

    // Format(QString* out) writes the text of a valid key.
    template <typename Format>
    static void setDegrees(QString& text, DegreeKey& current, DegreeKey next, Format format)
    {
        if (current == next)
            return;
        current = next;
        if (next.valid)
            format(&text);
        else
            text = QString();
    }

    int lookupLegacy(quint32 ipnum)
    {
        quint32 leaf = 0;
        if (!legacy.findLeaf(ipnum, &leaf)) {
            clearRecord();
            return 1;
        }
        const bool noRecordLeaf = leaf == legacy.segments();
        const int result = noRecordLeaf ? 0 : 1;
        if (current.haveRecordKey && current.recordKey == leaf)
            return result;
        if (noRecordLeaf && noRecord.haveRecordKey) {
            copyRecord(noRecord, &current);
            return result;
        }
        geo::LegacyCityData::Record record;
        if (!legacy.record(leaf, &record)) {
            clearRecord();
            return result;
        }
        current.country = geo::legacyCountryCode(record.countryIndex);
        setCity(record.city, record.cityLength, geo::writeLatin1);
        setDegrees(current.latitude, current.latitudeKey, {true, false, record.latitude},
                   [&](QString* out) { geo::writeDegreeText(record.latitude / 10000.0 - 180, out); });
        setDegrees(current.longtude, current.longitudeKey, {true, false, record.longitude},
                   [&](QString* out) { geo::writeDegreeText(record.longitude / 10000.0 - 180, out); });
        current.haveRecordKey = true;
        current.recordKey = leaf;
        if (noRecordLeaf)
            copyRecord(current, &noRecord);
        return result;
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

    static void writeMmdbDegrees(double value, bool isFloat, QString* out)
    {
        if (isFloat)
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
            noLocation();
            return 0;
        }
        geo::MmdbCityData& db = mmdb.holdsIpv6() ? mmdb : mmdb6;
        quint32 offset = 0;
        const bool found = db.findRecord6(address, &offset);
        return lookupMmdbRecord(db, &db == &mmdb ? 0 : 1, found, offset);
    }

    // What an address without a record reads: country "unknown", no city,
    // no coordinates.
    void noLocation()
    {
        clearRecord();
        current.country = geo::legacyCountryCode(0);
    }

    int lookupMmdbRecord(geo::MmdbCityData& db, int fileTag, bool found, quint32 offset)
    {
        if (!found) {
            noLocation();
            return 0;
        }
        if (current.haveRecordKey && current.recordKey == offset && current.recordFile == fileTag)
            return 1;
        geo::MmdbCityData::Record record;
        db.record(offset, &record);

        const QByteArrayView code = record.countryCode;
        if (code.isEmpty())
            current.country = geo::legacyCountryCode(0);
        else if (current.country != QLatin1String(code.data(), code.size()))
            writeUtf8(code.data(), code.size(), &current.country);
        setCity(record.city.data(), record.city.size(), writeUtf8);
        setDegrees(current.latitude, current.latitudeKey,
                   record.hasLatitude ? doubleKey(record.latitude, record.latitudeIsFloat) : DegreeKey(),
                   [&](QString* out) { writeMmdbDegrees(record.latitude, record.latitudeIsFloat, out); });
        setDegrees(current.longtude, current.longitudeKey,
                   record.hasLongitude ? doubleKey(record.longitude, record.longitudeIsFloat) : DegreeKey(),
                   [&](QString* out) { writeMmdbDegrees(record.longitude, record.longitudeIsFloat, out); });
        current.haveRecordKey = true;
        current.recordKey = offset;
        current.recordFile = fileTag;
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
        quint8 address[16];
        if (!geo::parseIpv6(addr, &address)) {
            m_impl->clearRecord();
            return 1;
        }
        // An IPv4-mapped address is the IPv4 one.
        if (!geo::mappedIpv4(address, &ipnum))
            return m_impl->lookupIpv6(address);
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

const QString& geoipcity::city() const { return m_impl->current.city; }
const QString& geoipcity::latitude() const { return m_impl->current.latitude; }
const QString& geoipcity::longtude() const { return m_impl->current.longtude; }
const QString& geoipcity::country() const { return m_impl->current.country; }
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
