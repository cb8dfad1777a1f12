#include "history_servers.h"

#include "store/history_appender.h"
#include "store/history_location.h"
#include "store/mariadb_history.h"
#include "store/mariadb_history_pipeline.h"

#include "silent_servers.h"
#include "test_support.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The shared history on one MariaDB server (the tests' private server):
// identity as a unique key, batches, reads, pruning, the server list.

using namespace historyservers;

namespace {

class MariaDbHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        servers = singleServer();
        if (servers.isEmpty())
            GTEST_SKIP() << "the test MariaDB server is not running (ctest starts it)";
        useOdbcOf(singleDir());
        database = newDatabaseName();
    }
    void TearDown() override
    {
        if (!database.isEmpty() && !servers.isEmpty())
            rootQuery(singleDir() + QStringLiteral("/sock"), QStringLiteral("DROP DATABASE IF EXISTS ") + database);
    }
    MariaDbHistorySettings settings() const { return settingsFor(servers, database); }
    // The test server's port, for a relay in front of it.
    int serverPort() const { return servers.first().section(QLatin1Char(':'), -1).toInt(); }
    // The history through proxy, each exchange given up after a second.
    MariaDbHistorySettings settingsThrough(const testsupport::StallingProxy& proxy) const
    {
        MariaDbHistorySettings s = settingsFor({QStringLiteral("127.0.0.1:%1").arg(proxy.port())}, database);
        s.querySeconds = 1;
        return s;
    }

    QStringList servers;
    QString database;
};

qint64 countOf(HistoryBackend& h, const HistoryFilter& f = {})
{
    qint64 n = -1;
    QString error;
    EXPECT_TRUE(h.count(f, &n, &error)) << error.toStdString();
    return n;
}

} // namespace

TEST(HistoryServerList, EntriesSplitIntoHostAndPort)
{
    struct Case {
        const char* entry;
        bool ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"db1", true, "db1", 3306},
        {" db1:3307 ", true, "db1", 3307},
        {"10.0.0.5:13306", true, "10.0.0.5", 13306},
        {"[fd00::5]:3310", true, "fd00::5", 3310},
        {"[fd00::5]", true, "fd00::5", 3306},
        {"db1:0", false, "", 0},
        {"db1:70000", false, "", 0},
        {"db1:port", false, "", 0},
        {"fd00::5", false, "", 0}, // a bare IPv6 address needs its brackets
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        QString host;
        int port = 0;
        EXPECT_EQ(splitServer(QString::fromUtf8(c.entry), 3306, &host, &port), c.ok) << c.entry;
        if (c.ok) {
            EXPECT_EQ(host, QString::fromUtf8(c.host)) << c.entry;
            EXPECT_EQ(port, c.port) << c.entry;
        }
    }
}

TEST(HistoryIdentityKey, EveryIdentityFieldCountsAndNothingElse)
{
    const HistoryAlert base = alert(QStringLiteral("a.log"), 7);
    const QByteArray key = MariaDbHistory::identityKey(base);
    // Kept rows carry it: every console must make the same bytes for the same alert.
    EXPECT_EQ(key.toHex().toStdString(), "b5e959625b0df3753475b2a4a08514878bf81c8b");
    HistoryAlert japanese = base;
    japanese.event = QStringLiteral("ポートスキャン");
    EXPECT_EQ(MariaDbHistory::identityKey(japanese).toHex().toStdString(), "70baa872311519cf0bc08d354a618e9eb8be9082");
    std::vector<std::function<void(HistoryAlert&)>> identity = {
        [](HistoryAlert& a) { a.sourceKind = AlertOrigin::Kind::Realtime; },
        [](HistoryAlert& a) { a.sourceName += QLatin1Char('x'); },
        [](HistoryAlert& a) { ++a.instantUs; },
        [](HistoryAlert& a) { a.event += QLatin1Char('x'); },
        [](HistoryAlert& a) { a.sip = QStringLiteral("10.0.0.99"); },
        [](HistoryAlert& a) { ++a.sport; },
        [](HistoryAlert& a) { a.dip = QStringLiteral("10.0.0.99"); },
        [](HistoryAlert& a) { ++a.dport; },
        [](HistoryAlert& a) { ++a.ordinal; },
        // Field boundaries count: the same bytes split differently differ.
        [](HistoryAlert& a) {
            a.sourceName += a.event.left(1);
            a.event = a.event.mid(1);
        },
    };
    for (std::size_t i = 0; i < identity.size(); ++i) {
        HistoryAlert a = base;
        identity[i](a);
        EXPECT_NE(MariaDbHistory::identityKey(a), key) << "identity field " << i;
    }
    HistoryAlert other = base;
    other.sensor = QStringLiteral("s9");
    other.city = QStringLiteral("東京");
    other.priority = 1;
    EXPECT_EQ(MariaDbHistory::identityKey(other), key);
}

