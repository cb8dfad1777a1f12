#include "ingest/sql_import.h"

#include "geo/geoipcity.h"
#include "store/event_writer.h"

#include "store/odbc_data_source.h"
#include "store/snort_database.h"
#include "../store/store_fixture.h"
#include "silent_servers.h"
#include "snort_test_server.h"

#include <gtest/gtest.h>

#include <odbcinst.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <thread>

using storefixture::newStore;
using storefixture::rows;

namespace {

SqlImportRequest requestFor(const QString& dsn, const QString& date, const QString& store)
{
    const QString program = testsupport::programDir();
    return {dsn, date, QStringLiteral("mirex"), program, store, program, true};
}

// A new store in dir holding one row of an earlier read; its path.
QString storeWithPreviousTable(const QTemporaryDir& dir)
{
    const QString path = newStore(dir);
    EventStore s;
    EXPECT_TRUE(s.open(path) && s.exec("insert into log (sip, event) values('203.0.113.1', 'old')"));
    return path;
}

// A data source written into odbc.ini as an administrator would, outside
// the console (with odbcinst or an editor): any driver, any password line.
void writeDsnByHand(const char* dsn, const char* driver, const QString& port, const char* password = nullptr)
{
    ASSERT_TRUE(SQLWriteDSNToIni(dsn, driver));
    const QByteArray portText = port.toLatin1();
    const std::pair<const char*, const char*> lines[] = { { "Server", "127.0.0.1" }, { "Database", "snort" },
        { "User", "snort" }, { "Port", portText.constData() }, { "Password", password } };
    for (const auto& [key, value] : lines) {
        if (value) {
            ASSERT_TRUE(SQLWritePrivateProfileString(dsn, key, value, "odbc.ini"));
        }
    }
}

std::vector<QStringList> storedRows(const QString& store)
{
    std::vector<QStringList> out;
    for (const QVariantList& r : rows(store, "select sip, sport, dip, dport, event, wtime from log order by wtime, rowid"))
        out.push_back({r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(),
            r[5].toString()});
    return out;
}

} // namespace

