#include "shell/program_folder_lock.h"
#include "shell/ui/main_window.h"
#include "shell/ui/realtime_panel.h"
#include "shell/ui/status_window.h"
#include "shell_test_support.h"
#include "silent_servers.h"
#include "snort_test_server.h"
#include "test_support.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <cstdio>

// A SQL server that accepts the connection and never answers holds a read in
// the database driver: the operator can still cancel it, switch the link on,
// and quit at once.

namespace {

// A console started in a private program folder, its messages collected.
struct StartedConsole {
    StartedConsole()
    {
        if (!folder.ok())
            return;
        window = std::make_unique<Form1>(folder.path());
        window->setMessageSink([this](const QString&, const QString& text) { messages << text; });
    }
    bool ok() const { return window && window->startupOk(); }

    testsupport::ProgramFolderCopy folder;
    std::unique_ptr<Form1> window;
    QStringList messages;
};

// Points the console's SQL source at dsn and shows the day field.
void readFromDsn(Form1& window, const QString& dsn)
{
    window.console().settings().logSource = LogSource::Sql;
    window.console().settings().sql = testsupport::snortFields(dsn);
    window.setLogSourceRow(LogSource::Sql);
}

qlonglong rowCount(EventStore& store)
{
    qlonglong n = -1;
    store.query(QStringLiteral("select count(*) from log"), {},
        [&](const QVariantList& row) { n = row.value(0).toLongLong(); });
    return n;
}

// Registers dsn for a server on loopback that accepts the connection and
// never answers (silent, which must outlive the data source's use).
bool addSilentDsn(testsupport::SilentListener& silent, const char* dsn)
{
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    return odbc.ok() && silent.ok() && odbc.addSnortDsn(dsn, "mirex", QString::number(silent.port()));
}

} // namespace

TEST(SqlReadCancel, ThePleaseWaitWindowEndsAReadBlockedInTheDriver)
{
    REQUIRE_SNORT_SERVER();
    testsupport::SilentListener silent;
    ASSERT_TRUE(addSilentDsn(silent, "silentread"));
    StartedConsole started;
    ASSERT_TRUE(started.ok());
    const std::unique_ptr<Form1>& window = started.window;
    QStringList& messages = started.messages;
    readFromDsn(*window, QStringLiteral("silentread"));
    AlertConsole& console = window->console();

    ASSERT_TRUE(window->read_and_plot());
    ASSERT_NE(statusWindow(), nullptr);
    QPushButton* cancel = statusWindow()->cancelButton();
    EXPECT_TRUE(statusWindow()->isVisible());
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_EQ(cancel->text(), QStringLiteral("中止"));

    // Another read meanwhile is told, not dropped without a word.
    EXPECT_FALSE(window->read_and_plot());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("前の読み取りがまだ終わっていない")))
        << messages[0].toStdString();
    messages.clear();

    // The link switches on during the read and holds what arrives.
    console.setLinkPort(0);
    window->realtime_sencer();
    ASSERT_TRUE(console.linkOn());
    QUdpSocket sender;
    sender.writeDatagram("12/05-14:24:00.1,SCAN probe,TCP,8.8.8.8,192.168.1.2:80", QHostAddress::LocalHost,
        console.linkPort());
    ASSERT_TRUE(testsupport::spinUntil([&] { return console.linkCounts().held == 1; }));

    // Still connecting after a second: the worker waits in the driver.
    testsupport::spinUntil([] { return false; }, 1000);
    ASSERT_TRUE(console.isReading());
    cancel->click();
    EXPECT_FALSE(cancel->isEnabled());
    // The blocked connect's timeout is 15 s: a read that ends within 5 s
    // ended on the cancel, not with the worker.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !console.isReading(); }, 5000));
    EXPECT_FALSE(statusWindow()->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("中止しました"))) << messages[0].toStdString();

    // What the link held goes into the table; a new read may start at once.
    // (The row is committed on the storing thread a moment before the window hears of it.)
    ASSERT_TRUE(testsupport::spinUntil(
        [&] { return rowCount(console.eventStore()) == 1 && console.linkCounts().held == 0; }));
    EXPECT_TRUE(console.workerRunning()); // the connect still waits for its timeout
    window->console().settings().logSource = LogSource::Text;
    window->console().settings().logLocation = testsupport::programDir() + QStringLiteral("/alert.ids");
    bool ok = false;
    QObject::connect(window.get(), &Form1::readFinished, [&](bool finished) { ok = finished; });
    ASSERT_TRUE(window->read_and_plot());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !console.isReading(); }));
    EXPECT_TRUE(ok) << messages.join('\n').toStdString();

    // The worker left behind ends within the driver's connect timeout.
    EXPECT_TRUE(testsupport::spinUntil([&] { return !console.workerRunning(); }, 30000));
}

