// The legacy GeoIP City reader on real files written by the fixture builder.

#include "geo_test_util.h"
#include "legacy_city_builder.h"
#include "test_support.h"

#include "geo/geoipcity.h"
#include "geo/legacy_city_data.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testgeo::ipv4;
using testgeo::LegacyCityBuilder;
using testgeo::LegacyDescription;
using testgeo::LegacyLocation;
using testgeo::Located;

namespace {

const LegacyLocation kTokyo{111, "40", "Tokyo", "", 2156850, 3197514};

// A file without a structure description whose tree has exactly the default
// 2035701 nodes, shared by the tests of the decoding rules.
class FullSizeLegacyFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        LegacyCityBuilder b;
        b.add(ipv4("1.0.0.0"), 24, {0, "", "Nowhere", "", 0, 0});
        b.add(ipv4("1.0.1.0"), 24, {1, "", "", "", 1800000, 1800000});
        b.add(ipv4("1.0.2.0"), 24, {2, "", "", "", 1800000, 1800000});
        b.add(ipv4("1.0.3.0"), 24, {246, "", "", "", 1800000, 1800000});
        b.add(ipv4("1.0.4.0"), 24, {247, "", "", "", 1800000, 1800000});
        b.add(ipv4("1.0.5.0"), 24, {255, "", "", "", 1800000, 1800000});
        b.add(ipv4("10.0.0.0"), 8, kTokyo);
        b.add(ipv4("20.0.0.0"), 8, {3, "", "", "", 1800000, 1800000});
        b.add(ipv4("21.0.0.0"), 8, {3, "", "Only City", "", 1800000, 1800000});
        b.add(ipv4("22.0.0.0"), 8, {3, "Region", "", "12345", 2156850, 0});
        b.add(ipv4("44.0.0.0"), 8, {3, "", "FortyFour", "", 1800000, 1800000});
        b.add(ipv4("3.0.0.0"), 8, {3, "", "Z\xFCrich", "", 1800000, 1800000});
        // What the no-record leaf points at: the first bytes after the tree.
        b.setNoRecordBytes(testgeo::encodeLocation({3, "", "Gap", "", 1800000, 0}));
        s_path = QDir(s_dir->path()).filePath("geoipcity-532.dat");
        testsupport::writeFile(s_path, b.build(geo::LegacyCityData::kDefaultSegments, LegacyDescription{}));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override { testgeo::openOrFail(m_reader, s_path, s_dir->path()); }

    static QTemporaryDir* s_dir;
    static QString s_path;
    geoipcity m_reader;
};

QTemporaryDir* FullSizeLegacyFile::s_dir = nullptr;
QString FullSizeLegacyFile::s_path;

TEST_F(FullSizeLegacyFile, OpenFillsTheNameTableAndLeavesTheRecordEmpty)
{
    EXPECT_EQ(testgeo::located(m_reader), Located{});
    EXPECT_EQ(m_reader.countryNames(), (QStringList{"", "Japan", "Korea, Republic of", "United States"}));
}

