// The reader on MaxMind DB files: both record layouts, and the GeoLite2 file
// staged in the program folder.

#include "geo_test_util.h"
#include "test_support.h"

#include "geo/degree_text.h"
#include "geo/geoipcity.h"
#include "geo/ipv6_address.h"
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
#include <vector>

namespace {

using testgeo::Located;

// Runs the Perl writer from the source tree with the layout, output path and record size, for
// example "flat-28.dat". If the writer takes over 60 seconds or exits non-zero, it records a
// failure with the writer's stderr and returns an empty path, which every caller asserts against.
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

// Each TEST_P below runs once per layout name given at the instantiation, "maxmind" and "flat".
class MmdbLayouts : public ::testing::TestWithParam<const char*> {};

// The cases separate two empty outcomes. A miss returns 0 with country "unknown". Text that is not
// an address returns 1 with all four texts empty. A record without a country also reads "unknown".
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
    // Record-without-city lookups come first, after a miss, and after a Tokyo hit. Only the
    // address starting with 192 should show a city.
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
    // The 100.64.1.x addresses hold only the city "Solo". They are checked on a fresh reader and
    // again after a full Tokyo record.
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
    // geoDataFile prefers geoipcity-532.dat and otherwise names GeoLite2-City.mmdb, so the test
    // runs on whichever is staged and skips if neither is.
    const QString path = geoDataFile(program);
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "no geolocation file staged in " << program.toStdString();
    geoipcity reader;
    QString error;
    ASSERT_TRUE(reader.geoip_open(path, QVariant(), program, &error)) << error.toStdString();
    // Index 0 of the name table is the empty name, as with the legacy file.
    EXPECT_TRUE(reader.countryNames().first().isEmpty());

    reader.GeoIP_record_by_addr(u"133.11.0.1");
    EXPECT_EQ(reader.country(), "JP");
    EXPECT_FALSE(reader.latitude().isEmpty());
    EXPECT_LT(reader.latitude().size(), 10) << "float coordinates come out in their short form";
    // A miss returns 0 and leaves "unknown" with empty city and coordinates.
    EXPECT_EQ(reader.GeoIP_record_by_addr(u"10.0.0.1"), 0);
    EXPECT_EQ(testgeo::located(reader), (Located{"unknown", "", "", ""}));
}

// Our walk of the search tree finds the same data records as libmaxminddb's.
void expectSameRecordsAsLibrary(const QString& path)
{
    // Compares only the tree walk: whether a record is found and at what offset, not the texts.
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
        // Found must agree with the library's success and found_entry. Offsets are compared only
        // when both found a record.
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
        // Record sizes 24, 28 and 32 bits cover each node width the walk must unpack, in both
        // layouts.
        for (int recordSize : {24, 28, 32}) {
            SCOPED_TRACE(std::string(layout) + " " + std::to_string(recordSize));
            const QString path = writeMmdbFixture(QString::fromLatin1(layout), dir.path(), recordSize);
            ASSERT_FALSE(path.isEmpty());
            expectSameRecordsAsLibrary(path);
        }
    }
    // The staged GeoLite2 file is checked too, when present; its absence is not a failure.
    const QString geoLite2 = QDir(testsupport::programDir()).filePath("GeoLite2-City.mmdb");
    if (QFileInfo::exists(geoLite2)) {
        SCOPED_TRACE("GeoLite2");
        expectSameRecordsAsLibrary(geoLite2);
    }
}

// What libmaxminddb reads for an address, as the reader's four texts: the
// record's country code ("unknown" without one), city, and coordinates in
// the reader's decimal form; "unknown" and nothing else without a record.
class LibraryTexts {
public:
    // A failed open only leaves m_open false; callers must check isOpen before lookup.
    explicit LibraryTexts(const QString& path)
    {
        m_open = MMDB_open(QFile::encodeName(path).constData(), MMDB_MODE_MMAP, &m_db) == MMDB_SUCCESS;
    }
    ~LibraryTexts()
    {
        if (m_open)
            MMDB_close(&m_db);
    }
    bool isOpen() const { return m_open; }

