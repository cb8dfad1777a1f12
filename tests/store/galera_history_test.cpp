#include "history_servers.h"

#include "store/mariadb_history.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

// The shared history on the three-node Galera cluster (scripts/test-galera):
// consoles writing through different nodes, a node killed in the middle of
// an append, certification conflicts.

using namespace historyservers;

namespace {

class GaleraHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        nodes = galeraNodes();
        if (nodes.size() != 3)
            GTEST_SKIP() << "the test Galera cluster is not running (ctest starts it)";
        useOdbcOf(galeraDir());
        database = newDatabaseName();
    }
    void TearDown() override
    {
        if (!database.isEmpty() && nodes.size() == 3)
            rootQuery(galeraDir() + QStringLiteral("/node3/sock"), QStringLiteral("DROP DATABASE IF EXISTS ") + database);
    }
    MariaDbHistorySettings through(const QStringList& servers) const { return settingsFor(servers, database); }

    qint64 countThrough(const QString& node)
    {
        MariaDbHistory h(through({node}));
        qint64 n = -1;
        QString error;
        EXPECT_TRUE(h.count({}, &n, &error)) << error.toStdString();
        return n;
    }

    QStringList nodes;
    QString database;
};

// One console's writes: the shared log and its own, in batches, interleaved.
struct ConsoleRun {
    HistoryAppendCounts counts;
    int retries = 0;
    QString error;
};

ConsoleRun appendLikeAConsole(const MariaDbHistorySettings& settings, const QString& own, int sharedCount,
    int ownCount, int batch)
{
    ConsoleRun run;
    MariaDbHistory history(settings);
    for (int i = 0; i < qMax(sharedCount, ownCount); i += batch) {
        for (const auto& [source, total] : {std::pair{QStringLiteral("shared.log"), sharedCount}, {own, ownCount}}) {
            if (i >= total)
                continue;
            const std::vector<HistoryAlert> part = alerts(source, i, qMin(batch, total - i));
            HistoryAppendCounts c;
            if (!history.append(part, &c, &run.error))
                return run;
            run.counts.added += c.added;
            run.counts.alreadyKept += c.alreadyKept;
        }
    }
    run.retries = history.retries();
    return run;
}

} // namespace

// A console process: appends through the node and database its parent names,
// then prints its counts. Skipped when run on its own.
TEST(GaleraHistoryConsole, AppendsAsItsParentSays)
{
    const QString node = qEnvironmentVariable("ORVANTA_CONSOLE_NODE");
    if (node.isEmpty())
        GTEST_SKIP() << "run by GaleraHistory.TwoConsolesThroughDifferentNodes in a child process";
    useOdbcOf(galeraDir());
    const ConsoleRun run = appendLikeAConsole(settingsFor({node}, qEnvironmentVariable("ORVANTA_CONSOLE_DB")),
        qEnvironmentVariable("ORVANTA_CONSOLE_LOG"), 6000, 3000, 500);
    ASSERT_TRUE(run.error.isEmpty()) << run.error.toStdString();
    std::printf("counts %lld %lld %d\n", run.counts.added, run.counts.alreadyKept, run.retries);
    std::fflush(stdout);
}

TEST_F(GaleraHistory, TwoConsolesThroughDifferentNodes)
{
    // Both consoles read the same log (shared.log) and one each of their own,
    // at the same time, through nodes 1 and 2.
    MariaDbHistory creator(through({nodes[0]}));
    QString error;
    ASSERT_TRUE(creator.open(&error)) << error.toStdString();
    std::vector<std::unique_ptr<QProcess>> consoles;
    for (int i = 0; i < 2; ++i) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANTA_CONSOLE_NODE"), nodes[i]);
        env.insert(QStringLiteral("ORVANTA_CONSOLE_DB"), database);
        env.insert(QStringLiteral("ORVANTA_CONSOLE_LOG"), QStringLiteral("own%1.log").arg(i));
        child->setProcessEnvironment(env);
        child->start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=GaleraHistoryConsole.AppendsAsItsParentSays")});
        consoles.push_back(std::move(child));
    }
    qint64 added = 0;
    qint64 kept = 0;
    for (auto& child : consoles) {
        ASSERT_TRUE(child->waitForFinished(100000));
        const QByteArray out = child->readAllStandardOutput();
        ASSERT_EQ(child->exitCode(), 0) << out.toStdString() << child->readAllStandardError().toStdString();
        const qsizetype at = out.indexOf("counts ");
        ASSERT_GE(at, 0) << out.toStdString();
        const QList<QByteArray> figures = out.mid(at + 7, out.indexOf('\n', at) - at - 7).split(' ');
        added += figures.value(0).toLongLong();
        kept += figures.value(1).toLongLong();
    }
    // Every alert once: each shared alert was added by exactly one console.
    EXPECT_EQ(added, 6000 + 2 * 3000);
    EXPECT_EQ(kept, 6000);
    for (const QString& node : nodes)
        EXPECT_EQ(countThrough(node), 12000) << node.toStdString();
    MariaDbHistory reader(through({nodes[2]}));
    qint64 perSource = 0;
    ASSERT_TRUE(reader.identicalCount(alert(QStringLiteral("shared.log"), 77), &perSource, &error));
    EXPECT_EQ(perSource, 1);
}

