#include "../store/store_fixture.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

namespace {

struct ToolRun {
    int exitCode;
    QString out, err;
};

ToolRun runTool(const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(testsupport::programDir()); // the geo data lies there
    p.start(testsupport::programDir() + "/orvanta-import", args);
    p.waitForFinished(60000);
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()) };
}

} // namespace

TEST(OrvantaImportTool, CreatesTheStoreImportsAndReports)
{
    QTemporaryDir dir;
    const QString store = dir.filePath("new.db");
    const QString log = testsupport::testdataDir() + "/alert-logs/icmp-unreach-dump_udp_ipv6.alert.ids";
    const ToolRun run = runTool({ log, store });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("alerts stored: 192")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("address lines skipped (empty source): 84")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("time: ")) << run.out.toStdString();
    // The read's summary, one line: 276 address lines, 84 of them nested dump lines.
    EXPECT_TRUE(run.out.contains(QStringLiteral("警告 276 件を検出、192 件を保存（うち IPv6 2 件）")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("読み飛ばし 84 件（時刻のない行 84 件）"))) << run.out.toStdString();
    EXPECT_EQ(storefixture::rows(store).size(), 192u);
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
        { { "only-one" }, 2, "usage" },
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.says;
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("s.db"))); // not left behind by the failed run
}