TEST_F(MariaDbHistoryTest, BatchesAreStoredOnceAndReadBackWhole)
{
    MariaDbHistorySettings s = settings();
    s.rowsPerStatement = 400; // a batch of several statements and a shorter last one
    MariaDbHistory history(s);
    QString error;
    ASSERT_TRUE(history.open(&error)) << error.toStdString();

    std::vector<HistoryAlert> batch = alerts(QStringLiteral("/var/log/snort/alert"), 0, 1000);
    // Two identical alerts in the same microsecond stay two (ordinals 0 and 1).
    HistoryAlert twin = batch[10];
    twin.ordinal = 1;
    batch.push_back(twin);
    // Texts beyond their columns are cut, not refused; Japanese kept.
    batch[3].event = QString(3000, QLatin1Char('e'));
    batch[4].city = QStringLiteral("東京都");
    batch[4].sensor = QStringLiteral("センサー2");

    HistoryAppendCounts counts;
    ASSERT_TRUE(history.append(batch, &counts, &error)) << error.toStdString();
    EXPECT_EQ(counts.added, 1001);
    EXPECT_EQ(counts.alreadyKept, 0);
    // The same batch again (a re-read, a retried batch) adds nothing. The
    // counts of a read's batches add up, as a read's summary needs them.
    ASSERT_TRUE(history.append(batch, &counts, &error)) << error.toStdString();
    EXPECT_EQ(counts.added, 1001);
    EXPECT_EQ(counts.alreadyKept, 1001);
    // An overlapping batch adds only the new part.
    const std::vector<HistoryAlert> more = alerts(QStringLiteral("/var/log/snort/alert"), 900, 200);
    ASSERT_TRUE(history.append(more, &counts, &error)) << error.toStdString();
    EXPECT_EQ(counts.added, 1101);
    EXPECT_EQ(counts.alreadyKept, 1101);

    EXPECT_EQ(countOf(history), 1101);
    HistoryFilter period;
    period.fromUs = batch[100].instantUs;
    period.toUs = batch[200].instantUs;
    EXPECT_EQ(countOf(history, period), 100);
    HistoryFilter sensor;
    sensor.sensor = QStringLiteral("センサー2");
    EXPECT_EQ(countOf(history, sensor), 1);

    qint64 identical = 0;
    ASSERT_TRUE(history.identicalCount(batch[10], &identical, &error)) << error.toStdString();
    EXPECT_EQ(identical, 2);
    // An event longer than its column is found as it was stored, cut.
    ASSERT_TRUE(history.identicalCount(batch[3], &identical, &error)) << error.toStdString();
    EXPECT_EQ(identical, 1);

    QStringList sensors;
    ASSERT_TRUE(history.sensors(&sensors, &error));
    EXPECT_EQ(sensors, QStringList({QStringLiteral("s1"), QStringLiteral("センサー2")}));

    std::vector<HistoryAlert> read;
    ASSERT_TRUE(history.alerts(period, [&](const HistoryAlert& a) {
        read.push_back(a);
        return true;
    }, &error));
    ASSERT_EQ(read.size(), 100u);
    EXPECT_EQ(read.front().sip, batch[100].sip);
    EXPECT_EQ(read.front().rule, QStringLiteral("1:1328:6"));
    EXPECT_EQ(read.front().classification, QStringLiteral("Web Application Attack"));
    EXPECT_EQ(read.back().instantUs, batch[199].instantUs);

    HistoryFilter few;
    few.toUs = batch[5].instantUs;
    read.clear();
    ASSERT_TRUE(history.alerts(few, [&](const HistoryAlert& a) {
        read.push_back(a);
        return true;
    }, &error));
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(read[3].event.size(), 1024);
    EXPECT_EQ(read[4].city, QStringLiteral("東京都"));

    std::vector<HistoryBackend::Bucket> buckets;
    ASSERT_TRUE(history.buckets({}, 100'000, true, &buckets, &error)) << error.toStdString();
    qint64 total = 0;
    for (const auto& b : buckets)
        total += b.count;
    EXPECT_EQ(total, 1101);
    EXPECT_EQ(buckets.front().startUs, batch[0].instantUs);
    EXPECT_EQ(buckets.front().count, 100);
    for (std::size_t i = 1; i < buckets.size(); ++i) { // a list per sensor, each in time order
        EXPECT_LE(buckets[i - 1].sensor, buckets[i].sensor) << i;
        if (buckets[i - 1].sensor == buckets[i].sensor) {
            EXPECT_LT(buckets[i - 1].startUs, buckets[i].startUs) << i;
        }
    }
}

// A read's summary (new, already kept) counts every batch the read sent,
// not only its last.
TEST_F(MariaDbHistoryTest, AReadOfManyBatchesCountsThemAll)
{
    MariaDbHistoryPipeline history(settings()); // as the console opens it
    const int n = int(HistoryAppender::kBatchSize) * 2 + 7;
    const auto read = [&] {
        HistoryAppender appender(history, {AlertOrigin::Kind::Log, QStringLiteral("/var/log/snort/alert"), {}}, 0);
        QString error;
        EXPECT_TRUE(appender.begin(&error)) << error.toStdString();
        for (HistoryAlert& a : alerts(QStringLiteral("/var/log/snort/alert"), 0, n))
            EXPECT_TRUE(appender.add(std::move(a)));
        EXPECT_TRUE(appender.commit(&error)) << error.toStdString();
        return appender.counts();
    };
    const HistoryAppendCounts first = read();
    EXPECT_EQ(first.added, n);
    EXPECT_EQ(first.alreadyKept, 0);
    const HistoryAppendCounts again = read();
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.alreadyKept, n);
    EXPECT_EQ(countOf(history), n);
}

TEST_F(MariaDbHistoryTest, RolledBackReadLeavesTheHistoryAsItWas)
{
    MariaDbHistory history(settings());
    QString error;
    ASSERT_TRUE(history.append(alerts(QStringLiteral("a"), 0, 100), nullptr, &error)) << error.toStdString();

    // A read that meets 50 kept alerts and 250 new ones, then fails.
    ASSERT_TRUE(history.begin(&error)) << error.toStdString();
    HistoryAppendCounts counts;
    ASSERT_TRUE(history.append(alerts(QStringLiteral("a"), 50, 150), &counts, &error)) << error.toStdString();
    ASSERT_TRUE(history.append(alerts(QStringLiteral("b"), 0, 150), &counts, &error)) << error.toStdString();
    EXPECT_FALSE(history.begin(&error)); // one read at a time
    history.rollback();
    EXPECT_EQ(countOf(history), 100); // the alerts kept before it stay

    ASSERT_TRUE(history.begin(&error)) << error.toStdString();
    ASSERT_TRUE(history.append(alerts(QStringLiteral("b"), 0, 150), &counts, &error)) << error.toStdString();
    ASSERT_TRUE(history.commit(&error)) << error.toStdString();
    history.rollback(); // after commit: nothing to take back
    EXPECT_EQ(countOf(history), 250);
}

// Two consoles read the same log; the first is cancelled after the second
// counted some of its alerts as kept: those stay in the history.
TEST_F(MariaDbHistoryTest, ATakenBackReadLeavesWhatAnotherConsoleCountedAsKept)
{
    MariaDbHistory first(settings()), second(settings());
    QString error;
    ASSERT_TRUE(first.begin(&error)) << error.toStdString();
    ASSERT_TRUE(first.append(alerts(QStringLiteral("a"), 0, 120), nullptr, &error)) << error.toStdString();
    // Met outside a read and inside one of the second console's own.
    HistoryAppendCounts counts;
    ASSERT_TRUE(second.append(alerts(QStringLiteral("a"), 0, 40), &counts, &error)) << error.toStdString();
    ASSERT_TRUE(second.begin(&error)) << error.toStdString();
    ASSERT_TRUE(second.append(alerts(QStringLiteral("a"), 40, 60), &counts, &error)) << error.toStdString();
    ASSERT_TRUE(second.append(alerts(QStringLiteral("b"), 0, 10), &counts, &error)) << error.toStdString();
    EXPECT_EQ(counts.added, 10);
    EXPECT_EQ(counts.alreadyKept, 100);
    ASSERT_TRUE(second.commit(&error)) << error.toStdString();

    first.rollback(); // takes back only the 20 alerts no other console met
    EXPECT_EQ(countOf(second), 110);
    // The second console's own read still takes back what it alone added.
    ASSERT_TRUE(second.begin(&error)) << error.toStdString();
    ASSERT_TRUE(second.append(alerts(QStringLiteral("c"), 0, 5), nullptr, &error)) << error.toStdString();
    ASSERT_TRUE(second.append(alerts(QStringLiteral("a"), 0, 5), nullptr, &error)) << error.toStdString();
    second.rollback();
    EXPECT_EQ(countOf(second), 110);
}

// A read rolled back while its server stalls keeps its rows only until the
// next read can begin: they are taken back first.
TEST_F(MariaDbHistoryTest, ARollbackNoServerTookIsDoneBeforeTheNextRead)
{
    testsupport::StallingProxy proxy(serverPort(), "DELETE FROM history_alert");
    ASSERT_TRUE(proxy.ok());
    const MariaDbHistorySettings s = settingsThrough(proxy);
    MariaDbHistory history(s), direct(settings());
    QString error;
    ASSERT_TRUE(history.begin(&error)) << error.toStdString();
    ASSERT_TRUE(history.append(alerts(QStringLiteral("a"), 0, 50), nullptr, &error)) << error.toStdString();
    history.rollback(); // every try stalls
    EXPECT_TRUE(proxy.stalled());
    EXPECT_EQ(countOf(direct), 50);

    proxy.disarm();
    ASSERT_TRUE(history.begin(&error)) << error.toStdString();
    EXPECT_EQ(countOf(direct), 0);
    ASSERT_TRUE(history.append(alerts(QStringLiteral("b"), 0, 5), nullptr, &error)) << error.toStdString();
    ASSERT_TRUE(history.commit(&error)) << error.toStdString();
    EXPECT_EQ(countOf(direct), 5);
}

// A batch whose commit the server carried out but whose reply was lost is
// sent again: its rows are this read's own, new to the history.
TEST_F(MariaDbHistoryTest, ABatchRetriedAfterALostCommitReplyCountsAsNew)
{
    testsupport::StallingProxy proxy(serverPort(), "COMMIT");
    ASSERT_TRUE(proxy.ok());
    proxy.loseReplyOnce();
    const MariaDbHistorySettings s = settingsThrough(proxy);
    MariaDbHistory history(s), direct(settings());
    QString error;
    ASSERT_TRUE(direct.append(alerts(QStringLiteral("a"), 0, 10), nullptr, &error)) << error.toStdString();
    ASSERT_TRUE(history.begin(&error)) << error.toStdString();
    HistoryAppendCounts counts;
    ASSERT_TRUE(history.append(alerts(QStringLiteral("a"), 0, 50), &counts, &error)) << error.toStdString();
    EXPECT_TRUE(proxy.stalled());
    EXPECT_GE(history.retries(), 1);
    EXPECT_EQ(counts.added, 40);
    EXPECT_EQ(counts.alreadyKept, 10);
    ASSERT_TRUE(history.commit(&error)) << error.toStdString();
    EXPECT_EQ(countOf(direct), 50);
}

// A read's batches go over two connections, each committed beside the next
// one's statements: the counts arrive with the commits, and a rollback takes
// back what either connection added.
TEST_F(MariaDbHistoryTest, APipelinedReadCountsEveryBatchAndRollsBackBothConnections)
{
    MariaDbHistoryPipeline history(settings());
    MariaDbHistory direct(settings());
    QString error;
    ASSERT_TRUE(history.open(&error)) << error.toStdString();
    ASSERT_TRUE(direct.append(alerts(QStringLiteral("a"), 0, 100), nullptr, &error)) << error.toStdString();

    ASSERT_TRUE(history.begin(&error)) << error.toStdString();
    HistoryAppendCounts counts;
    for (int i = 0; i < 5; ++i) // the first meets 50 kept alerts
        ASSERT_TRUE(history.append(alerts(QStringLiteral("a"), 50 + i * 100, 100), &counts, &error))
            << error.toStdString();
    ASSERT_TRUE(history.commit(&error)) << error.toStdString();
    EXPECT_EQ(counts.added, 450);
    EXPECT_EQ(counts.alreadyKept, 50);
    EXPECT_EQ(countOf(direct), 550);

    ASSERT_TRUE(history.begin(&error)) << error.toStdString();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(history.append(alerts(QStringLiteral("b"), i * 100, 100), nullptr, &error)) << error.toStdString();
    EXPECT_EQ(countOf(history), 850); // waits for the batches in flight
    history.rollback();
    EXPECT_EQ(countOf(direct), 550);
}

// Batches whose statements ran but whose commits never got through: append()
// has returned already, so the read's commit fails with the reason, and
// nothing of the read is kept.
TEST_F(MariaDbHistoryTest, APipelinedBatchThatCannotCommitFailsTheRead)
{
    testsupport::StallingProxy proxy(serverPort(), "COMMIT");
    ASSERT_TRUE(proxy.ok());
    const MariaDbHistorySettings s = settingsThrough(proxy);
    MariaDbHistoryPipeline history(s);
    MariaDbHistory direct(settings());
    QString error;
    ASSERT_TRUE(history.begin(&error)) << error.toStdString();
    HistoryAppendCounts counts;
    EXPECT_TRUE(history.append(alerts(QStringLiteral("a"), 0, 50), &counts, &error)) << error.toStdString();
    EXPECT_TRUE(history.append(alerts(QStringLiteral("a"), 50, 50), &counts, &error)) << error.toStdString();
    error.clear();
    EXPECT_FALSE(history.commit(&error));
    EXPECT_TRUE(proxy.stalled());
    EXPECT_TRUE(error.contains(QStringLiteral("MariaDB の履歴"))) << error.toStdString();
    history.rollback();
    EXPECT_EQ(countOf(direct), 0);
}

TEST_F(MariaDbHistoryTest, PruneRemovesTheOldAndKeepsTheRest)
{
    MariaDbHistory history(settings());
    QString error;
    ASSERT_TRUE(history.append(alerts(QStringLiteral("a"), 0, 25000), nullptr, &error)) << error.toStdString();
    qint64 removed = 0;
    ASSERT_TRUE(history.prune(alert(QStringLiteral("a"), 12000).instantUs, 0, &removed, &error))
        << error.toStdString();
    EXPECT_EQ(removed, 12000); // over several small deletes
    EXPECT_EQ(countOf(history), 13000);

    // A size limit: the oldest go until the rest fits; the same limit again
    // removes nothing more (on the server's own size figures, which lag
    // behind deletes, every run would remove more).
    const qint64 bytes = 2 * 1000 * 1000;
    ASSERT_TRUE(history.prune(0, bytes, &removed, &error)) << error.toStdString();
    EXPECT_GT(removed, 0);
    const qint64 left = countOf(history);
    EXPECT_EQ(left, 13000 - removed);
    EXPECT_GT(left, 0);
    ASSERT_TRUE(history.prune(0, bytes, &removed, &error)) << error.toStdString();
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(countOf(history), left);
}

TEST_F(MariaDbHistoryTest, ServerListTakesTheFirstThatAnswers)
{
    // A port nobody listens on, then the real server.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString dead = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();

    MariaDbHistorySettings s = settings();
    s.servers = QStringList{dead} + servers;
    MariaDbHistory history(s);
    QString error;
    ASSERT_TRUE(history.open(&error)) << error.toStdString();
    EXPECT_EQ(history.server(), servers.first());

    s.servers = {dead};
    s.password = QStringLiteral("secret-pw");
    MariaDbHistory none(s);
    EXPECT_FALSE(none.append(alerts(QStringLiteral("a"), 0, 1), nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("接続できません"))) << error.toStdString();
    EXPECT_TRUE(error.contains(dead)) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("secret-pw")));

    s.servers = servers;
    s.password = QStringLiteral("wrong");
    MariaDbHistory refused(s);
    EXPECT_FALSE(refused.open(&error));
    EXPECT_TRUE(error.contains(servers.first())) << error.toStdString();

    s.password = QStringLiteral("galera");
    s.database = QStringLiteral("orvanta_x; drop");
    MariaDbHistory badName(s);
    EXPECT_FALSE(badName.open(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("データベース名"))) << error.toStdString();
}

