#include "base/stamp_clock.h"
#include "snort_test_server.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <utime.h>

namespace {

using testsupport::ToolRun;

ToolRun runTool(const QStringList& args) { return testsupport::runProgramTool("orvanta-history", args); }

// Three alerts of June (the year of the file's time), two at 10:15 on the
// 15th and one at 23:59 on the 16th.
QString juneLog(const QTemporaryDir& dir, int year = 2026)
{
    const QString log = testsupport::writeFile(dir.filePath("alert.ids"), testsupport::threeAlertLog());
    const time_t modified
        = time_t(*parseIsoInstant(QStringLiteral("%1-07-01T00:00:00Z").arg(year)) / 1000000);
    utimbuf times { modified, modified };
    EXPECT_EQ(utime(QFile::encodeName(log).constData(), &times), 0);
    return log;
}

} // namespace

TEST(OrvantaHistoryTool, AddsOnceCountsExportsAndPrunes)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("h.db");
    const QString log = juneLog(dir);
    const QStringList add { "--db", db, "add", log, "--zone", "Asia/Tokyo", "--sensor", "edge" };
    ToolRun run = runTool(add);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("履歴に新規 3 件（保存済み 0 件）")))
        << run.out.toStdString();
    run = runTool(add);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("履歴に新規 0 件（保存済み 3 件）")))
        << run.out.toStdString();

    // 06/15 10:15 in Tokyo is 01:15 UTC; [from, to) in any zone.
    const struct {
        QStringList filter;
        const char* count;
    } counts[] = {
        { {}, "3\n" },
        { { "--from", "2026-06-15T10:15:30+09:00" }, "2\n" },
        { { "--from", "2026-06-15T01:15:01Z", "--to", "2026-06-15T01:15:30Z" }, "1\n" },
        { { "--sensor", "edge" }, "3\n" },
        { { "--sensor", "other" }, "0\n" },
    };
    for (const auto& c : counts) {
        run = runTool(QStringList { "--db", db, "count" } + c.filter);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QLatin1String(c.count)) << c.filter.join(' ').toStdString();
    }

    const QString csv = dir.filePath("period.csv");
    run = runTool({ "--db", db, "export", "--to", "2026-06-16T00:00:00Z", "--csv", csv });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("instant_utc,stamp,source_kind,source,sensor,sip,sport,dip,dport"));
    EXPECT_TRUE(lines[1].startsWith("2026-06-15T01:15:01.000000Z,06/15-10:15:01.000000,log,"))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(",edge,200.160.2.3,4000,203.0.113.30,80,")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(
        ", WEB-IIS cmd.exe access ,1:1000001:1,2,Attempted Information Leak,")) // the event as the table has
                                                                                // it
                                                                                << lines[2].toStdString();

    // One sensor's export: its alerts only (none of another's).
    for (const auto& [sensor, lineCount] : { std::pair { "edge", 4 }, std::pair { "other", 1 } }) {
        run = runTool({ "--db", db, "export", "--sensor", sensor, "--csv", csv });
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        QFile one(csv);
        ASSERT_TRUE(one.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(one.readAll()).split('\n', Qt::SkipEmptyParts).size(), lineCount) << sensor;
    }

    run = runTool({ "--db", db, "prune", "--keep-days", "100000" });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(runTool({ "--db", db, "count" }).out, "3\n");
    run = runTool({ "--db", db, "prune", "--keep-days", "0" });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(runTool({ "--db", db, "count" }).out, "0\n");
}

TEST(OrvantaHistoryTool, AddsAUrlUnderItsUrlAndHostWithItsLastModifiedYear)
{
    QTemporaryDir dir;
    juneLog(dir, 2025); // not this year: the fetched copy's own time would give this year
    testsupport::LoopbackHttpServer server(dir.path());
    ASSERT_TRUE(server.started());
    const QString db = dir.filePath("h.db");
    const QString url = server.url("alert.ids");
    ToolRun run = runTool({ "--db", db, "add", url, "--zone", "UTC" });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString csv = dir.filePath("all.csv");
    ASSERT_EQ(runTool({ "--db", db, "export", "--csv", csv }).exitCode, 0);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("2025-06-16T23:59:59.000000Z,06/16-23:59:59.000000,log," + url + ",127.0.0.1,"))
        << text.toStdString();

    // --year overrides any reference.
    const QString fixed = dir.filePath("fixed.db");
    ASSERT_EQ(runTool({ "--db", fixed, "add", url, "--zone", "UTC", "--year", "2024" }).exitCode, 0);
    EXPECT_EQ(
        runTool({ "--db", fixed, "count", "--from", "2024-06-16T23:59:59Z", "--to", "2024-06-17T00:00:00Z" })
            .out,
        "1\n");
}