    // Decides the layout per record. If the top level has a country_code or latitude key, it reads
    // flat keys; otherwise it reads the nested maxmind paths.
    Located lookup(const sockaddr* address)
    {
        int status = MMDB_SUCCESS;
        MMDB_lookup_result_s result = MMDB_lookup_sockaddr(&m_db, address, &status);
        if (status != MMDB_SUCCESS || !result.found_entry)
            return {"unknown", "", "", ""};
        MMDB_entry_data_s probe;
        const bool flat = MMDB_get_value(&result.entry, &probe, "country_code", NULL) == MMDB_SUCCESS
            || MMDB_get_value(&result.entry, &probe, "latitude", NULL) == MMDB_SUCCESS;
        // Builds the key path for MMDB_aget_value. Strings are read as UTF-8; floats and doubles
        // become text through the reader's own degree formatters, so the form matches digit for
        // digit. Any other type, a missing key or an empty value gives an empty string.
        const auto value = [&](const char* flatKey, std::initializer_list<const char*> maxmindPath) {
            std::vector<const char*> path;
            if (flat)
                path = {flatKey};
            else
                path.assign(maxmindPath);
            // MMDB_aget_value reads the path up to a terminating null pointer.
            path.push_back(nullptr);
            MMDB_entry_data_s data;
            if (MMDB_aget_value(&result.entry, &data, path.data()) != MMDB_SUCCESS || !data.has_data)
                return QString();
            switch (data.type) {
            case MMDB_DATA_TYPE_UTF8_STRING:
                return QString::fromUtf8(data.utf8_string, data.data_size);
            case MMDB_DATA_TYPE_FLOAT:
                return geo::floatDegreeText(data.float_value);
            case MMDB_DATA_TYPE_DOUBLE:
                return geo::degreeText(data.double_value);
            default:
                return QString();
            }
        };
        const QString country = value("country_code", {"country", "iso_code"});
        return {country.isEmpty() ? QStringLiteral("unknown") : country, value("city", {"city", "names", "en"}),
                value("latitude", {"location", "latitude"}), value("longitude", {"location", "longitude"})};
    }

private:
    MMDB_s m_db;
    // False until the constructor's MMDB_open succeeds; the destructor closes only an opened
    // database.
    bool m_open = false;
};

// Writes the address in inet_ntop's IPv6 text form; INET6_ADDRSTRLEN fits the longest form.
QString ipv6Text(const quint8 (&bytes)[16])
{
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, bytes, text, sizeof text);
    return QString::fromLatin1(text);
}

// Looks every address up twice, the second time in reverse order (records
// known by then), and compares the reader's texts with the library's.
// Returns how many addresses of the first round have a record.
int expectSameTextsAsLibrary(geoipcity& reader, LibraryTexts& library, const std::vector<sockaddr_in6>& addresses)
{
    int differences = 0;
    int located = 0;
    for (int round = 0; round < 2; ++round) {
        for (size_t n = 0; n < addresses.size(); ++n) {
            // The second round walks the same list backwards, so each address is looked up once in
            // each direction.
            const sockaddr_in6& a = addresses[round == 0 ? n : addresses.size() - 1 - n];
            QString text;
            // IPv4 entries sit in sockaddr_in6-sized storage and are told apart by their family
            // field.
            if (a.sin6_family == AF_INET) {
                const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
                char dotted[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, &v4->sin_addr, dotted, sizeof dotted);
                text = QString::fromLatin1(dotted);
            } else {
                text = ipv6Text(a.sin6_addr.s6_addr);
            }
            reader.GeoIP_record_by_addr(text);
            const Located expected = library.lookup(reinterpret_cast<const sockaddr*>(&a));
            // Counts only first-round addresses where the library found a record, so the return is
            // at most addresses.size().
            located += round == 0 && expected != Located{"unknown", "", "", ""};
            if (testgeo::located(reader) != expected && ++differences <= 5)
                ADD_FAILURE() << "differs at " << text.toStdString() << " (round " << round + 1
                              << "): ours " << ::testing::PrintToString(testgeo::located(reader)) << ", library "
                              << ::testing::PrintToString(expected);
        }
    }
    return located;
}