TEST_F(MariaDbHistoryTest, ConnectionKilledBetweenBatchesIsReopened)
{
    MariaDbHistory history(settings());
    QString error;
    ASSERT_TRUE(history.append(alerts(QStringLiteral("a"), 0, 100), nullptr, &error)) << error.toStdString();
    // The server drops the history's connection (as a restart would).
    const QString socket = singleDir() + QStringLiteral("/sock");
    const QByteArray id = rootQuery(socket,
        QStringLiteral("SELECT id FROM information_schema.processlist WHERE db = '%1'").arg(database));
    ASSERT_FALSE(id.isEmpty());
    rootQuery(socket, QStringLiteral("KILL ") + QString::fromLatin1(id));

    HistoryAppendCounts counts;
    ASSERT_TRUE(history.append(alerts(QStringLiteral("a"), 50, 100), &counts, &error)) << error.toStdString();
    EXPECT_EQ(counts.added, 50);
    EXPECT_EQ(counts.alreadyKept, 50);
    EXPECT_GE(history.retries(), 1);
    EXPECT_EQ(countOf(history), 150);
}

// A period read in slices: ties of one instant across a slice's end, an
// early stop, a sensor filter, and a connection lost between slices.
TEST_F(MariaDbHistoryTest, APeriodIsReadInSlicesEachRowOnceInOrder)
{
    MariaDbHistorySettings s = settings();
    s.rowsPerRead = 3;
    MariaDbHistory history(s);
    QString error;
    // Instants 0 0 0 0 1 1 2 2 2 5 (in ms steps), the last on another sensor.
    std::vector<HistoryAlert> stored;
    for (const int step : {0, 0, 0, 0, 1, 1, 2, 2, 2, 5}) {
        stored.push_back(alert(QStringLiteral("a"), int(stored.size()), step == 5 ? QStringLiteral("s2")
                                                                                    : QStringLiteral("s1")));
        stored.back().instantUs = alert(QStringLiteral("a"), step).instantUs;
    }
    ASSERT_TRUE(history.append(stored, nullptr, &error)) << error.toStdString();

    const auto read = [&](const HistoryFilter& filter, std::size_t stopAfter, const std::function<void()>& after4) {
        QStringList sips;
        EXPECT_TRUE(history.alerts(filter, [&](const HistoryAlert& a) {
            sips << a.sip;
            if (sips.size() == 4 && after4)
                after4();
            return std::size_t(sips.size()) < stopAfter;
        }, &error)) << error.toStdString();
        return sips;
    };
    QStringList all;
    for (const HistoryAlert& a : stored)
        all << a.sip;
    EXPECT_EQ(read({}, 100, {}), all);
    EXPECT_EQ(read({}, 4, {}), all.mid(0, 4));
    HistoryFilter s1;
    s1.sensor = QStringLiteral("s1");
    EXPECT_EQ(read(s1, 100, {}), all.mid(0, 9));

    // The server drops the connection while the second slice is handed over:
    // the third runs again on a new connection and goes on from the fourth row.
    const QString socket = singleDir() + QStringLiteral("/sock");
    const auto kill = [&] {
        const QByteArray id = rootQuery(socket,
            QStringLiteral("SELECT id FROM information_schema.processlist WHERE db = '%1'").arg(database));
        ASSERT_FALSE(id.isEmpty());
        rootQuery(socket, QStringLiteral("KILL ") + QString::fromLatin1(id));
    };
    const qint64 retriesBefore = history.retries();
    EXPECT_EQ(read({}, 100, kill), all);
    EXPECT_GE(history.retries(), retriesBefore + 1);
}

