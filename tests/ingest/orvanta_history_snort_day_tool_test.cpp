#include "snort_test_server.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace {

struct ToolRun {
    int exitCode;
    QString out, err;
};

ToolRun runHistoryTool(const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(testsupport::programDir()); // the geo data lies there
    p.start(testsupport::programDir() + "/orvanta-history", args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
        QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(OrvantaHistorySnortDayTool, ADayOfTwoSensorsIsCountedPerSensor)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok() && odbc.addSnortDsn("snort_full", "mirex", testsupport::mariadbPort(), "snort_full"));
    QTemporaryDir dir;
    const QString db = dir.filePath("h.db");
    qputenv("ORVANTA_SQL_PASSWORD", "mirex"); // the data source keeps no password

    ToolRun run = runHistoryTool({"--db", db, "add", "--dsn", "snort_full", "--date", "2011-11-11", "--zone", "UTC"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("センサー別: ids1:eth0 3 件、ids2:eth1 4 件"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("履歴に新規 7 件（保存済み 0 件）"))) << run.out.toStdString();

    run = runHistoryTool({"--db", db, "count", "--by-sensor"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "ids1:eth0\t3\nids2:eth1\t4\n");
    // Within a period: ids1's 00:00:01 alert only.
    run = runHistoryTool({"--db", db, "count", "--by-sensor", "--to", "2011-11-11T01:00:00Z"});
    EXPECT_EQ(run.out, "ids1:eth0\t1\n");

    // One sensor again: nothing new; the data source's password never shows.
    run = runHistoryTool({"--db", db, "add", "--dsn", "snort_full", "--date", "2011-11-11", "--sensor", "ids2:eth1",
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
        run = runHistoryTool(QStringList {"--db", db} + f.args);
        EXPECT_EQ(run.exitCode, f.exitCode) << f.says;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(f.says))) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("mirex"));
    }
    run = runHistoryTool({"--db", db, "count"});
    EXPECT_EQ(run.out, "7\n");
}