// Every slot is sockaddr_in6-sized so it can sit in the same vector as IPv6 addresses; only the
// sockaddr_in part is filled.
std::vector<sockaddr_in6> randomIpv4(std::mt19937& rng, int count)
{
    std::vector<sockaddr_in6> out(static_cast<size_t>(count));
    for (sockaddr_in6& storage : out) {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(quint32(rng()));
    }
    return out;
}

// IPv6 addresses of two kinds, alternately: anywhere (nearly all without a
// record), and inside a network the file has data for, found by a random
// descent of its search tree. IPv4-mapped addresses are left out: the reader
// looks those up in the IPv4 file.
std::vector<sockaddr_in6> randomIpv6(std::mt19937& rng, const QString& path, int count)
{
    MMDB_s db;
    if (MMDB_open(QFile::encodeName(path).constData(), MMDB_MODE_MMAP, &db) != MMDB_SUCCESS) {
        ADD_FAILURE() << "libmaxminddb cannot open " << path.toStdString();
        return {};
    }
    // Randomizes bits from the given index to the end, most significant first within each byte.
    // For example, bit 9 is byte 1, mask 0x40.
    const auto randomBits = [&](quint8 (&bytes)[16], int from) {
        for (int bit = from; bit < 128; ++bit) {
            const quint8 mask = quint8(0x80 >> (bit % 8));
            bytes[bit / 8] = quint8((bytes[bit / 8] & ~mask) | (rng() & 1 ? mask : 0));
        }
    };
    std::vector<sockaddr_in6> out;
    while (out.size() < static_cast<size_t>(count)) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        quint8(&bytes)[16] = a.sin6_addr.s6_addr;
        // Even positions take a fully random address; odd ones descend the tree.
        if (out.size() % 2 == 0) {
            randomBits(bytes, 0);
        } else {
            // From node 0, each level follows a non-empty branch, chosen at random when both are
            // non-empty, and sets the address bit for a right turn.
            quint32 node = 0;
            for (int bit = 0; bit < 128; ++bit) {
                MMDB_search_node_s n;
                if (MMDB_read_node(&db, node, &n) != MMDB_SUCCESS)
                    break;
                const bool leftLive = n.left_record_type != MMDB_RECORD_TYPE_EMPTY;
                const bool rightLive = n.right_record_type != MMDB_RECORD_TYPE_EMPTY;
                // A node with both branches empty stops the descent, leaving the remaining bits
                // zero.
                if (!leftLive && !rightLive)
                    break;
                const bool right = leftLive && rightLive ? (rng() & 1) != 0 : rightLive;
                if (right)
                    bytes[bit / 8] |= quint8(0x80 >> (bit % 8));
                const int type = right ? n.right_record_type : n.left_record_type;
                // When the branch leads anywhere but another node, the prefix is fixed and the
                // remaining bits are randomized.
                if (type != MMDB_RECORD_TYPE_SEARCH_NODE) {
                    randomBits(bytes, bit + 1);
                    break;
                }
                node = quint32(right ? n.right_record : n.left_record);
            }
        }
        quint32 ignored = 0;
        // IPv4-mapped addresses are dropped, so the loop may draw more than count times.
        if (!geo::mappedIpv4(bytes, &ignored))
            out.push_back(a);
    }
    MMDB_close(&db);
    return out;
}