TEST(HistoryLocation, ServerListForms)
{
    struct Case {
        const char* location;
        const char* user; // nullptr: refused
        QStringList servers;
        const char* database;
    };
    const Case cases[] = {
        {"mariadb://orvanta@db1/hist", "orvanta", {"db1"}, "hist"},
        {"mariadb://orvanta@db1:3307,db2,[fd00::5]:3310/hist", "orvanta", {"db1:3307", "db2", "[fd00::5]:3310"}, "hist"},
        {"MariaDB://ops%40site@db1", "ops@site", {"db1"}, "orvanta_history"},
        {"mariadb://orvanta:secret@db1/hist", nullptr, {}, ""}, // a password in the location
        {"mariadb://db1/hist", nullptr, {}, ""}, // no user
        {"mariadb://orvanta@db1,,db2/hist", nullptr, {}, ""},
        {"mariadb://orvanta@db1:99999/hist", nullptr, {}, ""},
        {"/var/lib/db1/orvanta-history.db", nullptr, {}, ""},
    };
    for (const Case& c : cases) {
        MariaDbHistorySettings s;
        QString error;
        const bool ok = parseMariaDbLocation(QString::fromUtf8(c.location), &s, &error);
        EXPECT_EQ(ok, c.user != nullptr) << c.location;
        if (!ok) {
            EXPECT_TRUE(error.contains(QStringLiteral("db1"))) << error.toStdString();
            EXPECT_FALSE(error.contains(QStringLiteral("secret"))) << error.toStdString();
            continue;
        }
        EXPECT_EQ(s.user, QString::fromUtf8(c.user)) << c.location;
        EXPECT_EQ(s.servers, c.servers) << c.location;
        EXPECT_EQ(s.database, QString::fromUtf8(c.database)) << c.location;
    }
}

