// The reader on MaxMind DB files: both record layouts, and the GeoLite2 file
// staged in the program folder.

#include "geo_test_util.h"
#include "test_support.h"

#include "geo/geoipcity.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testgeo::Located;

QString writeMmdbFixture(const QString& layout, const QString& dir)
{
    // Named like a legacy file on purpose: the kind is told by content.
    const QString out = QDir(dir).filePath(layout + ".dat");
    QProcess perl;
    perl.start("perl", {QDir(testsupport::sourceDir()).filePath("tests/geo/write_mmdb_fixture.pl"), layout, out});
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

} // namespace
