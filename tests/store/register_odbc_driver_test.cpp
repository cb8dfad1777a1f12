// scripts/register-odbc-driver run against a private ODBC configuration
// folder (ODBCSYSINI), never the system's.

#include "test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct ScriptRun {
    int exitCode = -1;
    QString err;
    QByteArray odbcinstIni; // the folder's odbcinst.ini afterwards
};

ScriptRun registerDriver(const QByteArray& odbcinstBefore)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("odbcinst.ini"));
    if (!odbcinstBefore.isNull())
        testsupport::writeFile(ini, odbcinstBefore);
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ODBCSYSINI"), dir.path());
    script.setProcessEnvironment(env);
    script.start(QStringLiteral("bash"),
        { testsupport::sourceDir() + QStringLiteral("/scripts/register-odbc-driver"),
            testsupport::programDir() + QStringLiteral("/liborvanta_odbc_setup.so") });
    ScriptRun run;
    if (!script.waitForFinished(60000))
        return run;
    run.exitCode = script.exitCode();
    run.err = QString::fromUtf8(script.readAllStandardError());
    QFile after(ini);
    if (after.open(QIODevice::ReadOnly))
        run.odbcinstIni = after.readAll();
    return run;
}

} // namespace

TEST(RegisterOdbcDriverScript, ReplacesItsOwnEntryAndLeavesAnotherDriversAlone)
{
    const QByteArray setupLine
        = "Setup=" + QFile::encodeName(testsupport::programDir()) + "/liborvanta_odbc_setup.so";
    // None yet, and one of ours from an older build: both end as ours.
    for (const QByteArray& before : { QByteArray(),
             QByteArray(
                 "[MySQL ODBC 3.51 "
                 "Driver]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\nSetup=/old/setup.so\n") }) {
        const ScriptRun run = registerDriver(before);
        if (run.exitCode == 1 && run.err.contains(QStringLiteral("not installed")))
            GTEST_SKIP() << "the MariaDB ODBC driver is not installed";
        EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
        EXPECT_TRUE(run.odbcinstIni.contains("[MySQL ODBC 3.51 Driver]")) << run.odbcinstIni.constData();
        EXPECT_TRUE(run.odbcinstIni.contains("libmaodbc.so")) << run.odbcinstIni.constData();
        EXPECT_TRUE(run.odbcinstIni.contains(setupLine)) << run.odbcinstIni.constData();
        EXPECT_FALSE(run.odbcinstIni.contains("/old/setup.so")) << run.odbcinstIni.constData();
    }

    // The name taken by another driver: the entry stays byte for byte, and
    // the script says why it did nothing.
    const QByteArray other(
        "[MySQL ODBC 3.51 Driver]\nDescription=MySQL Connector/ODBC\nDriver=/opt/mysql/libmyodbc3.so\n");
    const ScriptRun run = registerDriver(other);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    EXPECT_EQ(run.odbcinstIni, other);
    EXPECT_TRUE(run.err.contains(QStringLiteral("/opt/mysql/libmyodbc3.so"))) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains(QStringLiteral("left alone"))) << qPrintable(run.err);
}
