/*
 * Tests SqliteHistory, the single-file history, both through HistoryAppender and through direct
 * append calls. The tests cover which alerts a repeated read recognises as already kept, how a
 * sender's origin names alerts, rollback and refused batches, filters and buckets, pruning, how
 * alerts pack into blocks, damaged blocks, upgrading files of the first layout, and refusing
 * foreign or newer files. The fixture opens a fresh file in a temporary directory for each test.
 * Its read() wraps one appender run of begin, add for each alert, then commit or rollback.
 * onHistoryFile() reaches the file's own tables through a separate EventStore connection that
 * attaches the history.
 */
#include "store/history_appender.h"
#include "store/sqlite_history.h"

#include "store_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One day in microseconds. The qint64 cast comes first so the whole product is 64-bit: 86,400 ×
// 1,000 still fits in an int, but the final × 1,000, giving 86,400,000,000, does not.
constexpr qint64 kDayUs = qint64(86400) * 1000 * 1000;
// The base instant in microseconds. The Galera tests' alert() starts from the same value,
// 1'796'000'000'000'000.
constexpr qint64 kT0 = qint64(1796000000) * 1000 * 1000; // late 2026

HistoryAlert alertAt(qint64 instantUs, const QString& sip = QStringLiteral("198.51.100.7"), int sport = 3345,
    const QString& event = QStringLiteral("ICMP PING"), const QString& sensor = QString())
{
    HistoryAlert a;
    a.instantUs = instantUs;
    a.stamp = QStringLiteral("12/05-14:23:45.123456");
    a.wtime = QStringLiteral("12/05-14:23:45");
    a.sensor = sensor;
    a.sip = sip;
    a.sport = sport;
    a.dip = QStringLiteral("192.0.2.1");
    a.dport = 80;
    a.protocol = QStringLiteral("TCP");
    a.event = event;
    a.rule = QStringLiteral("1:2000:3");
    a.priority = 2;
    a.classification = QStringLiteral("Misc activity");
    a.city = QStringLiteral("Tokyo");
    a.country = QStringLiteral("Japan");
    a.latitude = QStringLiteral("35.69");
    a.longitude = QStringLiteral("139.69");
    return a;
}

AlertOrigin logOrigin(const QString& name = QStringLiteral("/var/log/snort/alert"))
{
    return { AlertOrigin::Kind::Log, name, QStringLiteral("sensor-a") };
}

// Runs sql on a history file through a connection of its own: an event store
// with the history attached as "h" (an event store opens only event stores).
std::vector<QVariantList> onHistoryFile(
    const QString& history, const QString& sql, const QVariantList& params = {})
{
    // The helper store sits next to the history file and is created with a one-table schema only
    // on the first call. Later calls reuse it.
    const QString store = history + QStringLiteral(".raw.db");
    std::vector<QVariantList> out;
    EventStore raw;
    QString error;
    // The chain short-circuits. The first failing step leaves its message in error and skips the
    // rest, and query rows are collected in the order they arrive.
    const bool ok = (QFileInfo::exists(store) || EventStore::createFromSchema(store, QStringLiteral("create table log(a)"), &error))
        && raw.open(store, &error) && raw.exec(QStringLiteral("attach database ? as h"), { history }, &error)
        && raw.query(sql, params, [&](const QVariantList& row) { out.push_back(row); }, &error);
    // A failure is only a nonfatal expectation and returns whatever rows were gathered. Callers
    // guard with ASSERT_EQ on the size before indexing.
    EXPECT_TRUE(ok) << qPrintable(error);
    return out;
}

// Gives each test a new temporary directory with a history under its default file name, already
// opened. error is shared by the helpers and the test body.
class HistoryFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The path is kept so tests can close and reopen the same file, or open it through another
        // class.
        path = dir.filePath(SqliteHistory::defaultFileName());
        ASSERT_TRUE(history.open(path, &error)) << qPrintable(error);
    }

    // Returns -1 when the count call fails, because n stays unchanged, alongside a failed
    // expectation.
    qint64 count(const HistoryFilter& filter = {})
    {
        qint64 n = -1;
        EXPECT_TRUE(history.count(filter, &n, &error)) << qPrintable(error);
        return n;
    }

    // One read of alerts through an appender; its counts.
    HistoryAppendCounts read(
        const std::vector<HistoryAlert>& alerts, const AlertOrigin& origin = logOrigin(), bool keep = true)
    {
        HistoryAppender appender(history, origin, kT0);
        EXPECT_TRUE(appender.begin(&error)) << qPrintable(error);
        for (const HistoryAlert& a : alerts)
            EXPECT_TRUE(appender.add(a)) << qPrintable(appender.error());
        // With keep false the batches already handed over are rolled back. The appender's counts
        // are returned either way.
        if (keep)
            EXPECT_TRUE(appender.commit(&error)) << qPrintable(error);
        else
            appender.rollback();
        return appender.counts();
    }

    // Members are destroyed in reverse order, so history closes its file before the temporary
    // directory is deleted.
    QTemporaryDir dir;
    QString path;
    QString error;
    SqliteHistory history;
};

