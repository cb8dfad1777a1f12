// The reader on MaxMind DB files: both record layouts, and the GeoLite2 file
// staged in the program folder.

#include "geo_test_util.h"
#include "test_support.h"

#include "geo/geoipcity.h"
#include "geo/mmdb_city_data.h"

#include <maxminddb.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <random>

namespace {

using testgeo::Located;

QString writeMmdbFixture(const QString& layout, const QString& dir, int recordSize = 28)
{
    // Named like a legacy file on purpose: the kind is told by content.
    const QString out = QDir(dir).filePath(QStringLiteral("%1-%2.dat").arg(layout).arg(recordSize));
    QProcess perl;
    perl.start("perl", {QDir(testsupport::sourceDir()).filePath("tests/geo/write_mmdb_fixture.pl"), layout, out,
                        QString::number(recordSize)});
    if (!perl.waitForFinished(60000) || perl.exitCode() != 0) {
        ADD_FAILURE() << "fixture writer failed: " << perl.readAllStandardError().toStdString();
        return QString();
    }
    return out;
}

class MmdbLayouts : public ::testing::TestWithParam<const char*> {};

TEST_P(MmdbLayouts, ReadsCityCountryAndCoordinates)
{
    QTemporaryDir dir;
    const QString path = writeMmdbFixture(QString::fromLatin1(GetParam()), dir.path());
    ASSERT_FALSE(path.isEmpty());
    geoipcity reader;
    testgeo::openOrFail(reader, path, dir.path());

    const struct {
        const char* address;
        int result;
        Located expected;
    } cases[] = {
        {"192.0.2.5", 1, {"JP", "Tokyo", "35.685", "139.7514"}},
        {"203.0.113.9", 1, {"CH", QString::fromUtf8("Zürich"), "47.3667", "8.55"}},
        {"198.51.100.1", 1, {"US", "", "", ""}},           // no city, no location
        {"100.64.0.1", 1, {"unknown", "Nowhere", "-33.5", "-70.25"}}, // no country
        {"10.0.0.1", 0, {"unknown", "", "", ""}},           // no record
        {"192.0.2.200", 1, {"JP", "Tokyo", "35.685", "139.7514"}},
        {"1.2.3", 1, {"", "", "", ""}},                     // not an address
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(reader.GeoIP_record_by_addr(QString::fromLatin1(c.address)), c.result);
        EXPECT_EQ(testgeo::located(reader), c.expected);
    }
}

TEST_P(MmdbLayouts, RecordWithoutACityOnAFreshReaderOrAfterAMiss)
{
    // The order matters: a record without a city while the current city text
    // is still empty (first lookup, or right after a miss).
    QTemporaryDir dir;
    const QString path = writeMmdbFixture(QString::fromLatin1(GetParam()), dir.path());
    ASSERT_FALSE(path.isEmpty());
    geoipcity reader;
    testgeo::openOrFail(reader, path, dir.path());
    for (const char* address : {"198.51.100.7", "10.0.0.1", "198.51.100.8", "192.0.2.5", "198.51.100.9"}) {
        SCOPED_TRACE(address);
        reader.GeoIP_record_by_addr(QString::fromLatin1(address));
        EXPECT_EQ(reader.city(), QString::fromLatin1(address).startsWith("192") ? "Tokyo" : "");
    }
}

TEST_P(MmdbLayouts, ARecordWithOnlyACityReadsTheSameWhateverWasLookedUpBefore)
{
    // Looked up first, a record holding nothing but its city must still be
    // read in the file's layout.
    QTemporaryDir dir;
    const QString path = writeMmdbFixture(QString::fromLatin1(GetParam()), dir.path());
    ASSERT_FALSE(path.isEmpty());
    geoipcity reader;
    testgeo::openOrFail(reader, path, dir.path());
    for (const char* address : {"100.64.1.1", "192.0.2.5", "100.64.1.2"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(reader.GeoIP_record_by_addr(QString::fromLatin1(address)), 1);
        EXPECT_EQ(reader.city(), QString::fromLatin1(address).startsWith("100") ? "Solo" : "Tokyo");
    }
}

INSTANTIATE_TEST_SUITE_P(Both, MmdbLayouts, ::testing::Values("maxmind", "flat"));

TEST(MmdbGeoLite2, StagedFileAndCountryListOpenAndLocate)
{
    const QString program = testsupport::programDir();
    const QString path = geoDataFile(program);
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "no geolocation file staged in " << program.toStdString();
    geoipcity reader;
    QString error;
    ASSERT_TRUE(reader.geoip_open(path, QVariant(), program, &error)) << error.toStdString();
    EXPECT_TRUE(reader.countryNames().first().isEmpty());

    reader.GeoIP_record_by_addr(u"133.11.0.1");
    EXPECT_EQ(reader.country(), "JP");
    EXPECT_FALSE(reader.latitude().isEmpty());
    EXPECT_LT(reader.latitude().size(), 10) << "float coordinates come out in their short form";
    EXPECT_EQ(reader.GeoIP_record_by_addr(u"10.0.0.1"), 0);
    EXPECT_EQ(testgeo::located(reader), (Located{"unknown", "", "", ""}));
}

// Our walk of the search tree finds the same data records as libmaxminddb's.
void expectSameRecordsAsLibrary(const QString& path)
{
    geo::MmdbCityData ours;
    QString error;
    ASSERT_TRUE(ours.open(path, &error)) << error.toStdString();
    MMDB_s library;
    ASSERT_EQ(MMDB_open(QFile::encodeName(path).constData(), MMDB_MODE_MMAP, &library), MMDB_SUCCESS);

    std::mt19937 rng(7);
    std::vector<quint32> addresses = {0u, 0xFFFFFFFFu, 0xC0000200u, 0xC00002FFu, 0xC0000300u, 0xC6336401u,
                                      0xCB007100u, 0x64400001u, 0x08080808u, 0x850B0001u};
    for (int i = 0; i < 100000; ++i)
        addresses.push_back(rng());
    int differences = 0;
    for (quint32 ipnum : addresses) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(ipnum);
        int status = MMDB_SUCCESS;
        const MMDB_lookup_result_s expected =
            MMDB_lookup_sockaddr(&library, reinterpret_cast<const sockaddr*>(&address), &status);
        quint32 offset = 0;
        const bool found = ours.findRecord(ipnum, &offset);
        const bool same = found == (status == MMDB_SUCCESS && expected.found_entry)
            && (!found || offset == expected.entry.offset);
        if (!same && ++differences <= 5)
            ADD_FAILURE() << "differs at " << std::hex << ipnum;
    }
    MMDB_close(&library);
}

TEST(MmdbTreeWalk, FindsTheSameRecordsAsLibmaxminddb)
{
    QTemporaryDir dir;
    for (const char* layout : {"maxmind", "flat"}) {
        for (int recordSize : {24, 28, 32}) {
            SCOPED_TRACE(std::string(layout) + " " + std::to_string(recordSize));
            const QString path = writeMmdbFixture(QString::fromLatin1(layout), dir.path(), recordSize);
            ASSERT_FALSE(path.isEmpty());
            expectSameRecordsAsLibrary(path);
        }
    }
    const QString geoLite2 = QDir(testsupport::programDir()).filePath("GeoLite2-City.mmdb");
    if (QFileInfo::exists(geoLite2)) {
        SCOPED_TRACE("GeoLite2");
        expectSameRecordsAsLibrary(geoLite2);
    }
}

} // namespace
