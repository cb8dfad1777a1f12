#include "ingest/log_import.h"

#include "base/stamp_clock.h"
#include "geo/geoipcity.h"
#include "ingest/alert_reader.h"
#include "ingest/alert_store_thread.h"
#include "ingest/line_splitter.h"
#include "store/event_writer.h"
#include "store/sqlite_history.h"
#include "../store/store_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include <chrono>
#include <thread>

#include <sys/stat.h>

using storefixture::newStore;
using storefixture::rows;

namespace {

LogImportRequest requestFor(const QString& log, const QString& store)
{
    const QString program = testsupport::programDir();
    return { log, program, store, program, true };
}

// Rows matching the eight texts and numbers the parser decides, to the character.
int countRows(const QString& store, const QVariantList& fields)
{
    int n = -1;
    EventStore s;
    if (s.open(store))
        s.query(
            "select count(*) from log where sip=? and sport=? and dip=? and dport=? and event=? and wtime=? "
            "and service_name=' ' and protocol=' '",
            fields, [&](const QVariantList& r) { n = r[0].toInt(); });
    return n;
}

void prefill(const QString& store)
{
    EventStore s;
    ASSERT_TRUE(s.open(store));
    ASSERT_TRUE(s.exec("insert into log (sip, event) values('203.0.113.1', 'old'), ('203.0.113.2', 'old')"));
}

std::vector<std::string> sips(const QString& store)
{
    std::vector<std::string> out;
    for (const QVariantList& r : rows(store, "select sip from log order by rowid"))
        out.push_back(r[0].toString().toStdString());
    return out;
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// A message for the operator names the file and is Japanese: once the file's
// name and any text in brackets (a system error text, a quoted name) are
// taken out, no Latin word is left.
void expectJapaneseNaming(const QString& message, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    EXPECT_TRUE(message.contains(name)) << message.toStdString();
    QString rest = message;
    rest.remove(QDir::toNativeSeparators(path)).remove(path).remove(name);
    rest.remove(QRegularExpression(QStringLiteral("（[^）]*）|「[^」]*」")));
    EXPECT_FALSE(rest.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}")))) << message.toStdString();
}

} // namespace

TEST(LogImport, OwnFixtureStoresExactlyTheRowsTheCuttingRulesGive)
{
    // A sensor's log of our own: TCP, UDP, ICMP without ports, two ICMP
    // alerts quoting the datagram they answer (whose address line has no
    // time stamp and stores nothing), a message in UTF-8 typographic quotes
    // and a stamp without fractional seconds; read with LF and with CR LF ends.
    QFile f(testsupport::fixture("ingest/fixtures/sensor_mix.alert.ids"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray lf = f.readAll();
    const QString unreach = QStringLiteral(" ICMP Destination Unreachable Port Unreachable ");
    const std::vector<std::pair<QVariantList, int>> samples {
        { { "192.0.2.15", 31718, " 198.51.100.150", 139, " NETBIOS SMB IPC$ unicode share access ",
              "05/21-14:10:25" },
            1 },
        { { "192.0.2.15 ", 0, " 198.51.100.132", 0, unreach, "05/21-14:10:36" }, 1 },
        { { "192.0.2.15 ", 0, " 198.51.100.132", 0, unreach, "05/21-14:10:37" }, 1 },
        { { "203.0.113.250", 502, " 192.0.2.251", 54201, " RESPOSTA MODBUS A HOST NAO AUTORIZADO ",
              "05/22-19:44:43" },
            1 },
        { { "192.0.2.107 ", 0, " 198.51.100.105", 0, QStringLiteral(" \u201dalert - possible ping - ICMP test\u201d "),
              "05/26-11:17:43" },
            1 },
        { { "203.0.113.9", 1434, " 198.51.100.20", 1434, " MS-SQL Worm propagation attempt ", "05/26-23:59:01" },
            1 },
    };
    for (const QByteArray& text : { lf, QByteArray(lf).replace("\n", "\r\n") }) {
        QTemporaryDir dir;
        const QString store = newStore(dir);
        prefill(store);
        const LogImportResult r
            = importAlertLog(requestFor(testsupport::writeFile(dir.filePath("alert.ids"), text), store));
        const bool crlf = text.contains('\r');
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.alertsStored, 6) << crlf;
        EXPECT_EQ(r.skippedEmptySource, 2) << crlf;
        EXPECT_EQ(r.histogram.total(), 6) << crlf;
        EXPECT_EQ(r.histogram.at(14 * 60 + 10), 3) << crlf;
        EXPECT_EQ(r.histogram.at(23 * 60 + 59), 1) << crlf;
        EXPECT_EQ(r.histogram.lastAlertDate(), "05/26") << crlf;
        EXPECT_EQ(rows(store, "select * from log").size(), 6u) << crlf; // the old rows are gone
        for (const auto& [fields, count] : samples)
            EXPECT_EQ(countRows(store, fields), count) << crlf << " " << fields[5].toString().toStdString();
    }
}

TEST(LogImport, RealLogsStoreExactlyTheRowsTheCuttingRulesGive)
{
    ORVANTA_SKIP_WITHOUT_TESTDATA();
    struct Sample {
        QVariantList fields; // sip, sport, dip, dport, event, wtime
        int count;
    };
    struct Case {
        const char* file;
        qint64 stored, skipped, counted;
        const char* lastDate;
        std::vector<Sample> samples;
    };
    const QString netbios = QStringLiteral(" NETBIOS SMB IPC$ unicode share access ");
    const QString unreach = QStringLiteral(" ICMP Destination Unreachable Port Unreachable ");
    const QString modbus = QStringLiteral(" RESPOSTA MODBUS A HOST NAO AUTORIZADO ");
    const QString ping = QStringLiteral(" \u201dalert - possible ping - ICMP test\u201d ");
    const Case cases[] = {
        // 84 nested dump address lines store nothing; the 2 IPv6 lines are stored.
        { "icmp-unreach-dump_udp_ipv6.alert.ids", 192, 84, 192, "06/21",
            { { { "192.168.111.115", 31718, " 192.168.111.150", 139, netbios, "06/21-14:10:25" }, 1 },
                { { "192.168.111.115 ", 0, " 192.168.111.132", 0, unreach, "06/21-14:10:36" }, 2 },
                { { "fe80::81fb:4d2c:8173:58a4", 0, " fe80::abd:43ff:fef6:41b6", 0,
                      QStringLiteral(" ICMP unassigned type 1 undefined code "), "06/21-14:10:54" },
                    1 } } },
        { "modbus_crlf.alert.ids", 617, 0, 617, "07/22",
            { { { "172.27.224.250", 502, " 172.27.224.251", 54201, modbus, "07/22-19:44:43" }, 1 },
                { { "172.27.224.250", 502, " 172.27.224.251", 49713, modbus, "07/22-20:14:39" }, 1 } } },
        { "utf8-curly-quotes_icmp.alert", 14, 0, 14, "08/26",
            { { { "192.168.56.107 ", 0, " 192.168.56.105", 0, ping, "08/26-11:17:43" }, 1 } } },
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString store = newStore(dir);
        prefill(store);
        const LogImportResult r
            = importAlertLog(requestFor(testsupport::testdataDir() + "/alert-logs/" + c.file, store));
        ASSERT_TRUE(r.ok) << c.file << ": " << r.error.toStdString();
        EXPECT_EQ(r.alertsStored, c.stored) << c.file;
        EXPECT_EQ(r.skippedEmptySource, c.skipped) << c.file;
        EXPECT_EQ(r.histogram.total(), c.counted) << c.file;
        EXPECT_EQ(r.histogram.lastAlertDate(), c.lastDate) << c.file;
        EXPECT_EQ(rows(store, "select * from log").size(), size_t(c.stored))
            << c.file; // the old rows are gone
        for (const Sample& s : c.samples)
            EXPECT_EQ(countRows(store, s.fields), s.count)
                << c.file << " " << s.fields[5].toString().toStdString();
    }
}

TEST(LogImport, RowsCarryTheWritersLocation)
{
    QTemporaryDir dir;
    const QString store = newStore(dir);
    const QString log = testsupport::writeFile(dir.filePath("alert.ids"),
        "[**] [1:1:1] a [**]\n01/02-03:04:05.6 8.8.8.8:1 -> 192.0.2.1:2\n01/02-03:04:06.6 1.1.1.1:1 -> "
        "192.0.2.1:2\n");
    ASSERT_TRUE(importAlertLog(requestFor(log, store)).ok);
    geoipcity geo;
    ASSERT_TRUE(geo.geoip_open(geoDataFile(testsupport::programDir()), {}, testsupport::programDir()));
    for (const QVariantList& r : rows(store, "select sip, city, country, latitude, longitude from log")) {
        geo.GeoIP_record_by_addr(r[0].toString());
        EXPECT_EQ(r[1].toString(), EventWriter::cleanCity(geo.city()));
        EXPECT_EQ(r[2].toString(), geo.country());
        EXPECT_EQ(r[3].toString(), geo.latitude());
        EXPECT_EQ(r[4].toString(), geo.longtude());
    }
}

TEST(LogImport, DamagedLogImportsWhatItCan)
{
    // The NUL comes after the first megabyte: up to there the file is text.
    QByteArray log;
    log += "\x01\x02\xff\xfe junk \x7f\r\n";
    log += "[**] [1:1:1] \x93\xfa\x96\x7b\x8c\xea [**]\r"; // CP932 text, CR line end
    log += "01/02-03:04:05.6 192.0.2.1:10 -> 192.0.2.2:20\r";
    log += QByteArray(1100 * 1024, 'A') + "\n"; // an endless line
    log += QByteArray("01/02-03:04:06.6 192.0.2.3:1\0 -> 192.0.2.4:2\n", 44);
    log += "[**] [1:2:1] cut [**]\n01/02-03:04:07.6 192.0.2.5:3"; // truncated alert
    QTemporaryDir dir;
    const QString store = newStore(dir);
    const LogImportResult r
        = importAlertLog(requestFor(testsupport::writeFile(dir.filePath("alert.ids"), log), store));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.alertsStored, 2);
    EXPECT_EQ(r.linesCut, 1);
    const auto got = rows(store, "select sip, sport, event from log order by rowid");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0][0].toString(), "192.0.2.1");
    EXPECT_EQ(got[0][2].toString(), QStringLiteral(" 日本語 "));
    EXPECT_EQ(got[1][0].toString(), "192.0.2.3");
    EXPECT_EQ(got[1][1].toLongLong(), 1);
}