TEST(OrvantaHistoryTool, MisuseAndFailuresExitWithTheirCodeAndSayWhy)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("h.db");
    const QString missing = dir.filePath("missing.db");
    const QString log = juneLog(dir);
    ASSERT_EQ(runTool({ "--db", db, "add", log }).exitCode, 0);
    const struct {
        QStringList args;
        int exitCode;
        QString says;
    } cases[] = {
        { {}, 2, "使い方" },
        { { "--db", db, "erase" }, 2, "erase" },
        { { "--db", db, "count", "--from", "2026-06-15T10:00:00" }, 2, "ISO 8601" }, // no zone
        { { "--db", db, "count", "--csv", "x.csv" }, 2, "--csv" },
        { { "--db", db, "export" }, 2, "--csv" },
        { { "--db", db, "prune" }, 2, "--keep-days" },
        { { "--db", db, "prune", "--keep-days", "soon" }, 2, "soon" },
        { { "--db", db, "add" }, 2, "使い方" },
        { { "--db", db, "add", log, "--zone", "Mars/Olympus" }, 2, "Mars/Olympus" },
        { { "--db", missing, "count" }, 1, "missing.db" },
        { { "--db", db, "add", dir.filePath("none.ids") }, 1, "none.ids" },
        { { "--db", testsupport::writeFile(dir.filePath("junk.db"), QByteArray(4096, 'j')), "count" }, 1,
            "junk.db" },
        { { "--db", db, "export", "--csv", dir.filePath("no/folder/out.csv") }, 1, "out.csv" },
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString() << "\n"
                                            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << c.args.join(' ').toStdString() << "\n"
                                              << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(missing)); // count makes no history
}

TEST(OrvantaHistoryTool, ASnortDayOfTwoSensorsIsCountedPerSensor)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok() && odbc.addSnortDsn("snort_full", "mirex", testsupport::mariadbPort(), "snort_full"));
    QTemporaryDir dir;
    const QString db = dir.filePath("h.db");
    qputenv("ORVANTA_SQL_PASSWORD", "mirex"); // the data source keeps no password

    ToolRun run = runTool({"--db", db, "add", "--dsn", "snort_full", "--date", "2011-11-11", "--zone", "UTC"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("センサー別: ids1:eth0 3 件、ids2:eth1 4 件"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("履歴に新規 7 件（保存済み 0 件）"))) << run.out.toStdString();

    run = runTool({"--db", db, "count", "--by-sensor"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "ids1:eth0\t3\nids2:eth1\t4\n");
    // Within a period: ids1's 00:00:01 alert only.
    run = runTool({"--db", db, "count", "--by-sensor", "--to", "2011-11-11T01:00:00Z"});
    EXPECT_EQ(run.out, "ids1:eth0\t1\n");

    // One sensor again: nothing new; the data source's password never shows.
    run = runTool({"--db", db, "add", "--dsn", "snort_full", "--date", "2011-11-11", "--sensor", "ids2:eth1",
        "--zone", "UTC"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("履歴に新規 0 件（保存済み 4 件）"))) << run.out.toStdString();

    const struct {
        QStringList args;
        int exitCode;
        const char* says;
    } failures[] = {
        {{"add", "--dsn", "snort_full", "--date", "2011-11-31"}, 2, "2011-11-31"},
        {{"add", "--dsn", "snort_full"}, 2, "--date"},
        {{"add", "--dsn", "snort_full", "--date", "2011-11-11", "--sensor", "ids9", "--zone", "UTC"}, 1, "ids9"},
        {{"add", "--dsn", "nosuchdsn", "--date", "2011-11-11", "--zone", "UTC"}, 1, "nosuchdsn"},
        {{"count", "--by-sensor", "--sensor", "ids1"}, 2, "--sensor"},
    };
    for (const auto& f : failures) {
        run = runTool(QStringList {"--db", db} + f.args);
        EXPECT_EQ(run.exitCode, f.exitCode) << f.says;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(f.says))) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("mirex"));
    }
    run = runTool({"--db", db, "count"});
    EXPECT_EQ(run.out, "7\n");
}