// Run by the test below in a process of its own (skipped otherwise): a
// console in the given folder reads from the given data source, and its
// window is closed while the read waits in the driver; the end is main()'s.
TEST(SqlReadExitChild, QuitsDuringABlockedRead)
{
    const QString dsn = qEnvironmentVariable("ORVANTA_EXIT_CHILD_DSN");
    if (dsn.isEmpty())
        GTEST_SKIP() << "run by SqlReadExit in a child process";
    Form1 window(QDir::currentPath());
    ASSERT_TRUE(window.startupOk()) << window.startupError().toStdString();
    window.setMessageSink(
        [](const QString&, const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
    readFromDsn(window, dsn);
    window.show();
    ASSERT_TRUE(window.read_and_plot());
    QTimer::singleShot(500, &window, [&] {
        std::printf("closing\n");
        std::fflush(stdout);
        window.close();
    });
    const int code = finishProgram(window.console(), QApplication::exec());
    ADD_FAILURE() << "still running after the window closed, code " << code;
}

TEST(SqlReadExit, QuittingDuringABlockedReadEndsAtOnceAndFreesTheFolder)
{
    REQUIRE_SNORT_SERVER();
    testsupport::SilentListener silent;
    ASSERT_TRUE(addSilentDsn(silent, "silentexit"));
    testsupport::ProgramFolderCopy folder;
    ASSERT_TRUE(folder.ok());

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // with the ODBC sandbox
    env.insert(QStringLiteral("ORVANTA_EXIT_CHILD_DSN"), QStringLiteral("silentexit"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(folder.path());
    child.start(
        QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=SqlReadExitChild.*") });
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output; // Google Test's own lines, then the child's
    ASSERT_TRUE(testsupport::spinUntil([&] {
        output += child.readAllStandardOutput();
        return output.contains("closing\n") || child.state() == QProcess::NotRunning;
    })) << child.readAllStandardError().toStdString();
    ASSERT_TRUE(output.contains("closing\n"))
        << output.toStdString() << child.readAllStandardError().toStdString();
    // The blocked connect would hold a process that waits for it 15 s.
    // (waitForFinished is false for a process that has already ended.)
    const bool ended = child.state() == QProcess::NotRunning || child.waitForFinished(5000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the process waited for the blocked worker\n"
                       << child.readAllStandardOutput().toStdString()
                       << child.readAllStandardError().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString()
                                   << child.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(ProgramFolderLock::lockFilePath(folder.path())));

    // The next console starts in the folder.
    Form1 next(folder.path());
    EXPECT_TRUE(next.startupOk()) << next.startupError().toStdString();
}

TEST(ReadCancel, ThePleaseWaitButtonStopsALogReadAndKeepsTheTable)
{
    StartedConsole started;
    ASSERT_TRUE(started.ok());
    Form1& window = *started.window;
    const QStringList& messages = started.messages;
    int finished = 0;
    QObject::connect(&window, &Form1::readFinished, [&] { ++finished; });
    AlertConsole& console = window.console();
    console.settings().logLocation = testsupport::programDir() + QStringLiteral("/alert.ids");
    ASSERT_TRUE(window.read_and_plot());
    ASSERT_TRUE(testsupport::spinUntil([&] { return finished == 1; }));
    const qlonglong before = rowCount(console.eventStore());
    ASSERT_GT(before, 0);

    // The sample log a hundred times over: a read of some seconds.
    QFile sample(console.settings().logLocation);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    console.settings().logLocation
        = testsupport::writeFile(started.folder.filePath(QStringLiteral("logs/big.ids")), sample.readAll().repeated(100));
    ASSERT_TRUE(window.read_and_plot());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !statusWindow()->progress().isEmpty(); })); // importing
    shelltest::saveScreenshot(statusWindow(), QStringLiteral("please_wait_cancel"));
    statusWindow()->cancelButton()->click();
    ASSERT_TRUE(testsupport::spinUntil([&] { return finished == 2; }, 5000));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("読み取りを中止しました"))) << messages[0].toStdString();
    EXPECT_EQ(rowCount(console.eventStore()), before);
    EXPECT_FALSE(statusWindow()->isVisible());
}