TEST(LogImport, AFileThatIsNotTextIsRefusedAndTheTableStays)
{
    QTemporaryDir dir;
    const QString store = newStore(dir);
    prefill(store);
    const std::vector<std::string> before = sips(store);
    QByteArray controls; // no NUL, and no line without a control character
    for (int i = 0; i < 2000; ++i)
        controls += QByteArray("\x1b[0m\x02") + QByteArray::number(i) + (i % 7 ? "\x01" : "\n");
    const QString alertLine
        = QStringLiteral("[**] [1:1:1] a [**]\n01/02-03:04:05.6 192.0.2.9:1 -> 192.0.2.1:2\n");
    const QByteArray utf16(reinterpret_cast<const char*>(alertLine.utf16()), alertLine.size() * 2);

    const struct {
        const char* what;
        QString log;
        bool refused;
    } cases[] = {
        { "the geo data", testsupport::programDir() + "/GeoLite2-City.mmdb", true },
        { "control bytes", testsupport::writeFile(dir.filePath("controls.bin"), controls), true },
        { "a log saved as UTF-16", testsupport::writeFile(dir.filePath("utf16.ids"), utf16), true },
        { "an empty log", testsupport::writeFile(dir.filePath("empty.ids"), ""), false },
        { "blank lines", testsupport::writeFile(dir.filePath("blank.ids"), "\r\n \n\t\n"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LogImportResult r = importAlertLog(requestFor(c.log, store));
        EXPECT_EQ(r.ok, !c.refused) << r.error.toStdString();
        if (c.refused) {
            expectJapaneseNaming(r.error, c.log);
            EXPECT_TRUE(r.error.contains(QStringLiteral("テキスト"))) << r.error.toStdString();
            EXPECT_EQ(sips(store), before);
        }
    }
}

TEST(LogImport, FailureOrCancelKeepsThePreviousTable)
{
    QTemporaryDir dir;
    QByteArray text = "[**] [1:1:1] a [**]\n";
    for (int i = 0; i < 5000; ++i)
        text += QByteArray("01/02-03:04:05.6 192.0.2.") + QByteArray::number(i % 250) + ":1 -> 192.0.2.1:2\n";
    const QString log = testsupport::writeFile(dir.filePath("alert.ids"), text);
    const QString store = newStore(dir);
    prefill(store);
    const std::vector<std::string> before = sips(store);

    {
        const LogImportResult r = importAlertLog(requestFor(dir.filePath("missing.ids"), store));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains("missing.ids")) << r.error.toStdString();
    }
    {
        LogImportRequest request = requestFor(log, store);
        request.geoFolder = dir.path(); // no geo data there
        request.programDir = dir.path(); // nor country.txt
        EXPECT_FALSE(importAlertLog(request).ok);
    }
    {
        std::atomic_bool cancel { true };
        const LogImportResult r = importAlertLog(requestFor(log, store), {}, &cancel);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.cancelled);
    }
    {
        // The 4000th insert fails: the 3999 before it go too.
        EventStore s;
        ASSERT_TRUE(s.open(store));
        ASSERT_TRUE(
            s.exec("create trigger refuse before insert on log when (select count(*) from log) >= 3999 "
                   "begin select raise(abort, 'store full'); end"));
        const LogImportResult r = importAlertLog(requestFor(log, store));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains("store full")) << r.error.toStdString();
        EXPECT_EQ(r.alertsStored, 0);
    }
    EXPECT_EQ(sips(store), before);
}