TEST(ConvertIp, DottedFormWithoutLeadingZeroBytesAndEmptyOutsideTheRange)
{
    const struct {
        double num;
        const char* text;
    } cases[] = {
        {3232235777.0, "192.168.1.1"}, {16777216.0, "1.0.0.0"}, {65536.0, "1.0.0"}, {256.0, "1.0"},
        {255.0, "255"}, {0.0, "0"}, {4294967295.0, "255.255.255.255"}, {16777215.0, "255.255.255"},
        {167772165.0, "10.0.0.5"},
        // Not an address: nothing, so the writer skips the row.
        {-1.0, ""}, {4294967296.0, ""}, {1.5, ""}, {-0.5, ""},
        {std::numeric_limits<double>::quiet_NaN(), ""}, {std::numeric_limits<double>::infinity(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert_IP(c.num).toStdString(), c.text) << c.num;
}

TEST(SqlDate, OnlyRealDaysWrittenYyyyMmDdPass)
{
    for (const char* good : {"2004-05-12", "2000-02-29", "1999-12-31"})
        EXPECT_TRUE(isSqlDate(QString::fromLatin1(good))) << good;
    for (const char* bad : {"", "2004-5-12", "2004-05-12 ", "2004-13-01", "2001-02-29", "2004-05-12%",
             "2004-05-12' or '1'='1", "20040512", "yyyy-mm-dd", "２００４-05-12"})
        EXPECT_FALSE(isSqlDate(QString::fromUtf8(bad))) << bad;
}

TEST(DsnAttributeList, DefaultsGiveTheListToTheByte)
{
    const std::array<QString, 7> defaults {QStringLiteral("snort"), QStringLiteral("snort ログ"),
        QStringLiteral("127.0.0.1"), QStringLiteral("snort"), QStringLiteral("snort"), QStringLiteral("mirex"),
        QStringLiteral("3306")};
    const QByteArray expected = QByteArray("DSN=snort") + '\0' + QByteArray("Description=snort ログ") + '\0'
        + "Server=127.0.0.1" + '\0' + "Database=snort" + '\0' + "user=snort" + '\0' + "password=mirex" + '\0'
        + "port=3306" + '\0' + '\0';
    EXPECT_EQ(dsnAttributeList(defaults), expected);
    // Empty fields stay empty values; nothing is trimmed.
    const QByteArray blanks = dsnAttributeList({" a ", "", "", "", "", "", ""});
    EXPECT_TRUE(blanks.startsWith(QByteArray("DSN= a ") + '\0' + "Description=" + '\0'));
    EXPECT_TRUE(blanks.endsWith(QByteArray("port=") + '\0' + '\0'));
}

TEST(StoreSnortRows, CutsTimesAndAddressesAsTheRowsComeAndSkipsUnusableSources)
{
    QTemporaryDir dir;
    const QString path = newStore(dir);
    EventStore store;
    geoipcity geo;
    QString error;
    ASSERT_TRUE(store.open(path, &error)) << qPrintable(error);
    ASSERT_TRUE(geo.geoip_open(geoDataFile(testsupport::programDir()), QVariant(), testsupport::programDir(), &error))
        << qPrintable(error);
    EventWriter writer(store, geo);

    // sig_name, timestamp, ip_src, ip_dst, tcp_sport, tcp_dport as the server
    // sends them (a NULL already turned into "-").
    const std::vector<QStringList> in {
        {"first", "2004-05-12 07:08:09", "3232235777", "167772165", "1", "2"},
        {"no time", "-", "65536", "255", "3", "4"}, // keeps the previous time, counts nothing
        {"past end", "2004-05-12 24:01:00", "16777216", "0", "5", "6"}, // 24:01 has no slot
        {"bad source", "2004-05-12 10:00:00", "4294967296", "1", "7", "8"}, // no address: skipped
        {"-", "2004-05-12 10:00:01", "-", "-", "-", "-"}, // NULLs: "-" reads as 0
    };
    SnortTable table = newSnortDayTable();
    for (size_t r = 0; r < in.size(); ++r)
        for (int c = 0; c < 6; ++c)
            table.set(c, int(r) + 1, in[r][c]);
    LogImportResult result;
    ASSERT_TRUE(storeSnortRows(table, int(in.size()), writer, result, &error)) << qPrintable(error);

    const std::vector<QStringList> expected {
        {"192.168.1.1", "1", "10.0.0.5", "2", "first", "07:08:09"},
        {"1.0.0", "3", "255", "4", "no time", "07:08:09"},
        {"0", "0", "0", "0", "-", "10:00:01"},
        {"1.0.0.0", "5", "0", "6", "past end", "24:01:00"},
    };
    EXPECT_EQ(storedRows(path), expected);
    EXPECT_EQ(writer.skippedEmptySource(), 1);
    // Only stored rows count: the bad source's 10:00 is not in the chart.
    EXPECT_EQ(result.histogram.at(7 * 60 + 8), 1);
    EXPECT_EQ(result.histogram.at(10 * 60), 1);
    EXPECT_EQ(result.histogram.total(), 2);
    EXPECT_EQ(result.minutesOutOfRange, 1);
    // The summary counts every row, as a log read's does.
    EXPECT_EQ(result.counts.found, 5);
    EXPECT_EQ(result.counts.stored, 4);
    EXPECT_EQ(result.counts.skippedNotAddress, 1);
    EXPECT_EQ(result.counts.skipped(), 1);
    EXPECT_EQ(result.counts.notInChart, 2) << "no time stamp, and 24:01";
}

TEST(SnortDsnRegistration, WritesTheDataSourceThroughTheSetupLibraryAndOpensIt)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok());
    const DsnRegistration r = registerDataSource(snortDriverName(), dsnAttributeList(testsupport::snortFields("snort")));
    ASSERT_TRUE(r.ok) << qPrintable(r.error);

    QFile ini(odbc.odbcIni());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    for (const char* line : {"[snort]", "Driver", "MySQL ODBC 3.51 Driver", "Description", "snort ログ", "Server",
             "127.0.0.1", "Database", "user", "port"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << qPrintable(text);
    // odbc.ini is plain text: the password is not written there.
    EXPECT_FALSE(text.contains(QStringLiteral("password"), Qt::CaseInsensitive)) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("mirex"))) << qPrintable(text);

    SnortDatabase db;
    QString error;
    // Without it the server refuses; with it from the settings the data source opens.
    EXPECT_FALSE(db.open_snort_db("snort", &error));
    db.setPassword(QStringLiteral("mirex"));
    ASSERT_TRUE(db.open_snort_db("snort", &error)) << qPrintable(error);
    // Opening an open connection again is no failure: the save opens it, the
    // next import opens it once more.
    EXPECT_TRUE(db.open_snort_db("snort", &error)) << qPrintable(error);
    EXPECT_TRUE(db.isOpen());
    db.close_snort_db();
    EXPECT_FALSE(db.isOpen());

    // A driver the manager does not know: refused, with the installer's reason.
    const DsnRegistration unknown = registerDataSource("No Such Driver", dsnAttributeList(testsupport::snortFields("x")));
    EXPECT_FALSE(unknown.ok);
    EXPECT_FALSE(unknown.error.isEmpty());
}

