#include "view/report_csv.h"
#include "view_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder permissions these tests rely on bind every user but root. Run as
// root, the tool runs as the user nobody, for whom they hold.
constexpr uid_t kNobody = 65534;

struct ToolRun {
    int exitCode = -1;
    QString standardError;
};

ToolRun runReportTool(const QString& store, const QString& csv)
{
    QString program = QDir(testsupport::programDir()).filePath(QStringLiteral("orvanta-report"));
    QStringList arguments { store, QStringLiteral("--csv"), csv };
    if (::geteuid() == 0) {
        arguments = QStringList { QStringLiteral("--reuid=%1").arg(kNobody),
            QStringLiteral("--regid=%1").arg(kNobody), QStringLiteral("--clear-groups"), program }
            + arguments;
        program = QStringLiteral("setpriv");
    }
    QProcess tool;
    tool.start(program, arguments);
    ToolRun run;
    if (!tool.waitForFinished(30000))
        return run;
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.standardError = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

// A store of alerts whose folder anyone may read; closed, so no side files
// stay beside it. Folders made read-only are made writable again at the end.
struct ReadableStore : viewtest::StoreFixture {
    QStringList lockedFolders;

    explicit ReadableStore(int alerts)
    {
        EXPECT_TRUE(store.begin());
        for (int i = 0; i < alerts; ++i)
            insert(QStringLiteral("192.0.2.1"), QStringLiteral("web"), QStringLiteral("12/05-10:00:00"), {},
                {}, {}, {});
        EXPECT_TRUE(store.commit());
        csv = report_csv::reportCsvBytes(store, filled()).value_or(QByteArray());
        store.close();
        allow(dir.path(), 0755);
        allow(path(), 0644);
    }
    ~ReadableStore()
    {
        for (const QString& folder : lockedFolders)
            allow(folder, 0755);
    }
    static ReportTable filled()
    {
        ReportTable table;
        table.fill();
        return table;
    }
    static void allow(const QString& path, mode_t mode)
    {
        ::chmod(QFile::encodeName(path).constData(), mode);
    }
    void lock(const QString& folder)
    {
        allow(folder, 0555);
        lockedFolders << folder;
    }
    QString path() const { return dir.filePath(QStringLiteral("orvanta.db")); }

    QByteArray csv; // what the report CSV of the store holds
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test writes into out, a folder anyone may write to.
class ReportTool : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() == 0 && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            GTEST_SKIP() << "running as root, and setpriv is not there to run the tool as another user";
        ReadableStore::allow(out.path(), 0777);
    }

    QTemporaryDir out;
};

} // namespace

TEST_F(ReportTool, ReadsAStoreInAFolderItMayNotWriteTo)
{
    ReadableStore db(1001);
    ReadableStore::allow(db.path(), 0444);
    db.lock(db.dir.path());

    const ToolRun run = runReportTool(db.path(), out.filePath(QStringLiteral("r.csv")));
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(readAll(out.filePath(QStringLiteral("r.csv"))), db.csv);
    EXPECT_EQ(QDir(db.dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("orvanta.db") });
    // The hours of 1,001 alerts cover the first 1,000: said on standard error too.
    EXPECT_TRUE(run.standardError.contains(QStringLiteral("先頭の 1,000 件")))
        << run.standardError.toStdString();
}

TEST_F(ReportTool, OverwritesInPlaceWhereItMayNotCreateAFile)
{
    ReadableStore db(3);
    const QString csv
        = testsupport::writeFile(out.filePath(QStringLiteral("daily/r.csv")), "last week's report");
    ReadableStore::allow(csv, 0666);
    db.lock(out.filePath(QStringLiteral("daily")));

    ToolRun run = runReportTool(db.path(), csv);
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(readAll(csv), db.csv);
    EXPECT_TRUE(run.standardError.isEmpty()) << run.standardError.toStdString();

    // A file it may neither create nor replace is told.
    run = runReportTool(db.path(), out.filePath(QStringLiteral("daily/new.csv")));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.contains(QStringLiteral("new.csv"))) << run.standardError.toStdString();
}

TEST_F(ReportTool, RefusesToWriteOverAFifo)
{
    ReadableStore db(3);
    const QString fifo = out.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);

    const ToolRun run = runReportTool(db.path(), fifo);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.contains(QStringLiteral("通常のファイルではない")))
        << run.standardError.toStdString();
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}
