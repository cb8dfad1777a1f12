#include "store/event_writer.h"

#include "geo/geoipcity.h"
#include "store/event_store.h"
#include "store_fixture.h"

#include <QSet>

#include <gtest/gtest.h>

using storefixture::newStore;
using storefixture::rows;

namespace {

// The program folder's real geo data, as the console opens it.
bool openGeo(geoipcity& geo)
{
    QString error;
    const bool ok = geo.geoip_open(
        geoDataFile(testsupport::programDir()), QVariant(), testsupport::programDir(), &error);
    if (!ok)
        ADD_FAILURE() << error.toStdString();
    return ok;
}

struct Location {
    QString city, country, latitude, longitude;
    bool operator==(const Location&) const = default;
};

Location freshLookup(const QString& address)
{
    geoipcity geo;
    openGeo(geo);
    geo.GeoIP_record_by_addr(address);
    return { EventWriter::cleanCity(geo.city()), geo.country(), geo.latitude(), geo.longtude() };
}

std::ostream& operator<<(std::ostream& os, const Location& l)
{
    return os << l.city.toStdString() << "|" << l.country.toStdString() << "|" << l.latitude.toStdString()
              << "|" << l.longitude.toStdString();
}

class EventWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = newStore(dir);
        ASSERT_TRUE(store.open(path));
        ASSERT_TRUE(openGeo(geo));
    }
    QTemporaryDir dir;
    QString path;
    EventStore store;
    geoipcity geo;
};

} // namespace

TEST_F(EventWriterTest, StoresTheExampleAlertWithItsBlanksAndLocation)
{
    EventWriter writer(store, geo);
    ASSERT_TRUE(writer.addlist(
        "8.8.8.8", "3345 ", " 198.51.100.20", "80", " WEB-IIS cmd.exe access ", "05/12-10:23:45"));
    const auto got = rows(path);
    ASSERT_EQ(got.size(), 1u);
    const QVariantList& r = got[0];
    EXPECT_EQ(r[0].toString(), "8.8.8.8");
    EXPECT_EQ(r[1].toString(), " 198.51.100.20");
    EXPECT_EQ(r[2].typeId(), QMetaType::LongLong);
    EXPECT_EQ(r[2].toLongLong(), 3345);
    EXPECT_EQ(r[3].toLongLong(), 80);
    EXPECT_EQ(r[4].toString(), " WEB-IIS cmd.exe access ");
    EXPECT_EQ(r[5].toString(), "05/12-10:23:45");
    EXPECT_EQ(r[6].toString(), " ");
    EXPECT_EQ(r[7].toString(), " ");
    const Location stored { r[8].toString(), r[9].toString(), r[10].toString(), r[11].toString() };
    EXPECT_EQ(stored, freshLookup("8.8.8.8"));
    EXPECT_EQ(stored.country, "US");
    EXPECT_EQ(writer.currentCity(), stored.city);
    EXPECT_EQ(writer.currentCountry(), stored.country);
    EXPECT_EQ(writer.rowsStored(), 1);
}

TEST_F(EventWriterTest, EmptySourceStoresNothingAndKeepsTheCurrentLocation)
{
    EventWriter writer(store, geo);
    writer.setCurrent("Tokyo", "JP");
    EXPECT_TRUE(writer.addlist("", "0", " 198.51.100.20", "80", "x", "t"));
    EXPECT_TRUE(rows(path).empty());
    EXPECT_EQ(writer.skippedEmptySource(), 1);
    EXPECT_EQ(writer.rowsStored(), 0);
    EXPECT_EQ(writer.currentCity(), "Tokyo");
    EXPECT_EQ(writer.currentCountry(), "JP");
}