TEST_F(HistoryFileTest, KeepsEveryFieldAndReadsItBackInTimeOrder)
{
    // Given a later instant but placed first in the read, so the read-back order checked below
    // must come from the instants.
    HistoryAlert ipv6 = alertAt(kT0 + 5, QStringLiteral("2001:db8::1"), 0);
    ipv6.wtime = QStringLiteral("a time text of its own");
    ipv6.latitude.clear();
    ipv6.longitude.clear();
    ipv6.city.clear();
    HistoryAlert blanks = alertAt(kT0 + 1, QStringLiteral("198.51.100.07")); // kept as written
    // Sent as kT0+5, kT0, kT0+1. They come back as kT0, kT0+1 (blanks), kT0+5 (ipv6).
    read({ ipv6, alertAt(kT0), blanks });

    std::vector<HistoryAlert> back;
    // The callback returns true to go on. The comma operator pushes first and then yields true.
    ASSERT_TRUE(history.alerts(
        {}, [&](const HistoryAlert& a) { return back.push_back(a), true; }, &error));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].instantUs, kT0);
    EXPECT_EQ(back[1].sip, QStringLiteral("198.51.100.07"));
    const HistoryAlert& last = back[2];
    EXPECT_EQ(last.sip, ipv6.sip);
    EXPECT_EQ(last.wtime, ipv6.wtime);
    EXPECT_EQ(last.city, QString());
    const HistoryAlert& first = back[0];
    const HistoryAlert want = alertAt(kT0);
    EXPECT_EQ(first.sourceKind, AlertOrigin::Kind::Log);
    EXPECT_EQ(first.sourceName, logOrigin().name);
    EXPECT_EQ(first.sensor, QStringLiteral("sensor-a")); // the origin's, as the alert named none
    // Text fields compared pair by pair against a freshly built alert, so any field lost or
    // swapped fails with its own values.
    for (const auto& [got, expected] : std::vector<std::pair<QString, QString>> { { first.stamp, want.stamp },
             { first.wtime, want.wtime }, { first.sip, want.sip }, { first.dip, want.dip },
             { first.protocol, want.protocol }, { first.event, want.event }, { first.rule, want.rule },
             { first.classification, want.classification }, { first.country, want.country },
             { first.latitude, want.latitude } })
        EXPECT_EQ(got, expected);
    EXPECT_EQ(first.sport, 3345);
    EXPECT_EQ(first.dport, 80);
    EXPECT_EQ(first.priority, 2);
}

// "Osaka"+"JP" and "Osak"+"aJP" both join to "OsakaJP". "TC"+"P1:2000:3" joins to "TCP1:2000:3",
// like d's unchanged "TCP"+"1:2000:3". A dictionary keyed on joined text would merge each pair.
TEST_F(HistoryFileTest, PlacesAndDetailsThatRunTogetherAlikeStayApart)
{
    // Each pair joins into the same characters: only the split tells them apart.
    HistoryAlert a = alertAt(kT0), b = alertAt(kT0 + 1), c = alertAt(kT0 + 2), d = alertAt(kT0 + 3);
    a.city = QStringLiteral("Osaka");
    a.country = QStringLiteral("JP");
    b.city = QStringLiteral("Osak");
    b.country = QStringLiteral("aJP");
    c.protocol = QStringLiteral("TC");
    c.rule = QStringLiteral("P1:2000:3");
    const std::vector<HistoryAlert> sent { a, b, c, d };
    read(sent);
    // Again at later instants, the ids now known to the connection.
    std::vector<HistoryAlert> later = sent;
    // Moving every instant by 100 makes all four new, so nothing is recognised as kept. Back comes
    // a, b, c, d at kT0..kT0+3, then again at kT0+100..kT0+103, hence sent[i % 4].
    for (HistoryAlert& alert : later)
        alert.instantUs += 100;
    read(later);

    std::vector<HistoryAlert> back;
    ASSERT_TRUE(history.alerts(
        {}, [&](const HistoryAlert& alert) { return back.push_back(alert), true; }, &error));
    ASSERT_EQ(back.size(), 8u);
    for (size_t i = 0; i < back.size(); ++i) {
        const HistoryAlert& want = sent[i % 4];
        // Joined with '|' to check both fields in one expectation. No value contains '|', so the
        // joined comparison is exact.
        EXPECT_EQ(back[i].city + u'|' + back[i].country, want.city + u'|' + want.country) << i;
        EXPECT_EQ(back[i].protocol + u'|' + back[i].rule, want.protocol + u'|' + want.rule) << i;
    }
}

