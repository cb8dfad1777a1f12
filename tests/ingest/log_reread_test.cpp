// Re-reads of a log file that grew: only the appended bytes are read, and the
// event table, its histogram and the history end as a whole read leaves them;
// a log rotated, truncated or rewritten since is read whole.

#include "ingest/log_import.h"
#include "ingest/log_resume_point.h"
#include "store/sqlite_history.h"
#include "../store/store_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <tuple>

using storefixture::newStore;
using storefixture::rows;

namespace {

QByteArray fullAlert(const char* rule, const char* stamp, const char* addresses, const char* protocol = "TCP")
{
    return QByteArray("[**] [") + rule + "] probe " + rule + " [**]\n"
        + "[Classification: Attempted Information Leak] [Priority: 2]\n" + stamp + " " + addresses + "\n"
        + protocol + " TTL:64 TOS:0x0 ID:1 IpLen:20 DgmLen:60\n\n";
}

QByteArray eveAlert(const char* stamp, const char* source, int sid)
{
    return QByteArray("{\"timestamp\":\"2026-12-05T") + stamp
        + "+0000\",\"event_type\":\"alert\",\"src_ip\":\"" + source
        + "\",\"src_port\":4000,\"dest_ip\":\"198.51.100.20\",\"dest_port\":80,\"proto\":\"TCP\","
        + "\"alert\":{\"gid\":1,\"signature_id\":" + QByteArray::number(sid)
        + ",\"rev\":1,\"signature\":\"probe\",\"category\":\"Misc\",\"severity\":2}}\n";
}

// A log of full-format alerts, two of them identical in the same microsecond.
QByteArray fullLog()
{
    return fullAlert("1:100:1", "12/05-14:23:45.000001", "200.160.2.3:4000 -> 203.0.113.30:80")
        + fullAlert("1:100:1", "12/05-14:23:45.000001", "200.160.2.3:4000 -> 203.0.113.30:80")
        + fullAlert("1:200:1", "12/05-14:24:10.500000", "81.2.69.160:5000 -> 203.0.113.30:22");
}

QByteArray grownFull()
{
    return fullAlert("1:100:1", "12/05-14:23:45.000001", "200.160.2.3:4000 -> 203.0.113.30:80")
        + fullAlert("1:300:2", "12/05-15:01:00.000000", "2001:db8::1:4711 -> 2001:db8::2:53", "UDP")
        + fullAlert("1:200:1", "12/05-23:59:59.999999", "81.2.69.160:5000 -> 203.0.113.30:22");
}

// How the log changes between the two reads.
enum class Change {
    Append, // the same file grows
    Rotate, // a new file (another inode) under the same name
    RewriteInPlace, // the same file written anew from its start
    RowsAddedToTable, // the file grows, and the table got rows of its own since
};

struct GrowCase {
    const char* name;
    const char* format;
    QByteArray before; // the log at the first read
    QByteArray after; // the log at the second read
    Change change;
    bool goesOn; // the second read takes only the appended bytes
};

void PrintTo(const GrowCase& c, std::ostream* out) { *out << c.name; }

void rewrite(const QString& path, const GrowCase& c)
{
    QFile file(path);
    switch (c.change) {
    case Change::Append:
    case Change::RowsAddedToTable:
        ASSERT_TRUE(c.after.startsWith(c.before)) << c.name;
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(c.after.mid(c.before.size()));
        break;
    case Change::Rotate: {
        const QString next = path + QStringLiteral(".next");
        testsupport::writeFile(next, c.after);
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(next, path));
        break;
    }
    case Change::RewriteInPlace:
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)); // the same inode
        ASSERT_TRUE(file.resize(0));
        file.write(c.after);
        break;
    }
}

using HistoryRow = std::tuple<qint64, qint64, QString, int, QString, int, QString, QString, QString>;

