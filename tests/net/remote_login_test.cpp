#include "net/remote_login.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// A stand-in terminal first on PATH: it writes each argument it gets, in
// brackets, one a line, to the file named by ORVANTA_TEST_RECORD.
class RemoteLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = qgetenv("PATH");
        m_record = m_dir.filePath(QStringLiteral("args.txt"));
        qputenv("ORVANTA_TEST_RECORD", m_record.toLocal8Bit());
    }
    void TearDown() override { qputenv("PATH", m_path); }

    void installTerminal(const QString& name, const QByteArray& pathAfter)
    {
        const QString script = testsupport::writeFile(m_dir.filePath(QStringLiteral("bin/") + name),
            "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$ORVANTA_TEST_RECORD.tmp\"\n"
            "mv \"$ORVANTA_TEST_RECORD.tmp\" \"$ORVANTA_TEST_RECORD\"\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", m_dir.filePath(QStringLiteral("bin")).toLocal8Bit() + pathAfter);
    }

    QStringList recordedArguments()
    {
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(m_record) && !deadline.hasExpired())
            QThread::msleep(20);
        QFile f(m_record);
        if (!f.open(QIODevice::ReadOnly))
            return { QStringLiteral("<nothing recorded>") };
        QStringList args = QString::fromLocal8Bit(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        f.close();
        f.remove();
        return args;
    }

    QTemporaryDir m_dir;
    QString m_record;
    QByteArray m_path;
};

TEST_F(RemoteLogin, StartsSshInATerminalWithTheAddressAfterTheOptions)
{
    installTerminal(QStringLiteral("x-terminal-emulator"), ":" + m_path);
    const QString ssh = QStandardPaths::findExecutable(QStringLiteral("ssh"));
    ASSERT_FALSE(ssh.isEmpty());
    const QString sshArg = u'[' + ssh + u']';

    struct Case {
        const char* name;
        ServerSlot slot;
        QStringList expected;
    };
    const Case cases[] = {
        { "ordinary slot", { "web", "192.168.0.20", "/keys/a key" },
            { "[-e]", sshArg, "[-i]", "[/keys/a key]", "[--]", "[192.168.0.20]" } },
        { "address like an option", { "x", "-oProxyCommand=touch /tmp/owned", "" },
            { "[-e]", sshArg, "[--]", "[-oProxyCommand=touch /tmp/owned]" } },
        { "blanks and quotes stay one argument", { "x", "host; rm -rf ~", "/k/'q'" },
            { "[-e]", sshArg, "[-i]", "[/k/'q']", "[--]", "[host; rm -rf ~]" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        ASSERT_TRUE(open_server_login(c.slot, &error)) << error.toStdString();
        EXPECT_EQ(recordedArguments(), c.expected);
    }
}

TEST_F(RemoteLogin, FallsBackToXtermWhenThereIsNoDefaultTerminal)
{
    // ssh alone in a folder of its own, so the system's default terminal is
    // not on PATH.
    const QString sshOnly = m_dir.filePath(QStringLiteral("ssh-only"));
    QDir().mkpath(sshOnly);
    ASSERT_TRUE(
        QFile::link(QStandardPaths::findExecutable(QStringLiteral("ssh")), sshOnly + QStringLiteral("/ssh")));
    installTerminal(QStringLiteral("xterm"), ":" + sshOnly.toLocal8Bit());
    const LoginCommand c = serverLoginCommand({ "a", "10.0.0.1", "" });
    EXPECT_EQ(c.program.toStdString(), m_dir.filePath(QStringLiteral("bin/xterm")).toStdString());
    EXPECT_EQ(c.arguments.value(1).toStdString(), (sshOnly + QStringLiteral("/ssh")).toStdString());
    EXPECT_TRUE(c.error.isEmpty());
}

TEST_F(RemoteLogin, ASlotWithoutAddressIsReportedAndStartsNothing)
{
    installTerminal(QStringLiteral("x-terminal-emulator"), ":" + m_path);
    for (const ServerSlot& slot : { ServerSlot {}, ServerSlot { "web", " ", "/keys/a" } }) {
        QString error;
        EXPECT_FALSE(open_server_login(slot, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("IPアドレスが設定されていません"))) << error.toStdString();
    }
    QThread::msleep(200); // a terminal started anyway would have written by now
    EXPECT_FALSE(QFile::exists(m_record));
}

TEST_F(RemoteLogin, MissingTerminalOrSshIsReported)
{
    qputenv("PATH", m_dir.filePath(QStringLiteral("empty")).toLocal8Bit());
    QString error;
    EXPECT_FALSE(open_server_login({ "a", "10.0.0.1", "" }, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("端末プログラム"))) << error.toStdString();

    installTerminal(QStringLiteral("xterm"), QByteArray());
    error.clear();
    EXPECT_FALSE(open_server_login({ "a", "10.0.0.1", "" }, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("ssh"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(m_record));
}

} // namespace