TEST_F(HistoryFileTest, TheSameReadAgainAndAfterReopeningAddsNothing)
{
    // Two identical alerts in one microsecond, and one in the next.
    const std::vector<HistoryAlert> log { alertAt(kT0), alertAt(kT0), alertAt(kT0 + 1) };
    // The two identical alerts at kT0 are both added. Identical alerts in one read are told apart
    // by their order, not dropped as duplicates.
    HistoryAppendCounts first = read(log);
    EXPECT_EQ(first.added, 3);
    EXPECT_EQ(first.alreadyKept, 0);
    for (int again = 0; again < 2; ++again) {
        const HistoryAppendCounts c = read(log);
        EXPECT_EQ(c.added, 0);
        EXPECT_EQ(c.alreadyKept, 3);
    }
    // Reopening shows the recognition rests on what the file holds, not on anything the connection
    // remembered.
    history.close();
    ASSERT_TRUE(history.open(path, &error)) << qPrintable(error);
    EXPECT_EQ(read(log).added, 0);
    EXPECT_EQ(count(), 3);

    // The same alerts from another source are other alerts.
    EXPECT_EQ(read(log, logOrigin(QStringLiteral("http://sensor/alert"))).added, 3);
    // The log grown by a third identical alert: only that one is new.
    EXPECT_EQ(read({ alertAt(kT0), alertAt(kT0), alertAt(kT0), alertAt(kT0 + 1) }).added, 1);
}

TEST_F(HistoryFileTest, AReadThatGoesOnCountsOnFromTheHistory)
{
    read({ alertAt(kT0), alertAt(kT0) });
    HistoryAppender appender(history, logOrigin(), kT0);
    appender.continueFrom();
    ASSERT_TRUE(appender.begin(&error));
    ASSERT_TRUE(appender.add(alertAt(kT0))); // the third identical one
    ASSERT_TRUE(appender.add(alertAt(kT0 + 9)));
    ASSERT_TRUE(appender.commit(&error)) << qPrintable(error);
    EXPECT_EQ(appender.counts().added, 2);
    EXPECT_EQ(count(), 4);
}

TEST_F(HistoryFileTest, AnOriginChangedMidBatchNamesTheAlertsAddedAfterIt)
{
    // A live feed: the sender changes between datagrams, also right at the
    // end of a batch, and an alert may name its own sensor.
    const AlertOrigin a { AlertOrigin::Kind::Realtime, QStringLiteral("10.0.0.1"), QStringLiteral("gw-a") };
    const AlertOrigin b { AlertOrigin::Kind::Realtime, QStringLiteral("10.0.0.2"), QStringLiteral("gw-b") };
    HistoryAppender appender(history, a, kT0);
    ASSERT_TRUE(appender.begin(&error));
    // n = kBatchSize + 2, so the first batch holds indices 0 to n-3. Switching to b at n-3 changes
    // the origin of the first batch's last alert, and index n-2 opens the second batch still under
    // b.
    const qint64 n = qint64(HistoryAppender::kBatchSize) + 2;
    for (qint64 i = 0; i < n; ++i) {
        if (i == n - 3)
            appender.setOrigin(b);
        if (i == n - 1)
            appender.setOrigin(a);
        appender.setOrigin(appender.origin()); // the same sender again changes nothing
        // Only alert n-2 names its own sensor, which must win over b's sensor.
        const QString own = i == n - 2 ? QStringLiteral("own") : QString();
        ASSERT_TRUE(appender.add(alertAt(kT0 + i, QStringLiteral("198.51.100.7"), 1, QStringLiteral("e"), own)));
    }
    ASSERT_TRUE(appender.commit(&error)) << qPrintable(error);
    std::vector<std::pair<QString, QString>> kept;
    ASSERT_TRUE(history.alerts({}, [&](const HistoryAlert& k) {
        kept.emplace_back(k.sourceName, k.sensor);
        return true;
    }, &error));
    ASSERT_EQ(qint64(kept.size()), n);
    // Samples every 997th alert before the switch rather than all of them.
    for (qint64 i = 0; i < n - 3; i += 997)
        EXPECT_EQ(kept[size_t(i)], std::make_pair(a.name, a.sensor)) << i;
    EXPECT_EQ(kept[size_t(n - 3)], std::make_pair(b.name, b.sensor)); // the last of the first batch
    EXPECT_EQ(kept[size_t(n - 2)], std::make_pair(b.name, QStringLiteral("own")));
    EXPECT_EQ(kept[size_t(n - 1)], std::make_pair(a.name, a.sensor));
}