TEST_F(FullSizeLegacyFile, DecodesRecordsByTheFileLayout)
{
    struct Case {
        const char* address;
        int result;
        Located expected;
    };
    const Case cases[] = {
        {"10.1.2.3", 1, {"JP", "Tokyo", "35.685", "139.7514"}},
        // country byte: 0 unknown, first, second and last codes, beyond the table empty
        {"1.0.0.9", 1, {"unknown", "Nowhere", "-180", "-180"}},
        {"1.0.1.9", 1, {"AP", "", "0", "0"}},
        {"1.0.2.9", 1, {"EU", "", "0", "0"}},
        {"1.0.3.9", 1, {"O1", "", "0", "0"}},
        {"1.0.4.9", 1, {"", "", "0", "0"}},
        {"1.0.5.9", 1, {"", "", "0", "0"}},
        // empty region, city and postal code each take one byte
        {"20.0.0.1", 1, {"AD", "", "0", "0"}},
        {"21.0.0.1", 1, {"AD", "Only City", "0", "0"}},
        {"22.0.0.1", 1, {"AD", "", "35.685", "-180"}},
        // name bytes are Latin-1
        {"3.3.3.3", 1, {"AD", QString::fromUtf8("Zürich"), "0", "0"}},
        // an octet above 255 walks with its low 8 bits
        {"300.1.2.3", 1, {"AD", "FortyFour", "0", "0"}},
        {"44.1.2.3", 1, {"AD", "FortyFour", "0", "0"}},
        // no record: the bytes right after the tree are decoded
        {"99.9.9.9", 0, {"AD", "Gap", "0", "-180"}},
        {"10.9.9.9", 1, {"JP", "Tokyo", "35.685", "139.7514"}},
        {"98.0.0.1", 0, {"AD", "Gap", "0", "-180"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(m_reader.GeoIP_record_by_addr(QString::fromLatin1(c.address)), c.result);
        EXPECT_EQ(testgeo::located(m_reader), c.expected);
    }
}

TEST_F(FullSizeLegacyFile, EveryLookupReplacesTheWholeRecord)
{
    const Located tokyo{"JP", "Tokyo", "35.685", "139.7514"};
    for (const char* next : {"99.9.9.9", "not an address", "1.2.3", "1.2.3.4.5", ""}) {
        SCOPED_TRACE(next);
        m_reader.GeoIP_record_by_addr(u"10.0.0.1");
        ASSERT_EQ(testgeo::located(m_reader), tokyo);
        m_reader.GeoIP_record_by_addr(QString::fromLatin1(next));
        EXPECT_NE(testgeo::located(m_reader), tokyo);
    }
    m_reader.GeoIP_record_by_addr(u"10.0.0.1");
    m_reader.GeoIP_record_by_addr(u"1.2.3");
    EXPECT_EQ(testgeo::located(m_reader), Located{});
}

TEST_F(FullSizeLegacyFile, RepeatedValuesKeepTheirTextsAndCopiesStayIntact)
{
    // A caller's copy shares the reader's text; a lookup landing on the same
    // record gives that text again instead of writing a new one.
    m_reader.GeoIP_record_by_addr(u"10.0.0.1");
    const QString city = m_reader.city();
    const QString latitude = m_reader.latitude();
    m_reader.GeoIP_record_by_addr(u"10.200.0.1");
    EXPECT_EQ(m_reader.city().constData(), city.constData());
    EXPECT_EQ(m_reader.latitude().constData(), latitude.constData());
    // another record with the same latitude value reads the same
    m_reader.GeoIP_record_by_addr(u"22.0.0.1");
    EXPECT_EQ(m_reader.latitude(), latitude);
    EXPECT_EQ(m_reader.longtude(), "-180");
    // new values never overwrite what a caller kept
    m_reader.GeoIP_record_by_addr(u"21.0.0.1");
    EXPECT_EQ(m_reader.city(), "Only City");
    EXPECT_EQ(m_reader.latitude(), "0");
    EXPECT_EQ(city, "Tokyo");
    EXPECT_EQ(latitude, "35.685");
    // back on the first record after others: its texts are the ones made then
    m_reader.GeoIP_record_by_addr(u"10.9.9.9");
    EXPECT_EQ(m_reader.city().constData(), city.constData());
    EXPECT_EQ(m_reader.latitude().constData(), latitude.constData());
}

// Small files that carry their own structure description.
QByteArray describedFile(quint8 edition)
{
    LegacyCityBuilder b;
    b.add(ipv4("10.0.0.0"), 8, kTokyo);
    b.add(ipv4("192.0.2.0"), 24, {3, "", "Andorra", "", 2225000, 1815000});
    return b.build(0, LegacyDescription{true, edition});
}

TEST(LegacyStructureDescription, CityEditionsGiveTheSegmentCount)
{
    QTemporaryDir dir;
    // both City editions, also in their old form (plus 105)
    for (quint8 edition : {2, 6, 107, 111}) {
        SCOPED_TRACE(int(edition));
        const QString path = testsupport::writeFile(dir.filePath("city.dat"), describedFile(edition));
        geoipcity reader;
        testgeo::openOrFail(reader, path, dir.path());
        EXPECT_EQ(reader.GeoIP_record_by_addr(u"192.0.2.77"), 1);
        EXPECT_EQ(testgeo::located(reader), (Located{"AD", "Andorra", "42.5", "1.5"}));
        EXPECT_EQ(reader.GeoIP_record_by_addr(u"11.0.0.1"), 0);
    }
}

TEST(LegacyStructureDescription, OtherEditionsFallBackToTheDefaultTreeSize)
{
    QTemporaryDir dir;
    const QString path = testsupport::writeFile(dir.filePath("country.dat"), describedFile(1));
    geoipcity reader;
    testgeo::openOrFail(reader, path, dir.path());
    // With 2035701 nodes assumed, this small file's tree runs off its end.
    reader.GeoIP_record_by_addr(u"192.0.2.77");
    EXPECT_EQ(testgeo::located(reader), Located{});
}

// Files that are cut short or hold records that do not fit: every lookup gives
// an empty record and reads nothing outside the file (ASan run checks that).
TEST(LegacyMalformedFile, LookupsGiveAnEmptyRecord)
{
    LegacyCityBuilder tokyo;
    tokyo.add(ipv4("10.0.0.0"), 8, kTokyo);
    const QByteArray good = tokyo.build(1000, LegacyDescription{true, 2});
    const QByteArray description = good.right(7);

    LegacyCityBuilder overlong;
    overlong.addRawRecord(ipv4("10.0.0.0"), 8, QByteArray(1, '\x03') + QByteArray(60, 'a'));
    // The description may sit before the last record when it is near enough
    // to the end; the record then ends with the file, two coordinate bytes short.
    LegacyCityBuilder noCoordinates;
    noCoordinates.addRawRecord(ipv4("10.0.0.0"), 8, QByteArray("\x03r\0city\0\0\x01\x02", 10));
    QByteArray earlyDescription("\xFF\xFF\xFF\x02", 4);
    earlyDescription.append(char(noCoordinates.nodeCount()));
    earlyDescription.append(2, '\0');
    noCoordinates.setNoRecordBytes(earlyDescription);

    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"empty file", QByteArray()},
        {"a few bytes", QByteArray("\x01\x02\x03")},
        {"tree cut short", good.left(6 * 3) + description},
        {"records cut off", good.left(6 * 1000) + description},
        {"strings beyond the record window", overlong.build(0, {true, 2})},
        {"coordinates beyond the file", noCoordinates.build(0, {})},
        {"full tree size assumed, file small", tokyo.build(0, {})},
    };
    QTemporaryDir dir;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QString path = testsupport::writeFile(dir.filePath("bad.dat"), f.bytes);
        geoipcity reader;
        testgeo::openOrFail(reader, path, dir.path());
        reader.GeoIP_record_by_addr(u"10.1.2.3");
        EXPECT_EQ(testgeo::located(reader), Located{});
    }
}