TEST_F(GaleraHistory, CertificationConflictsAreRetried)
{
    // Two writers append the same batches through two nodes at once: the
    // cluster refuses one of two conflicting transactions, which is run again
    // and then finds the rows kept. Rounds go on until a conflict was met.
    int retries = 0;
    qint64 added = 0;
    int rounds = 0;
    for (; rounds < 6 && retries == 0; ++rounds) {
        const QString source = QStringLiteral("round%1.log").arg(rounds);
        std::atomic_int ready{0};
        ConsoleRun runs[2];
        std::thread writers[2];
        for (int w = 0; w < 2; ++w)
            writers[w] = std::thread([&, w] {
                MariaDbHistorySettings s = through({nodes[w]});
                s.rowsPerStatement = 200;
                MariaDbHistory h(s);
                h.open(&runs[w].error);
                ++ready;
                while (ready < 2)
                    std::this_thread::yield();
                for (int i = 0; i < 4000 && runs[w].error.isEmpty(); i += 1000) {
                    HistoryAppendCounts c;
                    if (h.append(alerts(source, i, 1000), &c, &runs[w].error))
                        runs[w].counts.added += c.added;
                }
                runs[w].retries = h.retries();
            });
        for (auto& t : writers)
            t.join();
        for (const ConsoleRun& r : runs) {
            ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
            retries += r.retries;
            added += r.counts.added;
        }
    }
    EXPECT_GT(retries, 0) << "no conflict in " << rounds << " rounds";
    EXPECT_EQ(added, 4000 * rounds);
    EXPECT_EQ(countThrough(nodes[2]), 4000 * rounds);
}

TEST_F(GaleraHistory, NodeKilledInTheMiddleOfAnAppend)
{
    // The writer goes through node 1; node 1 is killed once part of the
    // 100,000 alerts are in. The writer moves on to the next node and retries
    // the batch it was writing: every alert ends there exactly once.
    constexpr int kTotal = 100000;
    constexpr int kBatch = 5000;
    std::atomic_int written{0};
    QString error;
    bool ok = true;
    QString lastServer;
    int retries = 0;
    std::thread writer([&] {
        MariaDbHistory h(through(nodes));
        for (int i = 0; i < kTotal && ok; i += kBatch) {
            ok = h.append(alerts(QStringLiteral("big.log"), i, kBatch), nullptr, &error);
            written = i + kBatch;
        }
        lastServer = h.server();
        retries = h.retries();
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return written >= 30000 || !ok; }, 100000));
    const qint64 pid = linesOf(galeraDir() + QStringLiteral("/node1/pid")).value(0).toLongLong();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    writer.join();
    // The cluster is whole again for the tests after this one.
    QProcess rejoin;
    rejoin.start(QStringLiteral("bash"), {testsupport::sourceDir() + QStringLiteral("/scripts/test-galera"),
                                             QStringLiteral("rejoin"), galeraDir(), QStringLiteral("1")});
    const bool rejoined = rejoin.waitForFinished(120000) && rejoin.exitCode() == 0;

    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_NE(lastServer, nodes[0]);
    EXPECT_GE(retries, 1);
    EXPECT_EQ(countThrough(nodes[2]), kTotal);
    const QByteArray distinct = rootQuery(galeraDir() + QStringLiteral("/node3/sock"),
        QStringLiteral("SELECT COUNT(DISTINCT source_name, instant_us, sip, sport, ordinal) FROM %1.history_alert")
            .arg(database));
    EXPECT_EQ(distinct.toLongLong(), kTotal);
    EXPECT_TRUE(rejoined) << rejoin.readAllStandardError().toStdString();
}