TEST_F(HistoryFileTest, ARolledBackReadLeavesTheHistoryAsItWas)
{
    read({ alertAt(kT0) });
    std::vector<HistoryAlert> many;
    // A new source address and event text, so the read brings new dictionary entries as well as
    // rows.
    for (qint64 i = 0; i < qint64(HistoryAppender::kBatchSize) + 10; ++i) // more than one batch
        many.push_back(
            alertAt(kT0 + 1000 + i, QStringLiteral("203.0.113.9"), 1, QStringLiteral("new event")));
    // keep is false, so the whole read, first batch included, is rolled back.
    read(many, logOrigin(), false);
    EXPECT_EQ(count(), 1);
    // The dictionaries forget what the rolled-back read numbered.
    EXPECT_EQ(read(many).added, qint64(many.size()));
    EXPECT_EQ(count(), qint64(many.size()) + 1);
}

// A history that refuses a read's second batch, as a full disk would.
class SecondBatchRefused : public SqliteHistory {
public:
    bool append(std::span<const HistoryAlert> batch, HistoryAppendCounts* counts, QString* error) override
    {
        // The counter is never reset, so exactly one call fails: the second.
        if (++m_batches == 2) {
            *error = QStringLiteral("disk full");
            return false;
        }
        return SqliteHistory::append(batch, counts, error);
    }

private:
    int m_batches = 0;
};

TEST_F(HistoryFileTest, ABatchRefusedWhileTheNextIsFilledFailsTheReadAndLeavesNothing)
{
    // The fixture's connection is closed so the refusing subclass can open the same file.
    history.close();
    SecondBatchRefused refusing;
    ASSERT_TRUE(refusing.open(path, &error)) << qPrintable(error);
    HistoryAppender appender(refusing, logOrigin(), kT0);
    ASSERT_TRUE(appender.begin(&error)) << qPrintable(error);
    bool added = true;
    // Three batches' worth, so a second batch is handed over while the read is still filling. The
    // loop stops at the first failed add.
    for (qint64 i = 0; added && i < 3 * qint64(HistoryAppender::kBatchSize); ++i)
        added = appender.add(alertAt(kT0 + i));
    // Passes whether the refusal shows at an add or only at commit. It fails only when both the
    // adds and the commit succeed.
    EXPECT_FALSE(added && appender.commit(&error)) << "a refused batch went unnoticed";
    EXPECT_TRUE(appender.error().contains(u"disk full")) << qPrintable(appender.error());
    // After rollback the file is reopened with a plain SqliteHistory. A count of 0 means the
    // accepted first batch was undone too.
    appender.rollback();
    refusing.close();
    ASSERT_TRUE(history.open(path, &error)) << qPrintable(error);
    EXPECT_EQ(count(), 0);
}

TEST_F(HistoryFileTest, AlertWithoutInstantIsKeptAtTheReadsTime)
{
    read({ alertAt(AlertFacts::kNoInstant) });
    // The alert carries kNoInstant and is kept at the appender's time kT0, so the range [kT0,
    // kT0+1) holds exactly it.
    EXPECT_EQ(count({ kT0, kT0 + 1, {} }), 1);
}

