#include "ingest/alert_log_parser.h"
#include "ingest/line_splitter.h"
#include "base/log_text_decoder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <vector>

#include "scan_records.h"

namespace {

const QString kHeader = QStringLiteral("[**] [1:1002:5] WEB-IIS cmd.exe access [**]");
const QString kAddress = QStringLiteral("05/12-10:23:45.123456 192.0.2.10:3345 -> 198.51.100.20:80");

// Each record as "sip|sport|dip|dport|wmsg|wtime", blanks kept.
std::vector<std::string> scanAll(const QStringList& lines, MinuteHistogram& histogram)
{
    AlertLogParser parser(histogram);
    std::vector<std::string> out;
    for (const AlertRecord& r : scanRecords(lines, parser))
        out.push_back(QStringList { r.sip, r.sport, r.dip, r.dport, r.wmsg, r.wtime }.join(u'|').toStdString());
    return out;
}

std::vector<std::string> scanAll(const QStringList& lines)
{
    MinuteHistogram histogram;
    return scanAll(lines, histogram);
}

} // namespace

TEST(AlertLogParser, ExampleAlertGivesTheCutFieldsWithTheirBlanks)
{
    MinuteHistogram histogram;
    const auto records
        = scanAll({ kHeader, QStringLiteral("[Priority: 0]"), kAddress, QString() }, histogram);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], "192.0.2.10|3345 | 198.51.100.20|80| WEB-IIS cmd.exe access |05/12-10:23:45");
    EXPECT_EQ(histogram.lastAlertDate(), u"05/12");
    EXPECT_EQ(histogram.at(623), 1);
    EXPECT_EQ(histogram.total(), 1);
}

TEST(AlertLogParser, CuttingRules)
{
    struct Case {
        const char* name;
        QStringList lines;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "address line without ports keeps the blanks around the addresses",
            { kHeader, QStringLiteral("05/12-10:23:45.123456 192.0.2.10 -> 198.51.100.20") },
            { "192.0.2.10 |0| 198.51.100.20|0| WEB-IIS cmd.exe access |05/12-10:23:45" } },
        { "address lines before the first header have an empty event", { kAddress },
            { "192.0.2.10|3345 | 198.51.100.20|80||05/12-10:23:45" } },
        { "header without closing marker gives unkown", { QStringLiteral("[**] [1:1:1] cut off"), kAddress },
            { "192.0.2.10|3345 | 198.51.100.20|80|unkown|05/12-10:23:45" } },
        { "two address lines in one alert store twice with the same event",
            { kHeader, kAddress, QStringLiteral("05/12-10:23:46.000001 192.0.2.11:1 -> 198.51.100.21:2") },
            { "192.0.2.10|3345 | 198.51.100.20|80| WEB-IIS cmd.exe access |05/12-10:23:45",
                "192.0.2.11|1 | 198.51.100.21|2| WEB-IIS cmd.exe access |05/12-10:23:46" } },
        { "portscan2 header turns into Portscan up to the next header",
            { QStringLiteral("[**] [100:2:1] (spp_portscan2) Portscan detected [**]"), kAddress, kAddress,
                kHeader, kAddress },
            { "192.0.2.10|3345 | 198.51.100.20|80|Portscan|05/12-10:23:45",
                "192.0.2.10|3345 | 198.51.100.20|80|Portscan|05/12-10:23:45",
                "192.0.2.10|3345 | 198.51.100.20|80| WEB-IIS cmd.exe access |05/12-10:23:45" } },
        { "address line without time stamp gives an empty source and keeps the last time",
            { kHeader, kAddress, QStringLiteral("192.0.2.99:53 -> 198.51.100.20:1024") },
            { "192.0.2.10|3345 | 198.51.100.20|80| WEB-IIS cmd.exe access |05/12-10:23:45",
                "|0| 198.51.100.20|1024| WEB-IIS cmd.exe access |05/12-10:23:45" } },
        { "IPv6 addresses are stored in their canonical text",
            { kHeader, QStringLiteral("05/12-10:23:45.123456 fe80::1 -> ff02::1") },
            { "fe80::1|0| ff02::1|0| WEB-IIS cmd.exe access |05/12-10:23:45" } },
        { "an arrow inside the message makes the header an address line too",
            { QStringLiteral("[**] [1:5:1] a -> b [**]") }, { "|5:1] a ||0| a -> b |" } },
        { "packet lines without an arrow and empty lines store nothing",
            { kHeader, QStringLiteral("[Classification: Web] [Priority: 2]"),
                QStringLiteral("TCP TTL:64 TOS:0x0"), QString() },
            {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(scanAll(c.lines), c.expected) << c.name;
}

TEST(AlertLogParser, MinuteSlotsAndTimeStampsThatHaveNone)
{
    struct Case {
        const char* stamp;
        int slot; // -1: not counted
    };
    const Case cases[] = {
        { "01/01-00:00:00.1", 0 }, { "01/01-23:59:59.1", 1439 },
        { "01/01-24:00:00.1", 1440 }, // a slot exists for it
        { "01/01-24:01:00.1", -1 }, { "01/01-99:99:00.1", -1 },
        { "01/01-ab:cd:00.1", 0 }, // no number reads as 0
    };
    for (const Case& c : cases) {
        MinuteHistogram histogram;
        AlertLogParser parser(histogram);
        AlertRecord r;
        ASSERT_TRUE(
            parser.scanLine(QString::fromLatin1(c.stamp) + QStringLiteral(" 192.0.2.1:1 -> 192.0.2.2:2"), r));
        EXPECT_EQ(r.sip, u"192.0.2.1") << c.stamp;
        EXPECT_EQ(histogram.total(), c.slot < 0 ? 0 : 1) << c.stamp;
        if (c.slot >= 0) {
            EXPECT_EQ(histogram.at(c.slot), 1) << c.stamp;
        }
        EXPECT_EQ(parser.minutesOutOfRange(), c.slot < 0 ? 1 : 0) << c.stamp;
    }
}

TEST(AlertLogParser, NestedDumpAddressLineIsNoTimeStamp)
{
    // ICMP unreachable alerts quote the original datagram, whose address line
    // has no time stamp: it stores nothing and must not count or date anything.
    MinuteHistogram histogram;
    const auto records = scanAll({ kHeader, kAddress, QStringLiteral("** ORIGINAL DATAGRAM DUMP:"),
                                     QStringLiteral("198.51.100.20:53 -> 192.0.2.10:1024"),
                                     QStringLiteral("[**] [1:2:1] x.y -> z [**]") },
        histogram);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], "|0| 192.0.2.10|1024| WEB-IIS cmd.exe access |05/12-10:23:45");
    EXPECT_EQ(records[2], "|2:1] x.y ||0| x.y -> z |05/12-10:23:45");
    EXPECT_EQ(histogram.total(), 1);
    EXPECT_EQ(histogram.lastAlertDate(), u"05/12");
}