TEST(LogImport, KeepsOldRowsWhenNotClearingAndReportsProgress)
{
    QTemporaryDir dir;
    const QString store = newStore(dir);
    prefill(store);
    const QByteArray text = "[**] [1:1:1] a [**]\n01/02-03:04:05.6 192.0.2.9:1 -> 192.0.2.1:2\n";
    LogImportRequest request = requestFor(testsupport::writeFile(dir.filePath("alert.ids"), text), store);
    request.clearFirst = false;
    LogImportProgress last;
    int calls = 0;
    const LogImportResult r = importAlertLog(request, [&](const LogImportProgress& p) { last = p, ++calls; });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(sips(store), (std::vector<std::string> { "203.0.113.1", "203.0.113.2", "192.0.2.9" }));
    EXPECT_GE(calls, 1);
    EXPECT_EQ(last.alertsRead, 1);
    EXPECT_EQ(last.bytesDone, text.size());
    EXPECT_EQ(last.bytesTotal, text.size());
}

TEST(LogImport, ResolveWorkingFile)
{
    const struct {
        const char* working;
        const char* resolved;
    } cases[] = {
        { "/var/log/snort/alert", "/var/log/snort/alert" },
        { "url\\alert.ids", "/opt/orvanta/url/alert.ids" },
        { "alert.ids", "/opt/orvanta/alert.ids" },
        { "\\\\sensor\\logs\\alert.ids", "//sensor/logs/alert.ids" },
        { "\\alert.ids", "/opt/orvanta/alert.ids" }, // one backslash: still the program folder
        { "\\log\\alert.ids", "/opt/orvanta/log/alert.ids" },
        { "log/alert.ids", "/opt/orvanta/log/alert.ids" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveWorkingFile(c.working, "/opt/orvanta"), c.resolved) << c.working;
}

TEST(LogImport, FailuresSayInJapaneseWhichFileAndWhatHappened)
{
    QTemporaryDir dir;
    const QString log = testsupport::writeFile(
        dir.filePath("alert.ids"), "[**] [1:1:1] a [**]\n01/02-03:04:05.6 192.0.2.1:1 -> 192.0.2.2:2\n");
    const QString store = newStore(dir);
    const QString junk = testsupport::writeFile(dir.filePath("junk.db"), QByteArray(4096, 'j'));
    const QString noGeo = dir.filePath("nogeo");
    QDir().mkpath(noGeo);
    const struct {
        const char* what;
        QString log, store, geoFolder, named;
    } cases[] = {
        { "missing log", dir.filePath("missing.ids"), store, testsupport::programDir(), dir.filePath("missing.ids") },
        { "log is a folder", noGeo, store, testsupport::programDir(), noGeo },
        { "store is no database", log, junk, testsupport::programDir(), junk },
        { "no geo data", log, store, noGeo, geoDataFile(noGeo) },
    };
    for (const auto& c : cases) {
        LogImportRequest request = requestFor(c.log, c.store);
        request.geoFolder = c.geoFolder;
        const LogImportResult r = importAlertLog(request);
        ASSERT_FALSE(r.ok) << c.what;
        SCOPED_TRACE(c.what);
        expectJapaneseNaming(r.error, c.named);
    }
}

TEST(LogImport, RefusesAFifoInsteadOfWaitingForAWriter)
{
    // Opening a FIFO for reading blocks until a writer comes: for ever, past
    // any cancel. Only regular files are read.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("alert.fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString store = newStore(dir);
    for (const QString& path : { fifo, QStringLiteral("/dev/null") }) {
        const LogImportResult r = importAlertLog(requestFor(path, store));
        EXPECT_FALSE(r.ok) << path.toStdString();
        expectJapaneseNaming(r.error, path);
    }
}

TEST(LogImport, ALogThatShrinksWhileReadKeepsWhatWasReadAndSaysSo)
{
    QTemporaryDir dir;
    QByteArray text = "[**] [1:1:1] a [**]\n";
    while (text.size() < 3 * (1 << 20))
        text += "01/02-03:04:05.6 192.0.2.1:1 -> 192.0.2.2:2\n";
    const QString log = testsupport::writeFile(dir.filePath("alert.ids"), text);
    const QString store = newStore(dir);
    const qint64 kept = 64 * 1024;
    bool truncated = false;
    // Rotated under the reader before its first block.
    const LogImportResult r = importAlertLog(requestFor(log, store), [&](const LogImportProgress&) {
        if (!truncated)
            truncated = QFile::resize(log, kept);
    });
    ASSERT_TRUE(truncated);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.logShrank());
    EXPECT_EQ(r.bytesAtOpen, text.size());
    EXPECT_EQ(r.bytesRead, kept);
    EXPECT_EQ(qint64(rows(store).size()), r.alertsStored);
    EXPECT_GT(r.alertsStored, 0);
    const QString message = logShrankMessage(r, log);
    expectJapaneseNaming(message, log);
    EXPECT_TRUE(message.contains(QLocale().toString(kept))) << message.toStdString();

    const LogImportResult whole = importAlertLog(requestFor(log, store));
    EXPECT_FALSE(whole.logShrank());
    EXPECT_TRUE(logShrankMessage(whole, log).isEmpty());
}