TEST_F(HistoryFileTest, CountsBucketsAndSensorsFollowTheFilter)
{
    std::vector<HistoryAlert> alerts;
    // Day d gets d+1 alerts, 1+2+3 = 6. Index 0 of each day is north, so north has one per day (3)
    // and south has 0+1+2 (3).
    for (int day = 0; day < 3; ++day)
        for (int i = 0; i <= day; ++i)
            alerts.push_back(alertAt(kT0 + day * kDayUs + i, QStringLiteral("198.51.100.7"), 1,
                QStringLiteral("e"), i == 0 ? QStringLiteral("north") : QStringLiteral("south")));
    read(alerts);
    EXPECT_EQ(count(), 6);
    // The range is [from, to), so only day 1's two alerts count.
    EXPECT_EQ(count({ kT0 + kDayUs, kT0 + 2 * kDayUs, {} }), 2); // [from, to)
    EXPECT_EQ(count({ .sensor = QStringLiteral("north") }), 3);
    EXPECT_EQ(count({ .sensor = QStringLiteral("nobody") }), 0);

    std::vector<HistoryBackend::Bucket> days;
    ASSERT_TRUE(history.buckets({}, kDayUs, false, &days, &error));
    ASSERT_EQ(days.size(), 3u);
    // Buckets start at multiples of their width, so the first is kT0 rounded down to a whole day.
    const qint64 firstDay = kT0 - kT0 % kDayUs;
    EXPECT_EQ(days[0].startUs, firstDay);
    EXPECT_EQ(days[2].startUs, firstDay + 2 * kDayUs);
    EXPECT_EQ(days[2].count, 3);

    // Per sensor there are five buckets. North has days 0, 1 and 2, then south has day 1 (one
    // alert) and day 2 (two alerts), so days[3] is south's day 1 and days[4].count is 2.
    ASSERT_TRUE(history.buckets({}, kDayUs, true, &days, &error));
    ASSERT_EQ(days.size(), 5u);
    EXPECT_EQ(days[0].sensor, QStringLiteral("north"));
    EXPECT_EQ(days[3].sensor, QStringLiteral("south"));
    EXPECT_EQ(days[3].startUs, firstDay + kDayUs);
    EXPECT_EQ(days[4].count, 2);

    QStringList names;
    ASSERT_TRUE(history.sensors(&names, &error));
    EXPECT_EQ(names, QStringList({ QStringLiteral("north"), QStringLiteral("south") }));
}

TEST_F(HistoryFileTest, PruneByAgeAndBySize)
{
    std::vector<HistoryAlert> alerts;
    for (int day = 0; day < 4; ++day)
        for (int i = 0; i < 3000; ++i)
            alerts.push_back(alertAt(kT0 + day * kDayUs + i));
    read(alerts);
    qint64 removed = 0;
    // Alerts before kT0 + one day are removed, which is all 3,000 of day 0. A zero size limit
    // removes nothing more here.
    ASSERT_TRUE(history.prune(kT0 + kDayUs, 0, &removed, &error)) << qPrintable(error);
    EXPECT_EQ(removed, 3000);
    EXPECT_EQ(count(), 9000);

    qint64 before = 0;
    ASSERT_TRUE(history.usedBytes(&before, &error));
    // Alerts go in blocks of up to 4,096: room for the newest of the three.
    const qint64 limit = before * 2 / 3;
    // Cutoff kT0 is older than every remaining alert, so only the size limit of two thirds of the
    // used bytes removes anything.
    ASSERT_TRUE(history.prune(kT0, limit, &removed, &error)) << qPrintable(error);
    qint64 after = 0;
    ASSERT_TRUE(history.usedBytes(&after, &error));
    EXPECT_LE(after, limit);
    EXPECT_GT(removed, 0);
    EXPECT_LE(QFileInfo(path).size(), before); // free pages given back
    // The newest are kept.
    EXPECT_EQ(count({ kT0 + 3 * kDayUs, kT0 + 4 * kDayUs, {} }), 3000);
}