std::vector<HistoryRow> historyRows(const QString& path)
{
    SqliteHistory history;
    QString error;
    std::vector<HistoryRow> out;
    EXPECT_TRUE(history.open(path, &error)) << qPrintable(error);
    EXPECT_TRUE(history.alerts(
        {},
        [&](const HistoryAlert& a) {
            out.emplace_back(
                a.instantUs, a.ordinal, a.sip, a.sport, a.dip, a.dport, a.event, a.protocol, a.stamp);
            return true;
        },
        &error));
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int> slots(const MinuteHistogram& histogram)
{
    std::vector<int> out;
    for (int slot = 0; slot < MinuteHistogram::kSlots; ++slot)
        out.push_back(histogram.at(slot));
    return out;
}

// One event store with its history.
struct Target {
    QString store;
    QString history;
};

class LogReread : public ::testing::TestWithParam<GrowCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        log = dir.filePath(QStringLiteral("alert.log"));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("b")));
    }

    Target target(const char* name)
    {
        const QString folder = dir.filePath(QString::fromLatin1(name));
        Target t;
        t.store = folder + QStringLiteral("/orvanta.db");
        QString error;
        EXPECT_TRUE(EventStore::createFromSchema(t.store, storefixture::schemaSql(), &error))
            << qPrintable(error);
        t.history = folder + QStringLiteral("/") + SqliteHistory::defaultFileName();
        return t;
    }

    LogImportResult read(const Target& t, const char* format,
        std::shared_ptr<LogResumePoint> resume = nullptr, const std::atomic_bool* cancel = nullptr)
    {
        const QString program = testsupport::programDir();
        LogImportRequest request { log, program, t.store, program, true, QString::fromLatin1(format) };
        request.history.location = t.history;
        request.history.zone = QStringLiteral("UTC");
        request.resume = std::move(resume);
        request.keepResumePoint = true;
        return importAlertLog(request, {}, cancel);
    }

    // The table and histogram of a, read twice, against those of b read once
    // from the log as it is now; the history too when the log only grew (a
    // log read whole again keeps what its earlier text gave in the history).
    LogImportResult expectAsWhole(
        const Target& a, const LogImportResult& second, const char* format, bool onlyGrew = true)
    {
        const Target b = target("b");
        const LogImportResult whole = read(b, format);
        EXPECT_TRUE(whole.ok) << qPrintable(whole.error);
        const QString all = QStringLiteral("select rowid, * from log order by rowid");
        EXPECT_EQ(rows(a.store, all), rows(b.store, all));
        EXPECT_FALSE(rows(b.store, all).empty());
        EXPECT_EQ(slots(second.histogram), slots(whole.histogram));
        EXPECT_EQ(second.histogram.lastAlertDate(), whole.histogram.lastAlertDate());
        if (onlyGrew) {
            EXPECT_EQ(historyRows(a.history), historyRows(b.history));
        }
        EXPECT_EQ(second.format, whole.format);
        return whole;
    }

    QTemporaryDir dir;
    QString log;
};

TEST_P(LogReread, EndsAsAWholeReadOfTheLogAsItIsNow)
{
    const GrowCase& c = GetParam();
    testsupport::writeFile(log, c.before);
    const Target a = target("a");
    const LogImportResult first = read(a, c.format);
    ASSERT_TRUE(first.ok) << qPrintable(first.error);

    rewrite(log, c);
    if (c.change == Change::RowsAddedToTable) {
        EventStore store;
        ASSERT_TRUE(store.open(a.store));
        ASSERT_TRUE(store.exec("insert into log (sip, event) values ('203.0.113.9', 'live')"));
    }
    const LogImportResult second = read(a, c.format, first.resumePoint);
    ASSERT_TRUE(second.ok) << qPrintable(second.error);
    EXPECT_EQ(second.resumedAt > 0, c.goesOn);
    EXPECT_EQ(second.counts.appendedOnly, c.goesOn);
    const LogImportResult whole = expectAsWhole(a, second, c.format, c.goesOn);
    if (c.goesOn) {
        // The counts of a read that went on are of the appended part.
        EXPECT_EQ(second.resumedAt, c.before.size());
        EXPECT_EQ(first.counts.found + second.counts.found, whole.counts.found);
        EXPECT_EQ(first.alertsStored + second.alertsStored, whole.alertsStored);
        EXPECT_EQ(first.counts.historyAdded + second.counts.historyAdded, whole.counts.historyAdded);
        EXPECT_EQ(second.counts.historyAlreadyKept, 0);
    }
}