TEST(LogImport, AFailedImportLeavesAForeignOrEmptyStoreUntouched)
{
    QTemporaryDir dir;
    const QString log = testsupport::writeFile(
        dir.filePath("alert.ids"), "[**] [1:1:1] a [**]\n01/02-03:04:05.6 192.0.2.1:1 -> 192.0.2.2:2\n");
    const QString foreign = newStore(dir, "foreign.db", "create table unrelated (x TEXT);");
    const QString empty = testsupport::writeFile(dir.filePath("empty.db"), QByteArray());
    for (const QString& store : { foreign, empty }) {
        const QByteArray before = bytesOf(store);
        const LogImportResult r = importAlertLog(requestFor(log, store));
        EXPECT_FALSE(r.ok) << store.toStdString();
        expectJapaneseNaming(r.error, store);
        EXPECT_EQ(bytesOf(store), before) << store.toStdString();
        EXPECT_FALSE(QFileInfo::exists(store + "-wal")) << store.toStdString();
    }
}

namespace {

// A full-format log of several storing batches: every third alert IPv6 (its
// address line held until the protocol line decides the ports), sources
// spread over many networks, TCP, UDP and ICMP.
QByteArray mixedLog(int alerts)
{
    static const char* const kProtocols[]
        = { "TCP TTL:64 TOS:0x0 ID:1", "UDP TTL:64 TOS:0x0 ID:2", "ICMP TTL:64 TOS:0x0 ID:3" };
    QByteArray text;
    for (int i = 0; i < alerts; ++i) {
        const QByteArray n = QByteArray::number(i % 251 + 1);
        const QByteArray addresses = i % 3 == 2
            ? "2001:db8:" + QByteArray::number(i % 97, 16) + "::" + n + ":1024 -> 2001:db8::2:80"
            : n + "." + QByteArray::number(i * 7 % 256) + ".0.1:" + n + " -> 192.0.2.1:80";
        text += "[**] [1:" + QByteArray::number(1000 + i % 13) + ":1] event " + QByteArray::number(i % 13)
            + " [**]\n[Priority: 2]\n12/05-14:" + QByteArray::number(10 + i / 6000 % 50) + ":"
            + QByteArray::number(10 + i % 50) + ".000001 " + addresses + "\n" + kProtocols[i % 3] + "\n\n";
    }
    return text;
}

// The log stored alert by alert on this one thread, as the reader gives them.
// The store and the program's geo data a writer of the test stores through.
void openForWriting(const QString& store, EventStore& events, geoipcity& geo)
{
    ASSERT_TRUE(events.open(store));
    ASSERT_TRUE(geo.geoip_open(geoDataFile(testsupport::programDir()), {}, testsupport::programDir()));
}

void storeLineByLine(const QString& log, const QString& store, ReadCounts* counts)
{
    EventStore events;
    geoipcity geo;
    ASSERT_NO_FATAL_FAILURE(openForWriting(store, events, geo));
    EventWriter writer(events, geo);
    MinuteHistogram histogram;
    StampClock clock(QTimeZone::utc(), 0);
    const std::unique_ptr<AlertReader> reader = makeAlertReader(LogFormat::Full, histogram, &clock);
    AlertRecord record;
    const auto keep = [&] {
        const qint64 before = writer.rowsStored();
        ASSERT_TRUE(
            writer.addlist(record.sip, record.sport, record.dip, record.dport, record.wmsg, record.wtime));
        countRecord(*counts, record, writer.rowsStored() != before);
    };
    const auto onLine = [&](QByteArrayView line) {
        if (reader->readLine(line, record))
            keep();
    };
    LineSplitter lines;
    ASSERT_TRUE(events.begin());
    lines.feed(bytesOf(log), onLine);
    lines.finish(onLine);
    while (reader->finish(record))
        keep();
    ASSERT_TRUE(events.commit());
}

qint64 historyCount(const QString& path)
{
    SqliteHistory history;
    QString error;
    qint64 n = 0;
    EXPECT_TRUE(history.open(path, &error)) << error.toStdString();
    EXPECT_TRUE(history.alerts(
        {}, [&](const HistoryAlert&) { return ++n, true; }, &error));
    return n;
}

// One header, then one address line per alert.
QByteArray addressLines(qint64 alerts)
{
    QByteArray text = "[**] [1:1:1] a [**]\n";
    for (qint64 i = 0; i < alerts; ++i)
        text += "01/02-03:04:05.6 192.0.2." + QByteArray::number(i % 250) + ":" + QByteArray::number(i)
            + " -> 192.0.2.1:2\n";
    return text;
}

} // namespace