TEST_F(HistoryFileTest, ALiveFeedsSmallBatchesFillBlocksAndKeepTheirOrder)
{
    // Batches of a few alerts, one microsecond repeated across batches, and
    // a sender whose clock stepped back.
    std::vector<HistoryAlert> sent;
    // Instants are kT0 + batch/2 × 10 + i, so batches 2k and 2k+1 share the same seven
    // microseconds. Batch 150 has all seven at kT0+750-5000, that is kT0-4250.
    for (int batch = 0; batch < 300; ++batch) {
        std::vector<HistoryAlert> some;
        for (int i = 0; i < 7; ++i)
            some.push_back(alertAt(kT0 + batch / 2 * 10 + (batch == 150 ? -5000 : i), QStringLiteral("203.0.113.5"),
                batch * 7 + i));
        HistoryAppendCounts counts;
        ASSERT_TRUE(history.append(some, &counts, &error)) << qPrintable(error);
        ASSERT_EQ(counts.added, 7);
        sent.insert(sent.end(), some.begin(), some.end());
    }
    // A stable sort by instant gives the expected order. Alerts sharing an instant stay in sending
    // order.
    std::stable_sort(sent.begin(), sent.end(),
        [](const HistoryAlert& a, const HistoryAlert& b) { return a.instantUs < b.instantUs; });
    std::vector<int> back;
    ASSERT_TRUE(history.alerts(
        {}, [&](const HistoryAlert& a) { return back.push_back(a.sport), true; }, &error));
    ASSERT_EQ(back.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(back[i], sent[i].sport) << i;
    // 2,100 alerts take one block, not 300.
    const auto blocks = onHistoryFile(path, QStringLiteral("select count(*) from h.block"));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].value(0).toInt(), 1);
    // Only batch 150's seven alerts lie in [kT0-5000, kT0).
    EXPECT_EQ(count({ kT0 - 5000, kT0, {} }), 7);
}

TEST_F(HistoryFileTest, AlertsWithLongTextsMakeSmallerBlocks)
{
    // A sender that makes up 30,000-character sources, a few at a time.
    for (int batch = 0; batch < 20; ++batch) {
        std::vector<HistoryAlert> some;
        for (int i = 0; i < 5; ++i)
            some.push_back(alertAt(kT0 + batch * 5 + i, QString::number(i).leftJustified(30000, u'x')));
        ASSERT_TRUE(history.append(some, nullptr, &error)) << qPrintable(error);
    }
    EXPECT_EQ(count(), 100);
    const auto largest = onHistoryFile(path, QStringLiteral("select max(length(data)), count(*) from h.block"));
    ASSERT_EQ(largest.size(), 1u);
    // A block may pass kMostBytes by about one such alert, but no more. There must be at least
    // three blocks for the 100 alerts.
    EXPECT_LE(largest[0].value(0).toLongLong(), history_block::kMostBytes + 31000);
    EXPECT_GE(largest[0].value(1).toInt(), 3);
}

TEST_F(HistoryFileTest, ABlockDamagedOnDiskIsReportedNotRead)
{
    read({ alertAt(kT0), alertAt(kT0 + 1) });
    history.close();
    // Cuts three bytes off every block behind the closed history's back. The file still opens, and
    // only reading the alerts reports the damage.
    onHistoryFile(path, QStringLiteral("update h.block set data=substr(data, 1, length(data) - 3)"));
    ASSERT_TRUE(history.open(path, &error)) << qPrintable(error);
    EXPECT_FALSE(history.alerts({}, [](const HistoryAlert&) { return true; }, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("壊れています"))) << qPrintable(error);
}

