#include "shell/program_folder_lock.h"
#include "shell/ui/main_window.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

TEST(ProgramFolderLock, OneHolderPerFolderUntilReleased)
{
    QTemporaryDir dir, other;
    ProgramFolderLock first, second, elsewhere;
    QString error;
    ASSERT_TRUE(first.acquire(dir.path(), &error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(ProgramFolderLock::lockFilePath(dir.path())));

    EXPECT_FALSE(second.acquire(dir.path(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("すでにコンソールが動いています"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("プロセス番号 %1").arg(::getpid()))) << error.toStdString();
    EXPECT_TRUE(error.contains(dir.path())) << error.toStdString();
    EXPECT_TRUE(elsewhere.acquire(other.path(), &error)) << error.toStdString();

    first.release();
    EXPECT_FALSE(QFile::exists(ProgramFolderLock::lockFilePath(dir.path())));
    EXPECT_TRUE(second.acquire(dir.path(), &error)) << error.toStdString();
}

// The other console: this test binary started again, running only this test
// with ORVANTA_LOCK_HOLDER set. It takes the lock, says so and waits to be
// killed, leaving its lock file behind like a crashed console.
TEST(ProgramFolderLock, AnotherProcessHoldsItUntilItDiesThenItIsTakenOver)
{
    const QString holderDir = qEnvironmentVariable("ORVANTA_LOCK_HOLDER");
    if (!holderDir.isEmpty()) {
        static ProgramFolderLock lock; // never released: the process is killed
        QString error;
        const bool held = lock.acquire(holderDir, &error);
        printf("%s\n", held ? "lock:held" : "lock:failed");
        fflush(stdout);
        ::sleep(60);
        return;
    }

    QTemporaryDir dir;
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTA_LOCK_HOLDER"), dir.path());
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=ProgramFolderLock.AnotherProcessHoldsItUntilItDiesThenItIsTakenOver") });
    ASSERT_TRUE(holder.waitForStarted(10000));
    QByteArray said;
    // gtest writes to the same output: look for the holder's own line.
    while (!said.contains("lock:held\n") && !said.contains("lock:failed") && holder.waitForReadyRead(20000))
        said += holder.readAllStandardOutput();
    ASSERT_TRUE(said.contains("lock:held\n")) << said.toStdString();

    ProgramFolderLock mine;
    QString error;
    EXPECT_FALSE(mine.acquire(dir.path(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("プロセス番号 %1").arg(holder.processId()))) << error.toStdString();

    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(ProgramFolderLock::lockFilePath(dir.path()))); // left behind
    EXPECT_TRUE(mine.acquire(dir.path(), &error)) << error.toStdString();
}

TEST(ProgramFolderLock, ASecondConsoleInTheFolderEndsWithoutTouchingTheStore)
{
    testsupport::ProgramFolderCopy folder;
    ASSERT_TRUE(folder.ok());
    const QString store = folder.filePath(QStringLiteral("orvanta.db"));
    {
        Form1 first(folder.path());
        ASSERT_TRUE(first.startupOk()) << first.startupError().toStdString();
        ASSERT_TRUE(first.console().eventStore().exec(QStringLiteral("insert into log (sip, event) values (?, ?)"),
            { QStringLiteral("192.0.2.1"), QStringLiteral("kept") }));
        const QByteArray before = readAll(store);

        Form1 second(folder.path());
        EXPECT_FALSE(second.startupOk());
        EXPECT_TRUE(second.startupError().contains(QStringLiteral("すでにコンソールが動いています")))
            << second.startupError().toStdString();
        EXPECT_TRUE(second.startupError().contains(QString::number(::getpid())));
        EXPECT_EQ(readAll(store), before);
        qlonglong rows = -1;
        first.console().eventStore().query(QStringLiteral("select count(*) from log where event = 'kept'"), {},
            [&](const QVariantList& row) { rows = row.value(0).toLongLong(); });
        EXPECT_EQ(rows, 1);
    }
    // The first console has ended: the next start gets the folder.
    Form1 next(folder.path());
    EXPECT_TRUE(next.startupOk()) << next.startupError().toStdString();
}

} // namespace