TEST(LegacyOpen, ReportsMissingFilesByName)
{
    QTemporaryDir dir;
    geoipcity reader;
    QString error;
    EXPECT_FALSE(reader.geoip_open(dir.filePath("geoipcity-532.dat"), QVariant(), dir.path(), &error));
    EXPECT_TRUE(error.contains("country.txt")) << error.toStdString();

    testgeo::writeCountryTxt(dir.path());
    EXPECT_FALSE(reader.geoip_open(dir.filePath("geoipcity-532.dat"), QVariant(), dir.path(), &error));
    EXPECT_TRUE(error.contains("geoipcity-532.dat")) << error.toStdString();
    reader.GeoIP_record_by_addr(u"10.1.2.3");
    EXPECT_EQ(testgeo::located(reader), Located{});
}

TEST(GeoDataFile, PrefersTheLegacyFileAndFallsBackToGeoLite2)
{
    QTemporaryDir dir;
    EXPECT_EQ(geoDataFile(dir.path()), dir.filePath("GeoLite2-City.mmdb"));
    EXPECT_EQ(geoDataFile(QString()), "GeoLite2-City.mmdb");
    testsupport::writeFile(dir.filePath("geoipcity-532.dat"), "x");
    EXPECT_EQ(geoDataFile(dir.path()), dir.filePath("geoipcity-532.dat"));
}

} // namespace
