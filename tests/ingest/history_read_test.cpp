// Reads that keep their alerts in the history beside the event table.

#include "base/stamp_clock.h"
#include "ingest/alert_log_parser.h"
#include "ingest/log_import.h"
#include "ingest/realtime_link.h"
#include "ingest/sql_import.h"
#include "geo/geoipcity.h"
#include "store/event_store.h"
#include "store/event_writer.h"
#include "store/history_appender.h"
#include "store/snort_database.h"
#include "store/sqlite_history.h"
#include "../store/store_fixture.h"
#include "snort_test_server.h"

#include <QUdpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include <utime.h>

using storefixture::newStore;

namespace {

// Sets the file's modification time (the year's reference of a log).
void setModified(const QString& path, const char* iso)
{
    const qint64 seconds = *parseIsoInstant(QString::fromLatin1(iso)) / 1000000;
    utimbuf times { time_t(seconds), time_t(seconds) };
    ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);
}

std::vector<HistoryAlert> kept(const QString& historyPath, const HistoryFilter& filter = {})
{
    SqliteHistory history;
    QString error;
    std::vector<HistoryAlert> out;
    EXPECT_TRUE(history.open(historyPath, &error)) << qPrintable(error);
    EXPECT_TRUE(history.alerts(
        filter, [&](const HistoryAlert& a) { return out.push_back(a), true; }, &error));
    return out;
}

QByteArray alertBlock(const char* header, const char* stamp, const char* addresses)
{
    return QByteArray(header) + "\n[Classification: Attempted Information Leak] [Priority: 2]\n" + stamp + " "
        + addresses + "\nTCP TTL:118 TOS:0x0 ID:1 IpLen:20 DgmLen:60 DF\n\n";
}

class HistoryReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = newStore(dir);
        historyPath = dir.filePath(SqliteHistory::defaultFileName());
    }

    LogImportRequest requestFor(const QString& log) const
    {
        const QString program = testsupport::programDir();
        LogImportRequest request { log, program, store, program, true, {} };
        request.history.location = historyPath;
        request.history.zone = QStringLiteral("UTC");
        return request;
    }

    QTemporaryDir dir;
    QString store;
    QString historyPath;
};

TEST(AlertLogParserFacts, RuleClassificationPriorityAndTheWholeStampReachTheRecord)
{
    MinuteHistogram histogram;
    AlertLogParser parser(histogram);
    AlertRecord r;
    std::vector<AlertFacts> facts;
    const auto feed = [&](const char* lines) {
        for (const QString& line : QString::fromUtf8(lines).split(u'\n'))
            if (parser.scanLine(line, r))
                facts.push_back(r.facts);
        while (parser.finish(r))
            facts.push_back(r.facts);
    };
    feed("[**] [1:2000:3] WEB probe [**]\n"
         "[Classification: Web Application Attack] [Priority: 1]\n"
         "12/05-14:23:45.123456 198.51.100.7:3345 -> 192.0.2.1:80\n"
         "TCP TTL:64\n"
         // A header whose bracket is no rule, without a classification line.
         "[**] [spp_portscan2] Portscan detected [**]\n"
         "12/05-14:23:46 198.51.100.8 -> 192.0.2.1\n"
         // An IPv6 line held until its protocol line tells the ports.
         "[**] [1:3000:1] V6 [**]\n"
         "[Priority: 3]\n"
         "12/05-14:23:47.000001 2001:db8::1:80 -> 2001:db8::2:443\n"
         "UDP TTL:64\n");
    ASSERT_EQ(facts.size(), 3u);
    EXPECT_EQ(facts[0].rule, QStringLiteral("1:2000:3"));
    EXPECT_EQ(facts[0].classification, QStringLiteral("Web Application Attack"));
    EXPECT_EQ(facts[0].priority, 1);
    EXPECT_EQ(facts[0].stamp, QStringLiteral("12/05-14:23:45.123456"));
    EXPECT_EQ(facts[1].rule, QString());
    EXPECT_EQ(facts[1].classification, QString()); // not carried over from the alert before
    EXPECT_EQ(facts[1].priority, 0);
    EXPECT_EQ(facts[1].stamp, QStringLiteral("12/05-14:23:46"));
    EXPECT_EQ(facts[2].rule, QStringLiteral("1:3000:1"));
    EXPECT_EQ(facts[2].priority, 3);
    EXPECT_EQ(facts[2].protocol, QStringLiteral("UDP"));
}