TEST_F(EventWriterTest, PortTextsStoreTheirLeadingNumber)
{
    EventWriter writer(store, geo);
    const QString thousandsOfDigits(5000, u'9'); // past any double: Inf
    const struct {
        QString port;
        qlonglong stored;
        bool outOfRange;
    } cases[] = {
        { "3345 ", 3345, false },
        { "0", 0, false },
        { "", 0, false },
        { ":1 ", 0, false },
        { "5:1] a ", 5, false },
        { " 80", 80, false },
        { "65535\t", 65535, false },
        { "65536", 0, true },
        { "99999", 0, true },
        { "-5", 0, true },
        { "1.5", 0, true },
        { "1e3", 1000, false },
        { thousandsOfDigits, 0, true },
    };
    int outOfRange = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(writer.addlist("192.0.2.1", c.port, "", c.port, "it's", ""));
        outOfRange += c.outOfRange ? 1 : 0;
    }
    const auto got = rows(path, "select sport, dport, event, typeof(sport) from log");
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(cases[i].port.left(20).toStdString());
        EXPECT_EQ(got[i][0].toLongLong(), cases[i].stored);
        EXPECT_EQ(got[i][1].toLongLong(), cases[i].stored);
        EXPECT_EQ(got[i][2].toString(), "it's");
        EXPECT_EQ(got[i][3].toString(), "integer");
    }
    EXPECT_EQ(writer.portsOutOfRange(), outOfRange);
}

TEST_F(EventWriterTest, CachedLookupsGiveTheSameRowsAsFreshOnes)
{
    // Enough distinct addresses to evict from the cache, each seen three
    // times in different orders, plus addresses the data does not know.
    QStringList addresses;
    for (int i = 0; i < 6000; ++i)
        addresses << QStringLiteral("%1.%2.%3.%4")
                         .arg(1 + i % 223)
                         .arg((i * 7) % 256)
                         .arg((i * 13) % 256)
                         .arg(i % 251);
    addresses << "10.0.0.1"
              << "127.0.0.1"
              << "0.0.0.0"
              << "not.an.address"
              << "300.1.1.1";
    QStringList order = addresses + addresses;
    std::reverse(addresses.begin(), addresses.end());
    order += addresses;

    EventWriter writer(store, geo);
    ASSERT_TRUE(store.begin());
    for (const QString& a : order)
        ASSERT_TRUE(writer.addlist(a, "1", "", "2", "e", "t"));
    ASSERT_TRUE(store.commit());

    geoipcity fresh;
    ASSERT_TRUE(openGeo(fresh));
    const auto got = rows(path, "select sip, city, country, latitude, longitude from log");
    ASSERT_EQ(got.size(), size_t(order.size()));
    qint64 unlocatedRows = 0;
    QSet<QString> unlocated;
    for (const QVariantList& r : got) {
        fresh.GeoIP_record_by_addr(r[0].toString());
        const Location expected { EventWriter::cleanCity(fresh.city()), fresh.country(), fresh.latitude(),
            fresh.longtude() };
        const Location stored { r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString() };
        ASSERT_EQ(stored, expected) << r[0].toString().toStdString();
        if (!hasLocation(expected.latitude, expected.longitude)) {
            ++unlocatedRows;
            unlocated.insert(r[0].toString());
        }
    }
    ASSERT_GT(unlocated.size(), 3);
    EXPECT_EQ(writer.unlocatedAlerts(), unlocatedRows);
    EXPECT_EQ(writer.unlocatedAddresses(), unlocated.size());

    // After a reset, an address still in the cache counts again.
    writer.resetCounts();
    ASSERT_TRUE(writer.addlist("10.0.0.1", "1", "", "2", "e", "t"));
    ASSERT_TRUE(writer.addlist("10.0.0.1", "1", "", "2", "e", "t"));
    EXPECT_EQ(writer.unlocatedAlerts(), 2);
    EXPECT_EQ(writer.unlocatedAddresses(), 1);
}

TEST_F(EventWriterTest, DistinctUnlocatedSourcesOverALongFeed)
{
    // Private addresses, never located, more of them than the cache holds and
    // met again and again: what a long-running feed sends.
    constexpr int kDistinct = 5000;
    constexpr int kRounds = 15;
    EventWriter writer(store, geo);
    ASSERT_TRUE(store.begin());
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kDistinct; ++i)
            ASSERT_TRUE(writer.addlist(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256), "1", "", "2", "e", "t"));
    }
    ASSERT_TRUE(store.commit());
    EXPECT_EQ(writer.unlocatedAlerts(), qint64(kDistinct) * kRounds);
    EXPECT_EQ(writer.unlocatedAddresses(), kDistinct);
}