TEST(SnortQueryToTable, NullsAndEmptyTextsBecomeDashAndNoRecordsLeaveTheTableAlone)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok() && odbc.addSnortDsn("snort"));
    SnortDatabase db;
    QString error;
    db.setPassword(QStringLiteral("mirex"));
    ASSERT_TRUE(db.open_snort_db("snort", &error)) << qPrintable(error);

    SnortTable table(7, 10);
    table.set(0, 1, QStringLiteral("untouched"));
    int n = -1;
    ASSERT_TRUE(db.query_to_table("select sig_name from signature where sig_id = ?", {999}, table, 1, n, &error));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(table.at(0, 1).toString(), "untouched");

    ASSERT_TRUE(db.query_to_table("select sig_name, '', 42, cast(null as char) from signature where sig_id in (1, 2) "
                                  "order by sig_id",
        {}, table, 4, n, &error))
        << qPrintable(error);
    ASSERT_EQ(n, 2);
    EXPECT_FALSE(table.at(0, 0).isValid()) << "row 0 is never written";
    EXPECT_EQ(table.at(0, 1).toString(), "WEB-IIS cmd.exe access");
    EXPECT_EQ(table.at(1, 1).toString(), "-");
    EXPECT_EQ(table.at(2, 1).toInt(), 42);
    EXPECT_EQ(table.at(3, 1).toString(), "-");
    EXPECT_EQ(table.at(0, 2).toString(), "-") << "a NULL signature name";

    // A bound text with a quote is matched as the text it is.
    ASSERT_TRUE(db.query_to_table("select sig_id from signature where sig_name = ?", {QStringLiteral("it's a quote")},
        table, 1, n, &error))
        << qPrintable(error);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(table.at(0, 1).toInt(), 3);

    // Texts arrive as UTF-8, whatever the server's default character set.
    ASSERT_TRUE(db.query_to_table("select sig_name from signature where sig_id = ?", {7}, table, 1, n, &error));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(table.at(0, 1).toString(), QStringLiteral("ポートスキャン検知"));
    // A latin1 table that holds a Japanese sensor's CP932 bytes reads as the
    // log does: UTF-8 where the bytes are UTF-8, else CP932.
    ASSERT_TRUE(
        db.query_to_table("select sig_name from legacy_signature order by sig_id", {}, table, 1, n, &error))
        << qPrintable(error);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(table.at(0, 1).toString(), QStringLiteral("ポートスキャン検知"));
    EXPECT_EQ(table.at(0, 2).toString(), QStringLiteral("WEB-IIS cmd.exe access"));
    EXPECT_EQ(table.at(0, 3).toString(), QStringLiteral("ポート"));

    // More records than rows: the table is filled, never overrun.
    SnortTable small(1, 3);
    ASSERT_TRUE(db.query_to_table("select sig_id from signature", {}, small, 1, n, &error));
    EXPECT_EQ(n, 2);

    EXPECT_FALSE(db.query_to_table("select nothing from nowhere", {}, table, 1, n, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SnortSqlImport, StoresTheDaysTcpAlertsExactlyAndCountsTheirMinutes)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok() && odbc.addSnortDsn("snort"));
    QTemporaryDir dir;
    const QString store = storeWithPreviousTable(dir);

    const LogImportResult r = importSnortDay(requestFor("snort", "2004-05-12", store));
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    // UDP and ICMP events have no TCP header row; the neighbouring days do
    // not start with the date.
    const std::vector<QStringList> expected {
        {"0", "0", "255.255.255.255", "65535", "WEB-IIS cmd.exe access", "00:00:00"},
        {"192.168.1.1", "3345", "10.0.0.5", "80", "WEB-IIS cmd.exe access", "00:05:00"},
        {"1.0.0", "1025", "10.0.0.5", "22", "-", "12:34:56"},
        {"61.0.0.1", "4000", "255", "443", "it's a quote", "23:59:59"},
    };
    EXPECT_EQ(storedRows(store), expected);
    EXPECT_EQ(r.alertsStored, 4);
    EXPECT_EQ(r.histogram.total(), 4);
    EXPECT_EQ(r.histogram.at(0), 1);
    EXPECT_EQ(r.histogram.at(5), 1);
    EXPECT_EQ(r.histogram.at(12 * 60 + 34), 1);
    EXPECT_EQ(r.histogram.at(1439), 1);
    // The read's summary says what was found and stored.
    EXPECT_EQ(r.counts.found, 4);
    EXPECT_EQ(r.counts.stored, 4);
    EXPECT_EQ(r.counts.skipped(), 0);
    EXPECT_EQ(r.counts.notInChart, 0);
    EXPECT_EQ(r.counts.unlocatedAlerts,
        rows(store, "select count(*) from log where ifnull(latitude, '') = ''").at(0).at(0).toLongLong());
    EXPECT_TRUE(readSummaryText(r.counts).startsWith(QStringLiteral("アドレス行 4 件を検出、4 件を保存")))
        << qPrintable(readSummaryText(r.counts));
}

