#include "geo_lookups.h"

#include "legacy_city_builder.h"

#include "geo/geoipcity.h"

#include <GeoIP.h>
#include <GeoIPCity.h>
#include <maxminddb.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Addresses {
    std::vector<QString> text;
    std::vector<QByteArray> latin1;
};

QString dotted(quint32 ipnum)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ipnum >> 24).arg((ipnum >> 16) & 255).arg((ipnum >> 8) & 255).arg(ipnum & 255);
}

// Networks of /12 to /24, most of them small, over 4,000 places with real-looking
// names and coordinates; records are written one per network, like the city
// blocks of a real file.
QByteArray realisticLegacyFile(std::mt19937& rng, std::vector<std::pair<quint32, int>>* networks, quint32* nodes)
{
    std::uniform_int_distribution<quint32> anyAddress;
    std::discrete_distribution<int> prefix({1, 1, 2, 3, 4, 6, 8, 10, 12, 14, 16, 14, 10}); // 12 .. 24
    std::uniform_int_distribution<int> place(0, 3999);
    std::uniform_int_distribution<int> country(1, 246);
    std::uniform_int_distribution<quint32> latitude(800000, 2700000);
    std::uniform_int_distribution<quint32> longitude(0, 3600000);

    std::vector<testgeo::LegacyLocation> places;
    for (int i = 0; i < 4000; ++i) {
        places.push_back({quint8(country(rng)), QByteArray::number(i % 60), "City of Place " + QByteArray::number(i),
                          QByteArray::number(10000 + i), latitude(rng), longitude(rng)});
    }
    for (int i = 0; i < 40000; ++i)
        networks->push_back({anyAddress(rng), 12 + prefix(rng)});
    std::sort(networks->begin(), networks->end(), [](const auto& a, const auto& b) { return a.second < b.second; });

    testgeo::LegacyCityBuilder builder;
    for (auto& [address, length] : *networks) {
        address &= ~(~0u >> length);
        builder.add(address, length, places[size_t(place(rng))]);
    }
    builder.setTailPadding(64);
    *nodes = builder.nodeCount();
    return builder.build(0, testgeo::LegacyDescription{true, 2});
}

// Three quarters of the addresses fall in a network, the rest anywhere.
Addresses lookupAddresses(std::mt19937& rng, const std::vector<std::pair<quint32, int>>& networks, int count)
{
    std::uniform_int_distribution<quint32> anyAddress;
    std::uniform_int_distribution<size_t> network(0, networks.size() - 1);
    Addresses out;
    for (int i = 0; i < count; ++i) {
        quint32 ipnum = anyAddress(rng);
        if (i % 4 != 3 && !networks.empty()) {
            const auto& [base, length] = networks[network(rng)];
            ipnum = base | (ipnum & (~0u >> length));
        }
        out.text.push_back(dotted(ipnum));
        out.latin1.push_back(out.text.back().toLatin1());
    }
    return out;
}

