// Our legacy reader against the GeoIP C library on the same files.

#include "geo_test_util.h"
#include "legacy_city_builder.h"
#include "test_support.h"

#include "geo/geoipcity.h"
#include "geo/legacy_city_data.h"

#include <GeoIP.h>
#include <GeoIPCity.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using testgeo::LegacyCityBuilder;
using testgeo::LegacyLocation;

// Draws a name of 0 to 12 bytes, each between 0x20 and 0xFF. A name can come out empty, which
// exercises the one-byte empty string. No byte can be zero, so the name never ends early inside
// the record.
QByteArray randomName(std::mt19937& rng)
{
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<int> byte(0x20, 0xFF); // Latin-1, no 0 bytes
    QByteArray name;
    for (int i = length(rng); i > 0; --i)
        name.append(char(byte(rng)));
    return name;
}

QString dotted(quint32 ipnum)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ipnum >> 24).arg((ipnum >> 16) & 255).arg((ipnum >> 8) & 255).arg(ipnum & 255);
}

// One added prefix as an inclusive host-order range, used only to pick probe addresses at and just
// past its edges.
struct Network {
    quint32 first;
    quint32 last;
};

// Writes a file of random networks and locations. Countries are drawn only
// from indexes where the library's code table agrees with ours (the library
// carries a newer table in which a few codes changed).
QByteArray randomFile(std::mt19937& rng, quint8 edition, std::vector<Network>* networks)
{
    // Keeps the indexes 1 to 246 whose code from the library equals legacyCountryCode's. A country
    // mismatch then points at the decoding, not at the two tables.
    std::vector<quint8> countries;
    for (int i = 1; i <= 246; ++i) {
        const char* code = GeoIP_code_by_id(i);
        if (code && geo::legacyCountryCode(quint8(i)) == QLatin1String(code))
            countries.push_back(quint8(i));
    }
    std::uniform_int_distribution<quint32> address;
    std::uniform_int_distribution<int> prefix(4, 30);
    std::uniform_int_distribution<size_t> country(0, countries.size() - 1);
    // Raw coordinates from 0 to 3600000. By the legacy test's values (0 reads "-180", 1800000
    // reads "0"), this spans -180 to 180 degrees.
    std::uniform_int_distribution<quint32> coordinate(0, 3600000);

    std::vector<std::pair<int, quint32>> prefixes;
    for (int i = 0; i < 3000; ++i)
        prefixes.push_back({prefix(rng), address(rng)});
    // Pairs sort by prefix length first, then by address, so every shorter network reaches the
    // builder before any longer one.
    std::sort(prefixes.begin(), prefixes.end()); // less specific first

    LegacyCityBuilder b;
    for (const auto& [length, addr] : prefixes) {
        // Lengths here run from 4 to 30, but the guard keeps a 32-bit shift by 32 from happening.
        // For example, length 8 gives 0xFF000000.
        const quint32 mask = length == 32 ? ~0u : ~(~0u >> length);
        const quint32 first = addr & mask;
        b.add(first, length,
              LegacyLocation{countries[country(rng)], randomName(rng), randomName(rng), randomName(rng),
                             coordinate(rng), coordinate(rng)});
        // A later, longer prefix may cover part of this range with another location, so the range
        // only supplies edge addresses, not an expected answer.
        networks->push_back({first, first | ~mask});
    }
    b.setTailPadding(64); // the library reads a full 50-byte window
    // Segment count 0 with a description present: the edition in the description sets the tree
    // size.
    return b.build(0, testgeo::LegacyDescription{true, edition});
}

TEST(LibGeoIpCrossCheck, SameRecordsForManyAddresses)
{
    QTemporaryDir dir;
    // A fixed seed gives the same files and addresses on every run, so a failure repeats.
    std::mt19937 rng(20240611);
    for (quint8 edition : {2, 6}) {
        SCOPED_TRACE(int(edition));
        std::vector<Network> networks;
        const QString path = testsupport::writeFile(dir.filePath("city.dat"), randomFile(rng, edition, &networks));

        geoipcity ours;
        testgeo::openOrFail(ours, path, dir.path());
        GeoIP* library = GeoIP_open(path.toLocal8Bit().constData(), GEOIP_STANDARD);
        ASSERT_NE(library, nullptr);

        std::vector<quint32> addresses;
        for (const Network& n : networks) {
            addresses.push_back(n.first);
            addresses.push_back(n.last);
            addresses.push_back(n.last + 1);
        }
        std::uniform_int_distribution<quint32> anyAddress;
        for (int i = 0; i < 20000; ++i)
            addresses.push_back(anyAddress(rng));

        // A second round in reverse order finds every record already known.
        const std::vector<quint32> reversed(addresses.rbegin(), addresses.rend());
        addresses.insert(addresses.end(), reversed.begin(), reversed.end());

        int mismatches = 0;
        for (quint32 ipnum : addresses) {
            const QString text = dotted(ipnum);
            const int result = ours.GeoIP_record_by_addr(text);
            GeoIPRecord* record = GeoIP_record_by_addr(library, text.toLatin1().constData());
            // Our miss (result 0) must meet a null library record. A hit must match the country
            // and the city (a null library city counts as empty), and both coordinates within 1e-4
            // degrees.
            const bool same = result == 0
                ? record == nullptr
                : record != nullptr && ours.country() == QLatin1String(record->country_code)
                    && ours.city() == QString::fromLatin1(record->city ? record->city : "")
                    && std::fabs(ours.latitude().toDouble() - record->latitude) < 1e-4
                    && std::fabs(ours.longtude().toDouble() - record->longitude) < 1e-4;
            // Every mismatch fails the test, but only the first five print details.
            if (!same && ++mismatches <= 5)
                ADD_FAILURE() << "differs at " << text.toStdString() << ": ours " << ours.country().toStdString()
                              << " " << ours.latitude().toStdString() << " " << ours.longtude().toStdString();
            if (record)
                GeoIPRecord_delete(record);
        }
        GeoIP_delete(library);
    }
}

} // namespace