TEST(SnortSqlImport, ABusyDayStopsAtTheFirst9999Alerts)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok() && odbc.addSnortDsn("snort"));
    QTemporaryDir dir;
    const QString store = newStore(dir);
    const LogImportResult r = importSnortDay(requestFor("snort", "2004-06-01", store));
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.alertsStored, 9999);
    EXPECT_EQ(rows(store, "select count(*) from log").at(0).at(0).toInt(), 9999);
    EXPECT_EQ(r.histogram.total(), 9999);
    // Written in bulk, the report indexes built again at the end.
    EXPECT_EQ(rows(store, "select count(*) from sqlite_master where type='index'").at(0).at(0).toInt(), 4);
    // A day without events empties the table.
    const LogImportResult none = importSnortDay(requestFor("snort", "2004-05-14", store));
    ASSERT_TRUE(none.ok) << qPrintable(none.error);
    EXPECT_EQ(rows(store, "select count(*) from log").at(0).at(0).toInt(), 0);
}

TEST(SnortSqlImport, FailuresNameTheDataSourceHideThePasswordAndKeepThePreviousTable)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok());
    ASSERT_TRUE(odbc.addSnortDsn("snort"));
    ASSERT_TRUE(odbc.addSnortDsn("wrongpass", "Secret-42"));
    // A port nobody listens on: refused at once.
    ASSERT_TRUE(odbc.addSnortDsn("noserver", "mirex", "1"));
    QTemporaryDir dir;
    const QString store = storeWithPreviousTable(dir);

    const struct {
        const char* dsn;
        const char* date;
        const char* password;
        const char* mentions;
    } cases[] = {
        {"wrongpass", "2004-05-12", "Secret-42", "Access denied"},
        // Braces and separators in a password stay inside its attribute.
        {"snort", "2004-05-12", "x};PWD=mirex;{", "Access denied"},
        {"noserver", "2004-05-12", "mirex", "noserver"},
        {"nosuchdsn", "2004-05-12", "mirex", "nosuchdsn"},
        {"bad;name=x", "2004-05-12", "mirex", "bad;name=x"},
        // Refused before any query runs.
        {"snort", "2004-05-12' or '1'='1", "mirex", "yyyy-mm-dd"},
        {"snort", "", "mirex", "yyyy-mm-dd"},
    };
    for (const auto& c : cases) {
        SqlImportRequest request = requestFor(c.dsn, QString::fromLatin1(c.date), store);
        request.password = QString::fromLatin1(c.password);
        const LogImportResult r = importSnortDay(request);
        EXPECT_FALSE(r.ok) << c.dsn << " " << c.date;
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.mentions))) << qPrintable(r.error);
        if (QString::fromLatin1(c.date) == "2004-05-12") {
            EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.dsn))) << qPrintable(r.error);
        }
        EXPECT_FALSE(r.error.contains(QStringLiteral("Secret-42"))) << qPrintable(r.error);
        EXPECT_EQ(r.alertsStored, 0);
        EXPECT_EQ(rows(store, "select event from log").size(), 1u) << "the previous table stays";
    }
}