TEST_F(HistoryReadTest, TheSameLogReadThreeTimesAndAfterARestartKeepsEveryAlertOnce)
{
    // Two identical alerts in one microsecond, and a third alert.
    const char* header = "[**] [1:1000001:1] WEB-IIS cmd.exe access [**]";
    const QString log = testsupport::writeFile(dir.filePath(QStringLiteral("alert")),
        alertBlock(header, "12/31-23:59:59.500000", "200.160.2.3:4000 -> 203.0.113.30:80")
            + alertBlock(header, "12/31-23:59:59.500000", "200.160.2.3:4000 -> 203.0.113.30:80")
            + alertBlock(header, "01/01-00:00:01.000002", "81.2.69.160:5000 -> 203.0.113.30:22"));
    setModified(log, "2027-01-01T08:00:00Z");

    for (int read = 0; read < 3; ++read) {
        const LogImportResult r = importAlertLog(requestFor(log));
        ASSERT_TRUE(r.ok) << qPrintable(r.error);
        EXPECT_TRUE(r.counts.historyOn);
        EXPECT_EQ(r.counts.historyAdded, read == 0 ? 3 : 0) << "read " << read;
        EXPECT_EQ(r.counts.historyAlreadyKept, read == 0 ? 0 : 3) << "read " << read;
    }
    EXPECT_TRUE(readSummaryText(importAlertLog(requestFor(log)).counts)
                    .endsWith(QStringLiteral("／履歴に新規 0 件（保存済み 3 件）")));

    const std::vector<HistoryAlert> alerts = kept(historyPath);
    ASSERT_EQ(alerts.size(), 3u);
    // The year from the file's time, rolled over at New Year within the log.
    EXPECT_EQ(isoUtcMicros(alerts[0].instantUs), QStringLiteral("2026-12-31T23:59:59.500000Z"));
    EXPECT_EQ(alerts[1].instantUs, alerts[0].instantUs);
    EXPECT_NE(alerts[1].ordinal, alerts[0].ordinal);
    EXPECT_EQ(isoUtcMicros(alerts[2].instantUs), QStringLiteral("2027-01-01T00:00:01.000002Z"));
    const HistoryAlert& a = alerts[2];
    EXPECT_EQ(a.sourceKind, AlertOrigin::Kind::Log);
    EXPECT_EQ(a.sourceName, log);
    EXPECT_EQ(a.sensor, QStringLiteral("alert")); // the log file's name
    EXPECT_EQ(a.sip, QStringLiteral("81.2.69.160"));
    EXPECT_EQ(a.dip, QStringLiteral("203.0.113.30")); // without the event table's blank
    EXPECT_EQ(a.dport, 22);
    EXPECT_EQ(a.rule, QStringLiteral("1:1000001:1"));
    EXPECT_EQ(a.wtime, QStringLiteral("01/01-00:00:01"));
    EXPECT_EQ(a.stamp, QStringLiteral("01/01-00:00:01.000002"));
    EXPECT_FALSE(a.country.isEmpty()); // the location the event table got
    const auto tableCountry = storefixture::rows(store, "select country from log where sip='81.2.69.160'");
    EXPECT_EQ(a.country, tableCountry.at(0).at(0).toString());
}

