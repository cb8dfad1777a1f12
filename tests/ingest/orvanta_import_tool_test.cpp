#include "../store/store_fixture.h"
#include "snort_test_server.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

namespace {

using testsupport::ToolRun;

ToolRun runTool(const QStringList& args) { return testsupport::runProgramTool("orvanta-import", args); }

} // namespace

TEST(OrvantaImportTool, CreatesTheStoreImportsAndReports)
{
    QTemporaryDir dir;
    const QString store = dir.filePath("new.db");
    const QString log = testsupport::fixture("ingest/fixtures/sensor_mix.alert.ids");
    const ToolRun run = runTool({ log, store });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("alerts stored: 6")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("address lines skipped (empty source): 2")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("time: ")) << run.out.toStdString();
    // The read's summary, one line.
    EXPECT_TRUE(run.out.contains(QStringLiteral("アドレス行 8 件を検出、6 件を保存（うち IPv6 0 件）")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("読み飛ばし 2 件（時刻で始まらないアドレス行 2 件）"))) << run.out.toStdString();
    EXPECT_EQ(storefixture::rows(store).size(), 6u);
}

TEST(OrvantaImportTool, FailsWithAMessage)
{
    QTemporaryDir dir;
    const struct {
        QStringList args;
        int exitCode;
        const char* says;
    } cases[] = {
        { { dir.filePath("none.ids"), dir.filePath("s.db") }, 1, "none.ids" },
        { { testsupport::writeFile(dir.filePath("a.ids"), "x\n"),
              testsupport::writeFile(dir.filePath("junk.db"), QByteArray(2048, 'j')) },
            1, "junk.db" },
        { { "only-one" }, 2, "使い方" },
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.says;
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("s.db"))); // not left behind by the failed run
}

TEST(SnortOrvantaImportTool, ReadsOneDayFromADataSourceOrFailsNamingIt)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok() && odbc.addSnortDsn("snorttool"));
    QTemporaryDir dir;
    // The tool inherits this process's ODBC configuration folder, and takes
    // the password (which the data source does not keep) from the environment.
    qputenv("ORVANTA_SQL_PASSWORD", "mirex");
    const ToolRun run = runTool({"--dsn", "snorttool", "--date", "2004-05-12", dir.filePath("day.db")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("alerts stored: 4")) << run.out.toStdString();
    // The last line is the read's summary, counted as a log read's is.
    EXPECT_TRUE(
        run.out.trimmed().split('\n').last().startsWith(QStringLiteral("アドレス行 4 件を検出、4 件を保存")))
        << run.out.toStdString();
    EXPECT_EQ(storefixture::rows(dir.filePath("day.db")).size(), 4u);

    const struct {
        QStringList args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"--dsn", "nosuchdsn", "--date", "2004-05-12", dir.filePath("a.db")}, 1, "nosuchdsn"},
        {{"--dsn", "snorttool", "--date", "2004-5-12", dir.filePath("a.db")}, 1, "yyyy-mm-dd"},
        {{"--dsn", "snorttool", dir.filePath("a.db")}, 2, "使い方"},
    };
    for (const auto& c : cases) {
        const ToolRun failed = runTool(c.args);
        EXPECT_EQ(failed.exitCode, c.exitCode) << c.says;
        EXPECT_TRUE(failed.err.contains(c.says)) << failed.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a.db")));
}