TEST(LogImport, StoringOnItsOwnThreadGivesTheRowsOfALineByLineRead)
{
    QTemporaryDir dir;
    const int alerts = int(3.5 * AlertStoreThread::kBatchSize);
    const QString log = testsupport::writeFile(dir.filePath("alert.ids"), mixedLog(alerts));
    const QString ours = newStore(dir, "ours.db");
    const QString reference = newStore(dir, "reference.db");
    ReadCounts expected;
    storeLineByLine(log, reference, &expected);

    const LogImportResult r = importAlertLog(requestFor(log, ours));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const char* all = "select * from log order by rowid";
    const std::vector<QVariantList> got = rows(ours, all);
    ASSERT_EQ(got.size(), size_t(alerts));
    EXPECT_TRUE(got == rows(reference, all));
    EXPECT_EQ(r.counts.found, expected.found);
    EXPECT_EQ(r.counts.stored, expected.stored);
    EXPECT_EQ(r.counts.ipv6, expected.ipv6);
    EXPECT_EQ(r.counts.ipv6, alerts / 3);
}

TEST(LogImport, ARecordPushedAsItIsComesBackAsAnEarlierOneToRefill)
{
    // The reader keeps one record and refills it alert after alert: pushed
    // as it is, it must come back holding no text the storing thread still
    // reads (blank, or an alert already handed over, unshared), and the rows
    // must still be the alerts in the order pushed.
    QTemporaryDir dir;
    const QString path = newStore(dir);
    EventStore store;
    geoipcity geo;
    ASSERT_NO_FATAL_FAILURE(openForWriting(path, store, geo));
    EventWriter writer(store, geo);
    ReadCounts counts;
    const int alerts = int(6.5 * AlertStoreThread::kBatchSize);
    int refilled = 0;
    ASSERT_TRUE(store.begin());
    {
        AlertStoreThread storing(writer, counts);
        AlertRecord record;
        for (int i = 0; i < alerts; ++i) {
            record.sip = QStringLiteral("192.0.2.%1").arg(i % 200 + 1);
            record.wmsg = QStringLiteral("event %1").arg(i);
            record.wtime = QStringLiteral("12/05-14:10:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
            ASSERT_TRUE(storing.push(std::move(record)));
            if (record.wmsg.isEmpty())
                continue;
            ASSERT_TRUE(record.wmsg.isDetached()) << i;
            ASSERT_LT(record.wmsg.mid(6).toInt(), i);
            ++refilled;
        }
        QString error;
        ASSERT_TRUE(storing.finish(&error)) << error.toStdString();
    }
    ASSERT_TRUE(store.commit());
    EXPECT_GT(refilled, alerts / 4); // once the first few batches have been stored
    const std::vector<QVariantList> got = rows(path, "select sip, event from log order by rowid");
    ASSERT_EQ(got.size(), size_t(alerts));
    for (int i = 0; i < alerts; ++i)
        ASSERT_EQ(got[size_t(i)].value(1).toString(), QStringLiteral("event %1").arg(i)) << i;
    EXPECT_EQ(counts.stored, alerts);
}

TEST(LogImport, ACancelOrFailureWhileBatchesAreBeingStoredKeepsTableAndHistory)
{
    QTemporaryDir dir;
    const qint64 alerts = 6 * AlertStoreThread::kBatchSize;
    const QString log = testsupport::writeFile(dir.filePath("alert.ids"), addressLines(alerts));
    const QString store = newStore(dir);
    LogImportRequest request = requestFor(log, store);
    request.history.location = dir.filePath(SqliteHistory::defaultFileName());
    request.history.zone = QStringLiteral("UTC");
    const QString earlier = testsupport::writeFile(dir.filePath("earlier.ids"), addressLines(2));
    LogImportRequest first = request;
    first.workingFile = earlier;
    ASSERT_TRUE(importAlertLog(first).ok);
    const std::vector<std::string> before = sips(store);
    ASSERT_EQ(historyCount(request.history.location), 2);

    {
        // Every report waits until the next is due, so reports come every
        // 256 lines; once two batches are read, the read is cancelled.
        std::atomic_bool cancel { false };
        qint64 readWhenCancelled = 0;
        const LogImportResult r = importAlertLog(
            request,
            [&](const LogImportProgress& p) {
                if (p.alertsRead > qint64(2 * AlertStoreThread::kBatchSize) && !cancel) {
                    readWhenCancelled = p.alertsRead;
                    cancel = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(101));
            },
            &cancel);
        EXPECT_TRUE(r.cancelled) << r.error.toStdString();
        EXPECT_GT(readWhenCancelled, 0);
        EXPECT_LT(readWhenCancelled, alerts);
    }
    {
        // The insert of the 4000th row fails while later batches wait.
        EventStore s;
        ASSERT_TRUE(s.open(store));
        ASSERT_TRUE(
            s.exec("create trigger refuse before insert on log when (select count(*) from log) >= 3999 "
                   "begin select raise(abort, 'store full'); end"));
        const LogImportResult r = importAlertLog(request);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.cancelled);
        EXPECT_TRUE(r.error.contains("store full")) << r.error.toStdString();
    }
    EXPECT_EQ(sips(store), before);
    EXPECT_EQ(historyCount(request.history.location), 2);
}