TEST_F(HistoryReadTest, AFailedOrCancelledReadLeavesTheHistoryAsItWas)
{
    QByteArray bytes;
    for (int i = 0; i < 300; ++i)
        bytes += alertBlock("[**] [1:1:1] x [**]",
            QStringLiteral("06/15-10:%1:00.000000")
                .arg(i % 60, 2, 10, QLatin1Char('0'))
                .toLatin1()
                .constData(),
            QStringLiteral("198.51.100.%1:1 -> 192.0.2.1:80").arg(i % 250 + 1).toLatin1().constData());
    const QString log = testsupport::writeFile(dir.filePath(QStringLiteral("alert")), bytes);
    const QString first = testsupport::writeFile(dir.filePath(QStringLiteral("first")),
        alertBlock("[**] [1:1:1] x [**]", "06/14-10:00:00.000000", "198.51.100.1:1 -> 192.0.2.1:80"));
    ASSERT_TRUE(importAlertLog(requestFor(first)).ok);

    // Cancelled once alerts have gone in: the first progress report waits
    // until the next is due, which finds rows read and cancels.
    std::atomic_bool cancel { false };
    int reports = 0;
    const LogImportResult cancelled = importAlertLog(
        requestFor(log),
        [&](const LogImportProgress& p) {
            if (reports++ == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
            else if (p.alertsRead > 0)
                cancel = true;
        },
        &cancel);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(kept(historyPath).size(), 1u);

    // Failed on its last alert: the event store refuses that row.
    EventStore s;
    ASSERT_TRUE(s.open(store));
    ASSERT_TRUE(s.exec("create trigger refuse before insert on log when new.sip='198.51.100.50' "
                       "begin select raise(abort, 'refused'); end"));
    const LogImportResult failed = importAlertLog(requestFor(log));
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(kept(historyPath).size(), 1u);
}

TEST(RealtimeLinkHistory, LiveAlertsAreKeptUnderTheSenderWithTheSensorsNameAndTheirStamp)
{
    QTemporaryDir dir;
    const QString path = newStore(dir);
    EventStore store;
    geoipcity geo;
    MinuteHistogram histogram;
    ASSERT_TRUE(store.open(path));
    ASSERT_TRUE(geo.geoip_open(geoDataFile(testsupport::programDir()), {}, testsupport::programDir()));
    RealtimeLink link(store, geo, histogram);
    const QString historyPath = dir.filePath(SqliteHistory::defaultFileName());
    QString error;
    ASSERT_TRUE(link.keepHistory({ historyPath, QStringLiteral("UTC"),
                                     { { QStringLiteral("127.0.0.1"), QStringLiteral("gateway") } } },
        &error))
        << qPrintable(error);
    ASSERT_TRUE(link.open(0, QString()));
    QUdpSocket sender;
    const QList<QByteArray> datagrams { "12/05-14:23:45.123456,SCAN probe,TCP,10.0.0.5:4711,192.168.1.2:80",
        "no stamp,SCAN probe,TCP,10.0.0.6:4711,192.168.1.2:80" };
    const qint64 sentUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    for (const QByteArray& d : datagrams)
        ASSERT_EQ(sender.writeDatagram(d, QHostAddress::LocalHost, link.localPort()), d.size());
    ASSERT_TRUE(testsupport::spinUntil([&] { return link.stored() >= 2; }));

    const std::vector<HistoryAlert> alerts = kept(historyPath);
    ASSERT_EQ(alerts.size(), 2u);
    for (const HistoryAlert& a : alerts) {
        EXPECT_EQ(a.sourceKind, AlertOrigin::Kind::Realtime);
        EXPECT_EQ(a.sourceName, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(a.sensor, QStringLiteral("gateway"));
    }
    // The stamped one at its stamp (in a December no later than tomorrow),
    // the other at its arrival.
    const QString stamped = isoUtcMicros(alerts[0].instantUs);
    EXPECT_TRUE(stamped.endsWith(QStringLiteral("-12-05T14:23:45.123456Z"))) << qPrintable(stamped);
    EXPECT_EQ(alerts[0].sip, QStringLiteral("10.0.0.5"));
    EXPECT_GE(alerts[1].instantUs, sentUs);
    EXPECT_LE(alerts[1].instantUs, QDateTime::currentMSecsSinceEpoch() * 1000);
}

TEST(SnortSqlHistory, TheSameDayReadTwiceIsKeptOnceAtItsInstantInTheServersZone)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok() && odbc.addSnortDsn("snort"));
    QTemporaryDir dir;
    const QString store = newStore(dir);
    const QString historyPath = dir.filePath(SqliteHistory::defaultFileName());
    const QString program = testsupport::programDir();
    SqlImportRequest request { "snort", "2004-05-12", QStringLiteral("mirex"), program, store, program,
        true };
    request.history.location = historyPath;
    request.history.zone = QStringLiteral("Asia/Tokyo");
    for (int read = 0; read < 2; ++read) {
        const LogImportResult r = importSnortDay(request);
        ASSERT_TRUE(r.ok) << qPrintable(r.error);
        EXPECT_EQ(r.counts.historyAdded, read == 0 ? 4 : 0);
        EXPECT_EQ(r.counts.historyAlreadyKept, read == 0 ? 0 : 4);
    }
    const std::vector<HistoryAlert> alerts = kept(historyPath);
    ASSERT_EQ(alerts.size(), 4u);
    // 00:05:00 in Tokyo is the evening before in UTC.
    EXPECT_EQ(isoUtcMicros(alerts[1].instantUs), QStringLiteral("2004-05-11T15:05:00.000000Z"));
    EXPECT_EQ(alerts[1].stamp, QStringLiteral("2004-05-12 00:05:00"));
    EXPECT_EQ(alerts[1].wtime, QStringLiteral("00:05:00"));
    EXPECT_EQ(alerts[1].sourceKind, AlertOrigin::Kind::Sql);
    EXPECT_EQ(alerts[1].sourceName, QStringLiteral("snort 2004-05-12"));
    EXPECT_EQ(alerts[1].sensor, QStringLiteral("snort-ids:eth0")); // the database's one sensor
    EXPECT_EQ(alerts[1].sport, 3345);
}

} // namespace