TEST_F(MariaDbHistoryTest, LocationTakesThePasswordFromTheEnvironment)
{
    const QString location = QStringLiteral("mariadb://orvanta@%1/%2").arg(servers.first(), database);
    ::unsetenv("ORVANTA_HISTORY_PASSWORD");
    ::setenv("ORVANTA_SQL_PASSWORD", "galera", 1); // the SQL source's, when the history has none of its own
    QString error;
    EXPECT_NE(openMariaDbHistory(location, &error), nullptr) << error.toStdString();
    ::setenv("ORVANTA_HISTORY_PASSWORD", "wrong", 1); // the history's own comes first
    EXPECT_EQ(openMariaDbHistory(location, &error), nullptr);
    EXPECT_TRUE(error.contains(servers.first())) << error.toStdString();
    ::unsetenv("ORVANTA_HISTORY_PASSWORD");
    ::unsetenv("ORVANTA_SQL_PASSWORD");
}

TEST_F(MariaDbHistoryTest, ToolTakesTheServerThroughDb)
{
    QTemporaryDir dir;
    const QString log = testsupport::writeFile(dir.filePath(QStringLiteral("alert.ids")), testsupport::threeAlertLog());
    const QString db = QStringLiteral("mariadb://orvanta@%1/%2").arg(servers.first(), database);
    ::setenv("ORVANTA_HISTORY_PASSWORD", "galera", 1);
    const QStringList add = {QStringLiteral("--db"), db, QStringLiteral("add"), log, QStringLiteral("--year"),
        QStringLiteral("2026")};
    testsupport::ToolRun run = testsupport::runProgramTool(QStringLiteral("orvanta-history"), add);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("履歴に新規 3 件（保存済み 0 件）"))) << run.out.toStdString();
    run = testsupport::runProgramTool(QStringLiteral("orvanta-history"), add);
    EXPECT_TRUE(run.out.contains(QStringLiteral("履歴に新規 0 件（保存済み 3 件）"))) << run.out.toStdString();
    run = testsupport::runProgramTool(QStringLiteral("orvanta-history"), {QStringLiteral("--db"), db, QStringLiteral("count")});
    EXPECT_EQ(run.out, QStringLiteral("3\n")) << run.err.toStdString();
    ::unsetenv("ORVANTA_HISTORY_PASSWORD");
}
