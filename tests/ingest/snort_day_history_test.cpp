/*
 * Runs importSnortDayHistory against two Snort databases reached through the ODBC data sources
 * "snort" and "snort_full", then reads back what each import wrote. Each test gets a fresh
 * SqliteHistory in its own temporary directory, so counts start at zero. The tests check
 * per-sensor counts, the fields of kept alerts, and the time zone used for instants. They also
 * cover re-imports that add nothing, choosing one sensor, refused requests that leave the history
 * unchanged, and the sensor names importSnortDay stores.
 */
#include "ingest/snort_day_history.h"

#include "base/stamp_clock.h"
#include "ingest/sql_import.h"
#include "store/sqlite_history.h"
#include "../store/store_fixture.h"
#include "snort_test_server.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>

namespace {

// A history file of its own and data sources for both test databases.
class SnortDayHistoryTest : public ::testing::Test {
protected:
    // Both data sources are registered before every test. An ASSERT failing here stops the test
    // before its body runs.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
        ASSERT_TRUE(odbc.ok());
        ASSERT_TRUE(odbc.addSnortDsn("snort"));
        ASSERT_TRUE(odbc.addSnortDsn("snort_full", "mirex", testsupport::mariadbPort(), "snort_full"));
        QString error;
        ASSERT_TRUE(history.open(dir.filePath("orvanta-history.db"), &error)) << error.toStdString();
    }

    // Every test builds its request here and then overrides only what it checks, such as sensor,
    // zone or pageRows. The program directory serves as both the program and the geo folder.
    SnortDayHistoryRequest request(const QString& dsn, const QString& date)
    {
        const QString program = testsupport::programDir();
        SnortDayHistoryRequest r;
        r.dsn = dsn;
        r.date = date;
        r.password = QStringLiteral("mirex");
        r.programDir = program;
        r.geoFolder = program;
        r.serverZone = QStringLiteral("UTC");
        return r;
    }

    // The history's alerts by "sensor stamp".
    std::map<QString, HistoryAlert> kept()
    {
        // Keys look like "ids1:eth0 2011-11-11 00:00:01". A repeated key would overwrite an
        // earlier alert, so the later size checks also show that every kept alert has a distinct
        // sensor and stamp.
        std::map<QString, HistoryAlert> out;
        QString error;
        EXPECT_TRUE(history.alerts({}, [&](const HistoryAlert& a) {
            out[a.sensor + QLatin1Char(' ') + a.stamp] = a;
            return true;
        }, &error)) << error.toStdString();
        return out;
    }

    qint64 count(const QString& sensor = QString())
    {
        // Starting at -1 makes a failed count show up as a wrong number as well as a failed
        // expectation.
        qint64 n = -1;
        HistoryFilter f;
        // An empty sensor filter counts all alerts; after both imports of the same day, count()
        // gives 7.
        f.sensor = sensor;
        EXPECT_TRUE(history.count(f, &n, nullptr));
        return n;
    }

    QTemporaryDir dir;
    SqliteHistory history;
};

} // namespace