namespace {

// A day of 9,999 TCP alerts read while an earlier day's 4 are in the table
// and the history: a cancel or a failed insert while its batches are being
// stored leaves both as that earlier read left them.
class SnortSqlDayStoring : public HistoryReadTest {
protected:
    SqlImportRequest requestFor(const char* date) const
    {
        const QString program = testsupport::programDir();
        SqlImportRequest request { "snort", QString::fromLatin1(date), QStringLiteral("mirex"), program,
            store, program, true };
        request.history.location = historyPath;
        return request;
    }

    void expectEarlierDay()
    {
        EXPECT_EQ(storefixture::rows(store, "select count(*) from log").at(0).at(0).toInt(), 4);
        EXPECT_EQ(kept(historyPath).size(), 4u);
    }
};

TEST_F(SnortSqlDayStoring, ACancelOrAFailedInsertMidDayLeavesTableAndHistoryAsTheyWere)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok() && odbc.addSnortDsn("snort"));
    const LogImportResult earlier = importSnortDay(requestFor("2004-05-12"));
    ASSERT_TRUE(earlier.ok) << qPrintable(earlier.error);

    // The first report comes with the day's first row, before anything is
    // stored; it waits until the next is due, which finds rows handed over
    // to the storing thread and cancels.
    std::atomic_bool cancel { false };
    std::vector<qint64> reported;
    const LogImportResult cancelled = importSnortDay(
        requestFor("2004-06-01"),
        [&](const LogImportProgress& p) {
            reported.push_back(p.alertsRead);
            if (reported.size() == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
            else if (p.alertsRead > 0)
                cancel = true;
        },
        &cancel);
    ASSERT_GE(reported.size(), 2u);
    EXPECT_EQ(reported.front(), 0);
    EXPECT_GT(reported.back(), 0);
    EXPECT_LT(reported.back(), 9999);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_TRUE(cancelled.cancelled) << qPrintable(cancelled.error);
    EXPECT_EQ(cancelled.error, snortReadCancelledText());
    expectEarlierDay();

    // The event store refuses the 5,000th row: batches before it were stored.
    EventStore s;
    ASSERT_TRUE(s.open(store));
    ASSERT_TRUE(s.exec("create trigger refuse before insert on log when (select max(rowid) from log) >= 4999 "
                       "begin select raise(abort, 'refused at 5000'); end"));
    const LogImportResult failed = importSnortDay(requestFor("2004-06-01"));
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.cancelled);
    EXPECT_TRUE(failed.error.contains(QStringLiteral("refused at 5000"))) << qPrintable(failed.error);
    EXPECT_EQ(failed.alertsStored, 0);
    expectEarlierDay();
}