// A history written by the first layout, one row per alert.
TEST(HistoryFileOpen, AHistoryOfTheFirstLayoutIsPackedAndKeepsItsAlerts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SqliteHistory::defaultFileName());
    // A version-1 file whose next_seq is 4, with one dictionary row per table and alerts stored
    // one row per alert.
    ASSERT_TRUE(EventStore::createFromSchema(path,
        QStringLiteral(
            "create table history_schema(version integer not null, next_seq integer not null);"
            "create table source(id integer primary key, kind text not null, name text not null, unique(kind, name));"
            "create table sensor(id integer primary key, name text not null unique);"
            "create table event(id integer primary key, text text not null unique);"
            "create table detail(id integer primary key, protocol text not null, rule text not null,"
            " priority text not null, classification text not null, unique(protocol, rule, priority, classification));"
            "create table place(id integer primary key, city text not null, country text not null,"
            " latitude text not null, longitude text not null, unique(city, country, latitude, longitude));"
            "create table alert(instant integer not null, ident integer not null, seq integer not null,"
            " source integer not null, ordinal integer not null, event integer not null,"
            " sip not null, sport integer not null, dip not null, dport integer not null,"
            " sensor integer not null, detail integer not null, place integer not null,"
            " stamp text not null, wtime not null, primary key(instant, ident)) without rowid;"
            "create index alert_by_sensor on alert(sensor, instant);"
            "insert into history_schema values(1, 4);"
            "insert into source values(1, 'log', '/var/log/snort/alert');"
            "insert into sensor values(1, 'sensor-a');"
            "insert into event values(1, 'ICMP PING');"
            "insert into detail values(1, 'TCP', '1:2000:3', '2', 'Misc activity');"
            "insert into place values(1, 'Tokyo', 'Japan', '35.69', '139.69');")));
    {
        const QString insert = QStringLiteral("insert into h.alert values(?, ?, ?, 1, ?, 1, x'c6336407', 3345, ?, 80,"
                                              " 1, 1, 1, '12/05-14:23:45.123456', ?)");
        // Two identical alerts in one microsecond, and a later one with an
        // IPv6 destination and a time text of its own.
        onHistoryFile(path, insert, { kT0, 11, 1, 0, QStringLiteral("192.0.2.1"), 14 });
        onHistoryFile(path, insert, { kT0, 12, 2, 1, QStringLiteral("192.0.2.1"), 14 });
        onHistoryFile(path, insert, { kT0 + 7, 13, 3, 0, QStringLiteral("2001:db8::1"), QStringLiteral("own") });
    }
    SqliteHistory history;
    QString error;
    ASSERT_TRUE(history.open(path, &error)) << qPrintable(error);
    std::vector<HistoryAlert> back;
    ASSERT_TRUE(history.alerts(
        {}, [&](const HistoryAlert& a) { return back.push_back(a), true; }, &error));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].sip, QStringLiteral("198.51.100.7"));
    EXPECT_EQ(back[0].wtime, QStringLiteral("12/05-14:23:45"));
    EXPECT_EQ(back[1].ordinal, 1);
    EXPECT_EQ(back[2].dip, QStringLiteral("2001:db8::1"));
    EXPECT_EQ(back[2].wtime, QStringLiteral("own"));
    EXPECT_EQ(back[2].sensor, QStringLiteral("sensor-a"));
    EXPECT_EQ(back[2].city, QStringLiteral("Tokyo"));
    // The same two alerts read again are known; a third identical one is new.
    HistoryAppender appender(history, logOrigin(), kT0);
    ASSERT_TRUE(appender.begin(&error));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(appender.add(alertAt(kT0)));
    ASSERT_TRUE(appender.commit(&error)) << qPrintable(error);
    EXPECT_EQ(appender.counts().alreadyKept, 2);
    EXPECT_EQ(appender.counts().added, 1);
}

TEST(HistoryFileOpen, RefusesForeignAndNewerFilesAndLeavesThemAlone)
{
    QTemporaryDir dir;
    QString error;
    SqliteHistory history;
    const QString store = storefixture::newStore(dir);
    // The foreign file's bytes are captured before the open attempt, to prove it leaves them
    // untouched.
    const QByteArray storeBytes = [&] {
        QFile f(store);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_FALSE(history.open(store, &error));
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(store))) << qPrintable(error);
    QFile f(store);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), storeBytes);

    const QString newer = dir.filePath(QStringLiteral("newer.db"));
    // A valid history is created first so only its schema version differs in the second check.
    ASSERT_TRUE(history.open(newer, &error)) << qPrintable(error);
    history.close();
    {
        EventStore raw;
        ASSERT_TRUE(EventStore::createFromSchema(
            dir.filePath(QStringLiteral("x.db")), QStringLiteral("create table log(a)")));
        ASSERT_TRUE(raw.open(dir.filePath(QStringLiteral("x.db"))));
        ASSERT_TRUE(raw.exec(QStringLiteral("attach database ? as h"), { newer }));
        ASSERT_TRUE(raw.exec(QStringLiteral("update h.history_schema set version=99")));
    }
    EXPECT_FALSE(history.open(newer, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("新しい版"))) << qPrintable(error);

    // A path in a missing folder fails, and the message names the file.
    EXPECT_FALSE(history.open(dir.filePath(QStringLiteral("no/such/folder/h.db")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("h.db"))) << qPrintable(error);
}

} // namespace
