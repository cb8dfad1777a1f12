#pragma once

// The private MariaDB server holding Snort's output tables for the tests that
// read them. ctest starts it (scripts/test-mariadb, fixture "snort_db") for
// every test whose name holds "Snort" or "Sql" and passes its folder in
// ORVANTA_TEST_MARIADB; a test binary run by hand without it skips them.
//
// Each test process gets its own ODBC configuration folder (odbcSandbox(), a
// copy of the server's driver registrations), so tests running side by side
// never write the same odbc.ini and nothing of the user's is touched. One per
// process: the driver manager keeps what it read of its configuration, so the
// folder must not change under it.

#include "store/odbc_data_source.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstdlib>

namespace testsupport {

inline QString mariadbDir() { return qEnvironmentVariable("ORVANTA_TEST_MARIADB"); }

inline QString mariadbPort()
{
    QFile f(mariadbDir() + QStringLiteral("/port"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}

// The SQL settings fields for the test server (database snort, or
// snort_full with the full layout and two sensors; user snort).
inline std::array<QString, 7> snortFields(const QString& dsn, const QString& password = QStringLiteral("mirex"),
    const QString& port = mariadbPort(), const QString& database = QStringLiteral("snort"))
{
    return {dsn, QStringLiteral("snort ログ"), QStringLiteral("127.0.0.1"), database,
        QStringLiteral("snort"), password, port};
}

class OdbcSandbox {
public:
    OdbcSandbox()
    {
        const QString shared = mariadbDir() + QStringLiteral("/odbc/odbcinst.ini");
        m_ok = m_dir.isValid() && QFile::copy(shared, m_dir.filePath(QStringLiteral("odbcinst.ini")));
        QFile ini(m_dir.filePath(QStringLiteral("odbc.ini")));
        m_ok = m_ok && ini.open(QIODevice::WriteOnly);
        ::setenv("ODBCSYSINI", QFile::encodeName(m_dir.path()).constData(), 1);
        ::setenv("ODBCINI", QFile::encodeName(m_dir.filePath(QStringLiteral("odbc.ini"))).constData(), 1);
    }
    bool ok() const { return m_ok; }
    QString odbcIni() const { return m_dir.filePath(QStringLiteral("odbc.ini")); }

    // Registers a data source for the test server through the installer.
    bool addSnortDsn(const QString& dsn, const QString& password = QStringLiteral("mirex"),
        const QString& port = mariadbPort(), const QString& database = QStringLiteral("snort")) const
    {
        const DsnRegistration r
            = registerDataSource(snortDriverName(), dsnAttributeList(snortFields(dsn, password, port, database)));
        if (!r.ok)
            qWarning("registering %s failed: %s", qPrintable(dsn), qPrintable(r.error));
        return r.ok;
    }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

inline OdbcSandbox& odbcSandbox()
{
    static OdbcSandbox sandbox;
    return sandbox;
}

} // namespace testsupport

// Skips the test when no test server was started for this run (binary run by
// hand); fails it when one should be there but is not.
#define REQUIRE_SNORT_SERVER()                                                                          \
    do {                                                                                                \
        if (testsupport::mariadbDir().isEmpty())                                                        \
            GTEST_SKIP() << "no test MariaDB server: run through ctest (scripts/test-mariadb)";          \
        ASSERT_FALSE(testsupport::mariadbPort().isEmpty())                                              \
            << "the test MariaDB server in " << qPrintable(testsupport::mariadbDir()) << " is not up";  \
    } while (0)