const QByteArray kIpv6Header = "[**] [1:300:2] probe 1:300:2 [**]\n"
                               "[Classification: Attempted Information Leak] [Priority: 2]\n"
                               "12/05-15:01:00.000000 2001:db8::1:4711 -> 2001:db8::2:53\n";

INSTANTIATE_TEST_SUITE_P(Logs, LogReread,
    ::testing::Values(GrowCase { "grown", "auto", fullLog(), fullLog() + grownFull(), Change::Append, true },
        // The grown part's first address line needs the event text read before.
        GrowCase { "grownBetweenHeaderAndAddressLine", "full",
            fullLog() + "[**] [1:400:1] probe 1:400:1 [**]\n",
            fullLog()
                + "[**] [1:400:1] probe 1:400:1 [**]\n12/05-16:00:00.000000 192.0.2.7:1 -> 203.0.113.30:25\n"
                  "TCP TTL:64\n\n",
            Change::Append, true },
        GrowCase { "lastLineIncompleteAtTheFirstRead", "auto",
            fullLog() + "12/05-16:00:00.000000 192.0.2.7:1 -> 20",
            fullLog() + "12/05-16:00:00.000000 192.0.2.7:1 -> 203.0.113.30:25\nTCP TTL:64\n\n" + grownFull(),
            Change::Append, false },
        // An IPv6 line whose ports only the next line's protocol decides.
        GrowCase { "ipv6LineHeldAtTheEnd", "auto", fullLog() + kIpv6Header,
            fullLog() + kIpv6Header + "UDP TTL:64\n\n" + grownFull(), Change::Append, false },
        GrowCase { "eveGrown", "auto",
            eveAlert("14:23:45.123456", "192.0.2.10", 1) + eveAlert("14:23:45.123456", "192.0.2.10", 1),
            eveAlert("14:23:45.123456", "192.0.2.10", 1) + eveAlert("14:23:45.123456", "192.0.2.10", 1)
                + eveAlert("14:23:45.123456", "192.0.2.10", 1)
                + eveAlert("18:00:00.000001", "2001:db8::7", 2),
            Change::Append, true },
        GrowCase { "truncatedAndWrittenAgain", "auto", fullLog() + grownFull(), grownFull(),
            Change::RewriteInPlace, false },
        GrowCase { "rotated", "auto", fullLog(), fullLog() + grownFull(), Change::Rotate, false },
        GrowCase { "prefixRewritten", "auto", fullLog(),
            QByteArray(fullLog()).replace("1:100:1", "1:100:9") + grownFull(), Change::RewriteInPlace,
            false },
        GrowCase { "tableChangedSince", "auto", fullLog(), fullLog() + grownFull(), Change::RowsAddedToTable,
            false }),
    [](const ::testing::TestParamInfo<GrowCase>& info) { return std::string(info.param.name); });

TEST_F(LogReread, ACancelledReadSpendsThePointAndTheNextReadIsWhole)
{
    testsupport::writeFile(log, fullLog());
    const Target a = target("a");
    const LogImportResult first = read(a, "auto");
    ASSERT_TRUE(first.ok && first.resumePoint) << qPrintable(first.error);
    const GrowCase grown { "", "auto", fullLog(), fullLog() + grownFull(), Change::Append, true };
    rewrite(log, grown);

    const std::atomic_bool cancel { true };
    const LogImportResult cancelled = read(a, "auto", first.resumePoint, &cancel);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.resumePoint, nullptr);
    EXPECT_EQ(rows(a.store).size(), 3u); // as the first read left it

    const LogImportResult again = read(a, "auto", first.resumePoint);
    ASSERT_TRUE(again.ok) << qPrintable(again.error);
    EXPECT_EQ(again.resumedAt, 0);
    expectAsWhole(a, again, "auto");

    // A read that went on hands on a point of its own.
    ASSERT_NE(again.resumePoint, nullptr);
    EXPECT_EQ(again.resumePoint->offset(), (fullLog() + grownFull()).size());
}

} // namespace