// The rows stored while they are fetched are exactly those of the day's
// table stored row after row: order, texts, locations, minutes and counts.
TEST_F(SnortSqlDayStoring, ADayStoredWhileFetchedIsTheDayStoredFromItsTable)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok() && odbc.addSnortDsn("snort"));
    SqlImportRequest request = requestFor("2004-06-01");
    request.history = {};
    const LogImportResult overlapped = importSnortDay(request);
    ASSERT_TRUE(overlapped.ok) << qPrintable(overlapped.error);

    const QString other = newStore(dir, QStringLiteral("by-table.db"));
    SnortDatabase db;
    QString error;
    db.setPassword(QStringLiteral("mirex"));
    ASSERT_TRUE(db.open_snort_db("snort", &error)) << qPrintable(error);
    SnortTable table = newSnortDayTable();
    int n = 0;
    ASSERT_TRUE(fetchSnortDay(db, "2004-06-01", table, n, &error)) << qPrintable(error);
    EventStore s;
    geoipcity geo;
    ASSERT_TRUE(s.open(other, &error) && s.begin(&error)) << qPrintable(error);
    ASSERT_TRUE(geo.geoip_open(
        geoDataFile(testsupport::programDir()), QVariant(), testsupport::programDir(), &error));
    EventWriter writer(s, geo);
    LogImportResult byTable;
    ASSERT_TRUE(storeSnortRows(table, n, writer, byTable, &error)) << qPrintable(error);
    ASSERT_TRUE(s.commit(&error)) << qPrintable(error);

    const char* all
        = "select sip, sport, dip, dport, event, wtime, city, country, latitude, longitude from log "
          "order by rowid";
    const auto stored = storefixture::rows(store, all);
    ASSERT_EQ(stored.size(), 9999u);
    EXPECT_EQ(stored, storefixture::rows(other, all));
    EXPECT_EQ(overlapped.counts.found, byTable.counts.found);
    EXPECT_EQ(overlapped.counts.stored, byTable.counts.stored);
    EXPECT_EQ(overlapped.counts.notInChart, byTable.counts.notInChart);
    for (int slot = 0; slot < MinuteHistogram::kSlots; ++slot)
        ASSERT_EQ(overlapped.histogram.at(slot), byTable.histogram.at(slot)) << slot;
}

} // namespace

namespace {

// The server's wall-clock stamps become the instants its zone's rules give,
// also on the days its offset changes (a gap and a repeated hour).
TEST(SnortSqlServerZone, StampsReadInTheServersZoneAsItsRulesSayOnEveryDay)
{
    QTemporaryDir dir;
    const QString store = newStore(dir);
    const QString historyPath = dir.filePath(SqliteHistory::defaultFileName());
    const QTimeZone zone("America/New_York");
    ASSERT_TRUE(zone.isValid());
    const char* stamps[] = { "2004-04-04 01:59:59", "2004-04-04 03:00:00", "2004-04-04 23:30:00",
        "2004-10-31 01:30:00", "2004-10-31 02:30:00", "2004-06-01 12:00:00", "2004-01-15 00:00:01",
        "2004-06-01 24:00:00", "2004-06-01 12:00", "-" };
    SnortTable table = newSnortDayTable();
    int n = 0;
    for (const char* stamp : stamps) {
        ++n;
        const QStringList row { "x", QString::fromLatin1(stamp), QString::number(167772160 + n), "1", "2", "3" };
        for (int c = 0; c < 6; ++c)
            table.set(c, n, row[c]);
    }
    {
        SqliteHistory history;
        EventStore s;
        geoipcity geo;
        QString error;
        ASSERT_TRUE(history.open(historyPath, &error) && s.open(store, &error) && s.begin(&error))
            << qPrintable(error);
        HistoryAppender appender(history, { AlertOrigin::Kind::Sql, "snort 2004", "s" }, 0);
        ASSERT_TRUE(appender.begin(&error)) << qPrintable(error);
        EventWriter writer(s, geo);
        writer.setHistory(&appender);
        LogImportResult result;
        ASSERT_TRUE(storeSnortRows(table, n, writer, result, &error, {}, nullptr, zone)) << qPrintable(error);
        ASSERT_TRUE(s.commit(&error) && appender.commit(&error)) << qPrintable(error);
    }
    std::map<QString, qint64> instants;
    for (const HistoryAlert& a : kept(historyPath))
        instants[a.sip] = a.instantUs;
    ASSERT_EQ(instants.size(), size_t(n));
    for (int r = 1; r <= n; ++r) {
        const QString stamp = QString::fromLatin1(stamps[r - 1]);
        const QDateTime wall = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const qint64 expected = wall.isValid()
            ? QDateTime(wall.date(), wall.time(), zone).toMSecsSinceEpoch() * 1000
            : 0; // none: the appender's read time
        EXPECT_EQ(instants[convert_IP(167772160 + r)], expected) << qPrintable(stamp);
    }
}

} // namespace