double passSeconds(const std::function<void()>& pass)
{
    const auto start = Clock::now();
    pass();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ratio of the best pass of ours to the best pass of theirs. Passes alternate,
// so both see the same machine; the best pass is the one least disturbed by
// other work. *oursSeconds gets our best pass.
double bestRatio(const std::function<void()>& ours, const std::function<void()>& theirs, double* oursSeconds)
{
    ours(); // warm up caches and page mappings
    theirs();
    double bestOurs = 1e100;
    double bestTheirs = 1e100;
    for (int i = 0; i < 15; ++i) {
        bestOurs = std::min(bestOurs, passSeconds(ours));
        bestTheirs = std::min(bestTheirs, passSeconds(theirs));
    }
    if (oursSeconds)
        *oursSeconds = bestOurs;
    return bestOurs / bestTheirs;
}

// A sink the compiler cannot drop work into.
volatile size_t g_sink = 0;

std::function<void()> oursPass(geoipcity& reader, const Addresses& addresses)
{
    return [&] {
        size_t sum = 0;
        for (const QString& a : addresses.text) {
            reader.GeoIP_record_by_addr(a);
            sum += reader.country().size() + reader.city().size() + reader.latitude().size() + reader.longtude().size();
        }
        g_sink = g_sink + sum;
    };
}

std::function<void()> libGeoIpPass(GeoIP* gi, const Addresses& addresses)
{
    return [&, gi] {
        size_t sum = 0;
        for (const QByteArray& a : addresses.latin1) {
            GeoIPRecord* r = GeoIP_record_by_addr(gi, a.constData());
            if (r) {
                sum += (r->city ? 1 : 0) + (r->country_code ? 1 : 0) + size_t(r->latitude + r->longitude);
                GeoIPRecord_delete(r);
            }
        }
        g_sink = g_sink + sum;
    };
}

std::function<void()> libMaxMindDbPass(MMDB_s* db, const Addresses& addresses)
{
    return [&, db] {
        size_t sum = 0;
        for (const QByteArray& a : addresses.latin1) {
            int gaiError = 0;
            int status = 0;
            MMDB_lookup_result_s result = MMDB_lookup_string(db, a.constData(), &gaiError, &status);
            if (gaiError != 0 || status != MMDB_SUCCESS || !result.found_entry)
                continue;
            MMDB_entry_data_s data;
            for (const char* key : {"city", "country_code", "latitude", "longitude"}) {
                if (MMDB_get_value(&result.entry, &data, key, nullptr) == MMDB_SUCCESS && data.has_data)
                    sum += data.data_size + 1;
            }
        }
        g_sink = g_sink + sum;
    };
}

bool openOurs(geoipcity& reader, const QString& path, const QString& workDir, QString* error)
{
    QFile countries(QDir(workDir).filePath("country.txt"));
    if (!countries.exists() && (!countries.open(QIODevice::WriteOnly) || countries.write("Japan\r\n") < 0)) {
        *error = "cannot write " + countries.fileName();
        return false;
    }
    countries.close();
    return reader.geoip_open(path, QVariant(), workDir, error);
}

void measureLegacy(const QString& workDir, int lookups, GeoLookupRatios* out)
{
    std::mt19937 rng(532);
    std::vector<std::pair<quint32, int>> networks;
    const QString path = QDir(workDir).filePath("bench-geoipcity.dat");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(realisticLegacyFile(rng, &networks, &out->legacy_tree_nodes)) < 0) {
            out->error = "cannot write " + path;
            return;
        }
    }
    const Addresses addresses = lookupAddresses(rng, networks, lookups);

    geoipcity ours;
    if (!openOurs(ours, path, workDir, &out->error))
        return;

    const QByteArray nativePath = QFile::encodeName(path);
    for (const auto& [flags, ratio] : {std::pair{GEOIP_STANDARD, &out->legacy_vs_libgeoip_std},
                                       std::pair{GEOIP_MEMORY_CACHE, &out->legacy_vs_libgeoip_mem}}) {
        GeoIP* gi = GeoIP_open(nativePath.constData(), flags);
        if (!gi) {
            out->error = "libGeoIP cannot open " + path;
            return;
        }
        double oursSeconds = 0;
        *ratio = bestRatio(oursPass(ours, addresses), libGeoIpPass(gi, addresses), &oursSeconds);
        out->legacy_lookups_per_second = std::max(out->legacy_lookups_per_second, addresses.text.size() / oursSeconds);
        GeoIP_delete(gi);
    }
    QFile::remove(path);
}

void measureMmdb(const QString& workDir, const QString& geoLite2Path, int lookups, GeoLookupRatios* out)
{
    if (geoLite2Path.isEmpty() || !QFileInfo::exists(geoLite2Path)) {
        out->error = "no MaxMind DB at '" + geoLite2Path + "'";
        return;
    }
    std::mt19937 rng(2);
    const Addresses addresses = lookupAddresses(rng, {}, lookups);

    geoipcity ours;
    if (!openOurs(ours, geoLite2Path, workDir, &out->error))
        return;
    MMDB_s db;
    if (MMDB_open(QFile::encodeName(geoLite2Path).constData(), MMDB_MODE_MMAP, &db) != MMDB_SUCCESS) {
        out->error = "libmaxminddb cannot open " + geoLite2Path;
        return;
    }
    double oursSeconds = 0;
    out->mmdb_vs_libmaxminddb = bestRatio(oursPass(ours, addresses), libMaxMindDbPass(&db, addresses), &oursSeconds);
    out->mmdb_lookups_per_second = addresses.text.size() / oursSeconds;
    MMDB_close(&db);
}

} // namespace

GeoLookupRatios measureGeoLookups(const QString& workDir, const QString& geoLite2Path, int lookups)
{
    GeoLookupRatios ratios;
    measureLegacy(workDir, lookups, &ratios);
    measureMmdb(workDir, geoLite2Path, lookups, &ratios);
    return ratios;
}