TEST(AlertLogParser, TimeStampWithoutFractionalSecondsEndsAtTheFirstBlank)
{
    struct Case {
        const char* line;
        const char* record;
        int slot;
    };
    const Case cases[] = {
        { "05/12-11:00:00 192.0.2.11:1 -> 192.0.2.2:80", "192.0.2.11|1 | 192.0.2.2|80| a |05/12-11:00:00", 660 },
        { "05/12-11:01:00 192.0.2.11 -> 192.0.2.2", "192.0.2.11 |0| 192.0.2.2|0| a |05/12-11:01:00", 661 },
        { "05/12-11:02:00.5 192.0.2.11:1 -> 192.0.2.2:80", "192.0.2.11|1 | 192.0.2.2|80| a |05/12-11:02:00",
            662 },
    };
    for (const Case& c : cases) {
        MinuteHistogram histogram;
        const auto records = scanAll({ QStringLiteral("[**] [1:1:1] a [**]"), QString::fromLatin1(c.line) },
            histogram);
        ASSERT_EQ(records.size(), 1u) << c.line;
        EXPECT_EQ(records[0], c.record);
        EXPECT_EQ(histogram.at(c.slot), 1) << c.line;
        EXPECT_EQ(histogram.total(), 1) << c.line;
        EXPECT_EQ(histogram.lastAlertDate(), u"05/12") << c.line;
    }
    // The time stamp of a line without fractions replaces the one before it.
    const auto records = scanAll({ kHeader, kAddress, QStringLiteral("05/12-11:00:00 192.0.2.11:1 -> 192.0.2.2:80") });
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[1].ends_with("|05/12-11:00:00")) << records[1];
}

TEST(AlertLogParser, ResetForgetsEventAndTimeButNotTheHistogram)
{
    MinuteHistogram histogram;
    AlertLogParser parser(histogram);
    AlertRecord r;
    parser.scanLine(kHeader, r);
    parser.scanLine(kAddress, r);
    parser.reset();
    ASSERT_TRUE(parser.scanLine(QStringLiteral("192.0.2.99:53 -> 198.51.100.20:1024"), r));
    EXPECT_TRUE(r.wmsg.isEmpty());
    EXPECT_TRUE(r.wtime.isEmpty());
    EXPECT_EQ(histogram.total(), 1);
}

TEST(AlertLogParser, LinesWithoutAMarkerCanBeSkippedUndecoded)
{
    // The import skips lines mayMatter() rules out; on real logs and on CP932
    // bytes whose trail bytes look like ASCII that must change nothing.
    QList<QByteArray> logs {
        "[**] [1:1:1] \x83\x5b\x83\x5d [**]\n01/02-03:04:05.6 192.0.2.1:1 -> 192.0.2.2:2\n"
    };
    QFile own(testsupport::fixture("ingest/fixtures/sensor_mix.alert.ids"));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly)) << own.fileName().toStdString();
    logs << own.readAll();
    logs << QByteArray(logs.last()).replace("\n", "\r\n");
    // The real third-party logs too, when they are there.
    const QDir dir(testsupport::testdataDir() + "/alert-logs");
    for (const QString& name : dir.entryList({ "*.ids", "*.alert" })) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        logs << f.readAll();
    }
    for (const QByteArray& log : logs) {
        std::vector<std::string> results[2];
        for (bool skip : { false, true }) {
            MinuteHistogram histogram;
            AlertLogParser parser(histogram);
            LogTextDecoder decoder;
            LineSplitter splitter;
            AlertRecord r;
            const auto take = [&] {
                results[skip].push_back(
                    QStringList { r.sip, r.sport, r.dip, r.dport, r.wmsg, r.wtime }.join(u'|').toStdString());
            };
            const auto onLine = [&](QByteArrayView bytes) {
                if (skip && !AlertLogParser::mayMatter(bytes) && !parser.holding())
                    return;
                if (parser.scanLine(decoder.decode(bytes), r))
                    take();
            };
            splitter.feed(log, onLine);
            splitter.finish(onLine);
            while (parser.finish(r))
                take();
        }
        EXPECT_FALSE(results[0].empty());
        EXPECT_EQ(results[1], results[0]);
    }
}