TEST_F(SnortDayHistoryTest, EveryProtocolOfEverySensorOfTheFullLayoutIsKeptWithItsSignature)
{
    REQUIRE_SNORT_SERVER();
    SnortDayHistoryRequest r = request("snort_full", "2011-11-11");
    // With 3 and 4 alerts, ids1 is read as pages of 2+1 rows and ids2 as pages of 2+2.
    r.pageRows = 2; // several pages per sensor
    const SnortDayHistoryResult out = importSnortDayHistory(r, history);
    ASSERT_TRUE(out.ok) << out.error.toStdString();

    const QMap<QString, qint64> perSensor {{"ids1:eth0", 3}, {"ids2:eth1", 4}};
    EXPECT_EQ(out.counts.perSensor, perSensor);
    EXPECT_EQ(out.counts.found, 7);
    EXPECT_EQ(out.history.added, 7);
    EXPECT_EQ(count("ids1:eth0"), 3);
    EXPECT_EQ(count("ids2:eth1"), 4);
    // The summary text lists each sensor with its count, in the order of perSensor.
    EXPECT_TRUE(readSummaryText(out.counts).contains(QStringLiteral("センサー別: ids1:eth0 3 件、ids2:eth1 4 件")))
        << readSummaryText(out.counts).toStdString();

    const auto alerts = kept();
    ASSERT_EQ(alerts.size(), 7u);
    const struct {
        const char* key;
        const char* protocol;
        int sport, dport;
        const char* event;
        const char* rule;
        int priority;
        // Five of the seven alerts are checked field by field; another is checked below for its
        // country.
        const char* classification;
    } cases[] = {
        {"ids1:eth0 2011-11-11 00:00:01", "TCP", 4000, 80, "SCAN nmap XMAS", "1:1228:7", 2, "attempted-recon"},
        {"ids1:eth0 2011-11-11 09:30:00", "UDP", 5353, 53, "DNS zone transfer UDP", "1:1948:3", 3, "misc-attack"},
        {"ids1:eth0 2011-11-11 23:59:59", "ICMP", 0, 0, "ICMP PING NMAP", "1:469:1", 0, ""}, // sig_class_id 0
        {"ids2:eth1 2011-11-11 12:00:02", "GRE", 0, 0, "-", "3:9000:1", 3, ""}, // no name, no port header
        {"ids2:eth1 2011-11-11 13:00:00", "UDP", 5353, 53, "DNS zone transfer UDP", "1:1948:3", 3, "misc-attack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_EQ(alerts.count(c.key), 1u);
        const HistoryAlert& a = alerts.at(c.key);
        EXPECT_EQ(a.protocol, c.protocol);
        EXPECT_EQ(a.sport, c.sport);
        EXPECT_EQ(a.dport, c.dport);
        EXPECT_EQ(a.event, QString::fromUtf8(c.event));
        EXPECT_EQ(a.rule, c.rule);
        EXPECT_EQ(a.priority, c.priority);
        EXPECT_EQ(a.classification, c.classification);
        EXPECT_EQ(a.sourceKind, AlertOrigin::Kind::Sql);
        EXPECT_EQ(a.sourceName, "snort_full 2011-11-11");
    }
    const HistoryAlert& first = alerts.at("ids1:eth0 2011-11-11 00:00:01");
    EXPECT_EQ(first.sip, "61.0.0.1");
    EXPECT_EQ(first.dip, "10.0.0.5");
    EXPECT_EQ(first.wtime, "00:00:01");
    EXPECT_EQ(first.instantUs, parseIsoInstant("2011-11-11T00:00:01Z").value());
    // This 12:00:00 alert is the seventh; its country comes from the geo data in the program
    // directory.
    EXPECT_EQ(alerts.at("ids2:eth1 2011-11-11 12:00:00").country, "BR"); // located through the geo reader
}

TEST_F(SnortDayHistoryTest, TheSameDayAgainAddsNothingAndOneSensorCanBeChosen)
{
    REQUIRE_SNORT_SERVER();
    ASSERT_TRUE(importSnortDayHistory(request("snort_full", "2011-11-11"), history).ok);

    SnortDayHistoryRequest again = request("snort_full", "2011-11-11");
    // The host name "ids2" alone selects the sensor "ids2:eth1".
    again.sensor = QStringLiteral("ids2"); // by host name as well as by "ids2:eth1"
    const SnortDayHistoryResult out = importSnortDayHistory(again, history);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    EXPECT_EQ(out.counts.perSensor, (QMap<QString, qint64> {{"ids2:eth1", 4}}));
    // All 4 alerts of ids2 were kept by the first import, so none are added and the total stays 7.
    EXPECT_EQ(out.history.added, 0);
    EXPECT_EQ(out.history.alreadyKept, 4);
    EXPECT_EQ(count(), 7);
}

TEST_F(SnortDayHistoryTest, TheLayoutWithoutPayloadTablesReadsEveryProtocolInTheServersZone)
{
    REQUIRE_SNORT_SERVER();
    SnortDayHistoryRequest r = request("snort", "2004-05-12");
    // Server times are read as Tokyo time (UTC+9), so the stamp keeps the local 10:00:00 while
    // instantUs is 01:00 UTC.
    r.serverZone = QStringLiteral("Asia/Tokyo");
    const SnortDayHistoryResult out = importSnortDayHistory(r, history);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    EXPECT_EQ(out.counts.perSensor, (QMap<QString, qint64> {{"snort-ids:eth0", 6}})); // TCP, UDP and ICMP
    const auto alerts = kept();
    ASSERT_EQ(alerts.size(), 6u);
    const HistoryAlert& udp = alerts.at("snort-ids:eth0 2004-05-12 10:00:00");
    EXPECT_EQ(udp.protocol, "UDP");
    EXPECT_EQ(udp.dport, 53);
    EXPECT_EQ(udp.classification, "web-application-attack");
    EXPECT_EQ(udp.instantUs, parseIsoInstant("2004-05-12T01:00:00Z").value()); // 10:00 in Tokyo
}

TEST_F(SnortDayHistoryTest, AReadThatCannotBeDoneSaysWhyAndLeavesTheHistoryAsItWas)
{
    REQUIRE_SNORT_SERVER();
    const struct {
        const char* dsn;
        const char* date;
        const char* sensor;
        const char* zone;
        const char* says;
    } cases[] = {
        {"snort_full", "2011-11-31", "", "UTC", "2011-11-31"},
        {"snort_full", "2011-11-11", "ids9", "UTC", "ids9"},
        {"snort_full", "2011-11-11", "", "Mars/Olympus", "Mars/Olympus"},
        {"nosuchdsn", "2011-11-11", "", "UTC", "nosuchdsn"},
    };
    for (const auto& c : cases) {
        SnortDayHistoryRequest r = request(c.dsn, c.date);
        r.sensor = c.sensor;
        r.serverZone = c.zone;
        const SnortDayHistoryResult out = importSnortDayHistory(r, history);
        EXPECT_FALSE(out.ok) << c.says;
        EXPECT_TRUE(out.error.contains(QString::fromUtf8(c.says))) << out.error.toStdString();
        EXPECT_FALSE(out.error.contains("mirex"));
    }
    // None of the failed reads may have written anything.
    EXPECT_EQ(count(), 0);
}

TEST_F(SnortDayHistoryTest, TheEventTablesDayReadKeepsItsAlertsUnderTheDatabasesOneSensor)
{
    REQUIRE_SNORT_SERVER();
    const struct {
        const char* dsn;
        const char* date;
        const char* sensor;
    } cases[] = {
        {"snort", "2004-05-12", "snort-ids:eth0"},
        {"snort_full", "2011-11-11", "snort_full"}, // two sensors: the query cannot tell them apart
    };
    for (const auto& c : cases) {
        // A scratch directory per case gives each import an empty store and history.
        QTemporaryDir scratch;
        const QString program = testsupport::programDir();
        SqlImportRequest r {c.dsn, c.date, QStringLiteral("mirex"), program, storefixture::newStore(scratch), program,
            true};
        r.history.location = scratch.filePath("h.db");
        r.history.zone = QStringLiteral("UTC");
        const LogImportResult out = importSnortDay(r);
        ASSERT_TRUE(out.ok) << out.error.toStdString();
        SqliteHistory kept;
        QStringList sensors;
        ASSERT_TRUE(kept.open(r.history.location, nullptr) && kept.sensors(&sensors, nullptr));
        // A database with one sensor keeps that sensor's name; the database with two sensors keeps
        // the data source name instead.
        EXPECT_EQ(sensors, QStringList {c.sensor});
    }
}