TEST(SnortSqlImport, ADataSourceKeepsItsOwnPasswordAndGetsTheSettingsOneOnlyWithoutOne)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok());
    writeDsnByHand("ownpass", "MariaDB Unicode", testsupport::mariadbPort(), "mirex");
    writeDsnByHand("nopass", "MariaDB Unicode", testsupport::mariadbPort());
    QTemporaryDir dir;
    const QString store = newStore(dir);

    SqlImportRequest request = requestFor("ownpass", "2004-05-12", store);
    request.password = QStringLiteral("not-the-servers");
    const LogImportResult own = importSnortDay(request);
    EXPECT_TRUE(own.ok) << qPrintable(own.error);
    EXPECT_EQ(own.alertsStored, 4);

    request.dsn = QStringLiteral("nopass");
    const LogImportResult settings = importSnortDay(request);
    EXPECT_FALSE(settings.ok);
    EXPECT_TRUE(settings.error.contains(QStringLiteral("Access denied"))) << qPrintable(settings.error);
    request.password = QStringLiteral("mirex");
    EXPECT_TRUE(importSnortDay(request).ok);
}

TEST(SnortDataSourceLookup, AMissingDriverEntryIsNamedWithItsCommandAndOneAddedLaterCountsAtOnce)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok());
    writeDsnByHand("latedriver", "Late Driver", testsupport::mariadbPort());
    SnortDatabase db;
    db.setPassword(QStringLiteral("mirex"));
    QString error;
    EXPECT_FALSE(db.open_snort_db("latedriver", &error));
    EXPECT_EQ(db.failure(), SnortDatabase::Failure::NoDriver);
    EXPECT_TRUE(error.contains(QStringLiteral("「Late Driver」が登録されていません"))) << qPrintable(error);
    EXPECT_TRUE(error.contains(QStringLiteral("scripts/register-odbc-driver "))) << qPrintable(error);
    EXPECT_FALSE(db.open_snort_db("notregistered", &error));
    EXPECT_EQ(db.failure(), SnortDatabase::Failure::NoDataSource);

    // The operator registers the driver entry while the console runs: the
    // next open finds it, not a remembered "not found".
    QFile ini(QFileInfo(odbc.odbcIni()).dir().filePath(QStringLiteral("odbcinst.ini")));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("\n[Late Driver]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\n");
    ini.close();
    EXPECT_TRUE(db.open_snort_db("latedriver", &error)) << qPrintable(error);
    // A data source registered now opens too.
    writeDsnByHand("notregistered", "Late Driver", testsupport::mariadbPort());
    EXPECT_TRUE(db.open_snort_db("notregistered", &error)) << qPrintable(error);
}

TEST(SnortSqlImport, AServerThatStopsAnsweringEndsTheReadWithinItsTimeouts)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok());
    testsupport::SilentListener silent;
    testsupport::StallingProxy proxy(testsupport::mariadbPort().toInt(), "sig_name");
    ASSERT_TRUE(silent.ok() && proxy.ok());
    ASSERT_TRUE(odbc.addSnortDsn("silent", "mirex", QString::number(silent.port())));
    ASSERT_TRUE(odbc.addSnortDsn("stalling", "mirex", QString::number(proxy.port())));
    QTemporaryDir dir;
    const QString store = storeWithPreviousTable(dir);

    const struct {
        const char* dsn;
        const char* says;
    } cases[] = {
        { "silent", "2 秒待っても接続に応答しません" }, // no greeting after the TCP connect
        { "stalling", "3 秒待っても応答しません" }, // logged in, then the query hangs
    };
    for (const auto& c : cases) {
        SqlImportRequest request = requestFor(c.dsn, "2004-05-12", store);
        request.connectTimeoutSeconds = 2;
        request.queryTimeoutSeconds = 3;
        QElapsedTimer clock;
        clock.start();
        const LogImportResult r = importSnortDay(request);
        EXPECT_LT(clock.elapsed(), 20000) << c.dsn;
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.cancelled);
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.says))) << qPrintable(r.error);
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.dsn))) << qPrintable(r.error);
        EXPECT_EQ(rows(store, "select event from log").size(), 1u) << "the previous table stays";
    }
    EXPECT_TRUE(proxy.stalled());

    // A cancel given while the server hangs ends the read as cancelled, not
    // as a failure; one given before the read never reaches the server.
    for (const int cancelAfterMs : { 300, 0 }) {
        SqlImportRequest request = requestFor("stalling", "2004-05-12", store);
        request.queryTimeoutSeconds = 3;
        std::atomic_bool cancel { cancelAfterMs == 0 };
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(cancelAfterMs));
            cancel = true;
        });
        const LogImportResult r = importSnortDay(request, {}, &cancel);
        canceller.join();
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.cancelled) << qPrintable(r.error);
        EXPECT_EQ(r.error, QStringLiteral("SQL データベースからの読み取りを中止しました。"));
        EXPECT_EQ(rows(store, "select event from log").size(), 1u);
    }
}