TEST_F(EventWriterTest, TextsAreStoredExactly)
{
    // Non-ASCII, embedded NUL, quotes, a text longer than any before it and a
    // short one after it, in the same columns row after row.
    const QString cases[] = {
        QStringLiteral("攻撃を検知しました: ポートスキャン"),
        QString::fromUtf16(u"a\0b", 3),
        QStringLiteral("it's \"quoted\" -- ; drop table log"),
        QString(3000, QChar(u'\u00e9')) + QStringLiteral("😀"),
        QStringLiteral("x"),
        QStringLiteral("ASCII first, then 東京"),
        QStringLiteral("12345678\u00e9"), // the first non-ASCII character right after eight
        QString::fromUtf16(u"abc\u0080defghijklmnop\u00ff"), // the first characters past ASCII
        QString(),
    };
    EventWriter writer(store, geo);
    for (const QString& text : cases)
        ASSERT_TRUE(writer.addlist("192.0.2.1", "1", text, "2", text, text));
    const auto got = rows(path, "select dip, event, wtime from log");
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        for (const QVariant& column : got[i])
            EXPECT_EQ(column.toString(), cases[i]) << i;
    }
}

TEST(EventWriter, CleanCity)
{
    struct Case {
        QString in, out;
    };
    const Case cases[] = {
        { QString::fromUtf16(u"Sa\0o Paulo", 10), "Sa-o Paulo" },
        { QString::fromUtf16(u"\0\0", 2), "--" },
        { "  Tokyo ", "Tokyo" },
        { "   ", "" },
        { "", "" },
        { "\tKyoto", "\tKyoto" }, // only blanks are trimmed
        { QString::fromUtf16(u" \0 ", 3), "-" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(EventWriter::cleanCity(c.in), c.out) << c.in.toStdString();
}

TEST(EventWriter, FailedInsertIsReportedNotSwallowed)
{
    QTemporaryDir dir;
    EventStore store;
    ASSERT_TRUE(store.open(newStore(dir)));
    ASSERT_TRUE(store.exec("drop table log"));
    geoipcity geo;
    ASSERT_TRUE(openGeo(geo));
    EventWriter writer(store, geo);
    EXPECT_FALSE(writer.addlist("8.8.8.8", "1", "", "2", "e", "t"));
    EXPECT_TRUE(writer.lastError().contains("log")) << writer.lastError().toStdString();
    EXPECT_EQ(writer.rowsStored(), 0);
}

TEST(EventWriter, SetCityInfoUpdatesEveryRowOfOneAddressOnly)
{
    QTemporaryDir dir;
    QFile schema(testsupport::sourceDir() + QStringLiteral("/data/schema/log.sql"));
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    const QString path = dir.filePath(QStringLiteral("orvanta.db"));
    QString error;
    ASSERT_TRUE(EventStore::createFromSchema(path, QString::fromUtf8(schema.readAll()), &error)) << error.toStdString();
    EventStore store;
    ASSERT_TRUE(store.open(path, &error)) << error.toStdString();
    for (const char* sip : {"10.0.0.1", "10.0.0.1", "10.0.0.1", "10.0.0.2"})
        ASSERT_TRUE(store.exec(QStringLiteral("insert into log (sip, city, country, latitude, longitude) "
                                              "values (?, 'Old', 'XX', '1', '2')"),
                               {QString::fromLatin1(sip)}));

    // A city with a quote is stored as it is.
    ASSERT_TRUE(set_cityinfo(store, QStringLiteral("10.0.0.1"), QStringLiteral("O'Fallon"), QStringLiteral("US"),
                             QStringLiteral("38.59"), QStringLiteral("-89.91"), &error))
        << error.toStdString();
    ASSERT_TRUE(set_cityinfo(store, QStringLiteral("10.9.9.9"), QStringLiteral("Nowhere"), QStringLiteral("ZZ"),
                             QStringLiteral("0"), QStringLiteral("0"), &error));

    QStringList rows;
    store.query(QStringLiteral("select sip, city, country, latitude, longitude from log order by rowid"), {},
                [&](const QVariantList& r) {
                    QStringList cells;
                    for (const QVariant& v : r)
                        cells << v.toString();
                    rows << cells.join(QLatin1Char('|'));
                });
    EXPECT_EQ(rows, QStringList({QStringLiteral("10.0.0.1|O'Fallon|US|38.59|-89.91"),
                                 QStringLiteral("10.0.0.1|O'Fallon|US|38.59|-89.91"),
                                 QStringLiteral("10.0.0.1|O'Fallon|US|38.59|-89.91"),
                                 QStringLiteral("10.0.0.2|Old|XX|1|2")}));
}