TEST(MmdbCrossCheck, FixturesReadTheSameTextsAsLibmaxminddb)
{
    QTemporaryDir dir;
    std::mt19937 rng(11);
    for (const char* layout : {"maxmind", "flat"}) {
        SCOPED_TRACE(layout);
        const QString path = writeMmdbFixture(QString::fromLatin1(layout), dir.path());
        ASSERT_FALSE(path.isEmpty());
        geoipcity reader;
        testgeo::openOrFail(reader, path, dir.path());
        LibraryTexts library(path);
        ASSERT_TRUE(library.isOpen());
        // The fixtures' networks, and anything.
        std::vector<sockaddr_in6> addresses = randomIpv4(rng, 2000);
        // Host offsets 0, 1, 7, 255 and 256 probe each network's start, inside, end, and the first
        // address of the next /24.
        for (quint32 base : {0xC0000200u, 0xCB007100u, 0xC6336400u, 0x64400000u, 0x64400100u}) {
            for (quint32 host : {0u, 1u, 7u, 255u, 256u}) {
                sockaddr_in6 storage{};
                auto* a = reinterpret_cast<sockaddr_in*>(&storage);
                a->sin_family = AF_INET;
                a->sin_addr.s_addr = htonl(base + host);
                addresses.push_back(storage);
            }
        }
        expectSameTextsAsLibrary(reader, library, addresses);
    }
}

TEST(MmdbCrossCheck, StagedDataReadsTheSameTextsAsLibmaxminddbForIpv4AndIpv6)
{
    const QString program = testsupport::programDir();
    const QString path = QDir(program).filePath("GeoLite2-City.mmdb");
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "no MaxMind DB staged in " << program.toStdString();
    geoipcity reader;
    QString error;
    ASSERT_TRUE(reader.geoip_open(path, QVariant(), program, &error)) << error.toStdString();
    std::mt19937 rng(20);
    {
        SCOPED_TRACE("IPv4");
        LibraryTexts library(path);
        ASSERT_TRUE(library.isOpen());
        // More than half of 50000 random IPv4 addresses must have a record, so the comparison
        // cannot pass on misses alone.
        EXPECT_GT(expectSameTextsAsLibrary(reader, library, randomIpv4(rng, 50000)), 25000);
    }
    // The IPv6 comparison runs only when ipv6DataFile names an existing companion file.
    const QString ipv6Path = ipv6DataFile(path);
    if (!QFileInfo::exists(ipv6Path))
        return;
    SCOPED_TRACE("IPv6");
    LibraryTexts library(ipv6Path);
    ASSERT_TRUE(library.isOpen());
    // Half of the 40000 addresses come from tree descents, so more than 15000 located requires
    // most of those to hit.
    EXPECT_GT(expectSameTextsAsLibrary(reader, library, randomIpv6(rng, ipv6Path, 40000)), 15000);
}

TEST(MmdbCache, ARecordSeenBeforeGivesBackTheTextsItGaveThen)
{
    // The texts of a record are made once: a caller's copy from the first
    // lookup is the very text a later lookup of that record gives, even with
    // other records looked up in between.
    QTemporaryDir dir;
    const QString path = writeMmdbFixture(QStringLiteral("flat"), dir.path());
    ASSERT_FALSE(path.isEmpty());
    geoipcity reader;
    testgeo::openOrFail(reader, path, dir.path());
    reader.GeoIP_record_by_addr(u"192.0.2.5");
    const Located tokyo = testgeo::located(reader);
    reader.GeoIP_record_by_addr(u"203.0.113.9");
    reader.GeoIP_record_by_addr(u"10.0.0.1");
    reader.GeoIP_record_by_addr(u"192.0.2.200");
    // Pointer equality shows these are the very strings made at the first lookup, not equal
    // copies.
    EXPECT_EQ(reader.city().constData(), tokyo.city.constData());
    EXPECT_EQ(reader.latitude().constData(), tokyo.latitude.constData());
    EXPECT_EQ(reader.longtude().constData(), tokyo.longtude.constData());
    EXPECT_EQ(testgeo::located(reader), (Located{"JP", "Tokyo", "35.685", "139.7514"}));
}

} // namespace
