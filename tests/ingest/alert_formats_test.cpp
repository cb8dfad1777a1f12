// The log formats beside the full-format log (alert_fast, EVE JSON, Snort 3
// alert_json): rows, facts, skipped lines and format recognition, read from
// fixtures of our own into real store files.

#include "base/log_text_decoder.h"
#include "base/stamp_clock.h"
#include "ingest/alert_readers.h"
#include "ingest/log_format.h"
#include "ingest/log_import.h"
#include "../store/store_fixture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

using storefixture::newStore;
using storefixture::rows;

namespace {

QByteArray fixtureBytes(const QString& name)
{
    QFile f(testsupport::fixture(QStringLiteral("ingest/fixtures/") + name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Imported {
    LogImportResult result;
    std::vector<std::string> rows; // "sip|sport|dip|dport|event|wtime", blanks kept
    std::vector<QVariantList> wholeRows; // every column
};

Imported import(const QByteArray& bytes, const QString& format = QStringLiteral("auto"))
{
    QTemporaryDir dir;
    const QString store = newStore(dir);
    const QString program = testsupport::programDir();
    LogImportRequest request { testsupport::writeFile(dir.filePath("log"), bytes), program, store, program,
        true };
    request.logFormat = format;
    Imported out;
    out.result = importAlertLog(request);
    for (const QVariantList& r :
        rows(store, "select sip,sport,dip,dport,event,wtime from log order by rowid")) {
        QStringList texts;
        for (const QVariant& v : r)
            texts << v.toString();
        out.rows.push_back(texts.join(u'|').toStdString());
    }
    out.wholeRows = rows(store, "select * from log order by rowid");
    return out;
}

// Every record a reader gives for the lines of bytes (LF ends).
std::vector<AlertRecord> readAll(AlertReader& reader, const QByteArray& bytes)
{
    std::vector<AlertRecord> out;
    AlertRecord r;
    for (const QByteArray& line : bytes.split('\n'))
        if (reader.readLine(line, r))
            out.push_back(r);
    while (reader.finish(r))
        out.push_back(r);
    return out;
}

// 2026-12-05 h:m:s UTC in microseconds.
qint64 utcUs(int h, int m, int s)
{
    return QDateTime(QDate(2026, 12, 5), QTime(h, m, s), Qt::UTC).toMSecsSinceEpoch() * 1000;
}

const std::vector<std::string> kFiveAlertRows {
    "192.0.2.10|3345| 198.51.100.20|80| WEB-IIS cmd.exe access |12/05-14:23:45",
    "2001:db8::1|4711| 2001:db8::2|53| ET SCAN probe |12/05-14:24:46",
    "192.0.2.15 |0| 198.51.100.132|0| ICMP PING |12/05-15:23:47",
    "2001:db8::5|443| 2001:db8::6|8080| WEB-MISC expanded source |12/06-00:00:48",
    "fe80::4180:9133:cb27:eb47|0| ff02::1|0| ICMPv6 echo |12/06-23:59:49",
};

} // namespace

TEST(AlertFormats, TheSameAlertsInEveryFormatGiveTheSameTableRows)
{
    // Five alerts (IPv4 and IPv6, with and without ports, a fully written
    // IPv6 address) in all four formats; the EVE log has other records between them.
    const Imported full = import(fixtureBytes("five_alerts.alert.ids"));
    ASSERT_TRUE(full.result.ok) << full.result.error.toStdString();
    EXPECT_EQ(full.rows, kFiveAlertRows);
    for (const char* name : { "five_alerts.fast.log", "five_alerts.eve.json", "five_alerts.snort3.json" }) {
        SCOPED_TRACE(name);
        const Imported other = import(fixtureBytes(QLatin1String(name)));
        ASSERT_TRUE(other.result.ok) << other.result.error.toStdString();
        EXPECT_EQ(other.rows, kFiveAlertRows);
        EXPECT_EQ(other.wholeRows, full.wholeRows); // locations and every other column too
        EXPECT_EQ(other.result.counts.ipv6, 3);
        EXPECT_EQ(other.result.histogram.total(), 5);
        EXPECT_EQ(other.result.histogram.at(14 * 60 + 23), 1);
        EXPECT_EQ(other.result.histogram.lastAlertDate(), full.result.histogram.lastAlertDate());
    }
}

TEST(AlertFormats, FastQuirksAreReadAndOtherLinesCounted)
{
    const Imported lf = import(fixtureBytes("quirks.fast.log"));
    ASSERT_TRUE(lf.result.ok) << lf.result.error.toStdString();
    EXPECT_EQ(lf.result.format, LogFormat::Fast);
    const QString cafe = LogTextDecoder().decode(QByteArray("caf\xe9 in CP1252"));
    const std::vector<std::string> expected {
        "192.0.2.10|3345| 198.51.100.20|80| ET SCAN \\\"quoted\\\" probe |12/05-14:23:45", // [drop], quotes
                                                                                           // off
        "2001:db8::1|2041| 2001:db8::2|53| Suricata with year |12/05-14:23:46",
        "fe80::1:2041|0| 192.0.2.99|0| year first |12/05-14:23:47",
        ("192.0.2.15 |0| 198.51.100.132|0| " + cafe + " |12/05-14:23:48").toStdString(),
        "192.0.2.10|1024| 198.51.100.20|25|Portscan|12/05-14:23:50", // as the full format names it
    };
    EXPECT_EQ(lf.rows, expected);
    EXPECT_EQ(lf.result.counts.skippedNotAddress, 1); // "unknown:1" is no source
    EXPECT_EQ(lf.result.counts.lineSkips.notAnAlert, 4); // banner and statistics
    EXPECT_TRUE(readSummaryText(lf.result.counts).contains(QStringLiteral("警告でない行 4 行")));

    // CR LF ends and a byte order mark change nothing.
    const Imported crlf = import("\xEF\xBB\xBF" + fixtureBytes("quirks.fast.log").replace("\n", "\r\n"));
    ASSERT_TRUE(crlf.result.ok);
    EXPECT_EQ(crlf.rows, expected);
}

TEST(AlertFormats, EveSkipsBrokenLinesCountsOtherRecordsAndRepairsBadBytes)
{
    // A flow record, a broken line, an alert without ports or signature, one
    // with a byte that is no UTF-8, and a last line cut off without its end.
    const Imported r = import(fixtureBytes("quirks.eve.json"));
    ASSERT_TRUE(r.result.ok) << r.result.error.toStdString();
    EXPECT_EQ(r.result.format, LogFormat::Eve);
    const std::vector<std::string> expected {
        "192.0.2.17 |0| 198.51.100.1|0| 1:5:2 |12/05-14:23:46",
        "192.0.2.18|2| 198.51.100.2|3| caf\xEF\xBF\xBD bytes |12/05-14:23:47",
    };
    EXPECT_EQ(r.rows, expected);
    const LineSkips& skips = r.result.counts.lineSkips;
    EXPECT_EQ(skips.brokenJson, 2);
    EXPECT_EQ(skips.notUtf8, 1);
    ASSERT_EQ(skips.otherEvents.size(), 1u);
    EXPECT_EQ(skips.otherEvents[0], std::make_pair(std::string("flow"), qint64(1)));
    const QString summary = readSummaryText(r.result.counts);
    EXPECT_TRUE(summary.contains(QStringLiteral("JSON として読めない行 2 行"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("警告以外の EVE レコード 1 件（flow 1）")))
        << summary.toStdString();

    // The five alerts' log counts its other records by type.
    const Imported five = import(fixtureBytes("five_alerts.eve.json"));
    EXPECT_TRUE(readSummaryText(five.result.counts)
                    .contains(QStringLiteral("警告以外の EVE レコード 3 件（flow 1、dns 1、stats 1）")));
}

TEST(AlertFormats, AMegabyteLineIsSkippedAndTheRestRead)
{
    const QByteArray alert = fixtureBytes("five_alerts.eve.json").split('\n')[1];
    const QByteArray huge = "{\"event_type\":\"alert\",\"pad\":\"" + QByteArray(1 << 20, 'x') + "\"}";
    const Imported r = import(alert + "\n" + huge + "\n" + alert + "\n");
    ASSERT_TRUE(r.result.ok) << r.result.error.toStdString();
    EXPECT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.result.counts.lineSkips.overlong, 1);
    EXPECT_TRUE(readSummaryText(r.result.counts).contains(QStringLiteral("64 KiB を超える JSON 行 1 行")));
}

TEST(AlertFormats, AlertJsonTakesWhateverFieldsTheSensorWrites)
{
    const Imported r = import(fixtureBytes("quirks.snort3.json"));
    ASSERT_TRUE(r.result.ok) << r.result.error.toStdString();
    EXPECT_EQ(r.result.format, LogFormat::Snort3Json);
    const std::vector<std::string> expected {
        "192.0.2.10|3345| 198.51.100.20|80| 1:2000111:1 |12/05-14:23:45", // default fields: no msg
        "fe80::1:2041|4711| fe80::2|53| year first |12/05-14:23:46",
    };
    EXPECT_EQ(r.rows, expected);
    EXPECT_EQ(r.result.counts.skippedNotAddress, 1);
    EXPECT_EQ(r.result.counts.lineSkips.brokenJson, 1);
}

TEST(AlertFormats, FactsCarryRuleClassAndTheEveInstant)
{
    MinuteHistogram histogram;
    const auto eve = readAll(*makeEveAlertReader(histogram), fixtureBytes("five_alerts.eve.json"));
    ASSERT_EQ(eve.size(), 5u);
    EXPECT_EQ(eve[0].facts.rule, u"1:1002:5");
    EXPECT_EQ(eve[0].facts.priority, 1);
    EXPECT_EQ(eve[0].facts.classification, u"Web Application Attack");
    EXPECT_EQ(eve[0].facts.protocol, u"TCP");
    EXPECT_EQ(eve[0].facts.stamp, u"2026-12-05T14:23:45.123456+0900");
    EXPECT_EQ(eve[0].facts.instantUs, utcUs(5, 23, 45) + 123456);
    const auto cut = readAll(*makeEveAlertReader(histogram), fixtureBytes("quirks.eve.json"));
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].facts.instantUs, utcUs(19, 23, 46)); // -0500
    EXPECT_EQ(cut[1].facts.instantUs, utcUs(14, 23, 47)); // Z

    // Year-less and year-first stamps go through the sensor's clock.
    StampClock clock(QTimeZone("Asia/Tokyo"), utcUs(0, 0, 0) + 86400LL * 1000000 * 3);
    const auto fast = readAll(*makeFastAlertReader(histogram, &clock), fixtureBytes("quirks.fast.log"));
    ASSERT_EQ(fast.size(), 6u);
    EXPECT_EQ(fast[1].facts.stamp, u"12/05/2026-14:23:46.000001");
    EXPECT_EQ(fast[1].facts.rule, u"1:2000112:1");
    EXPECT_EQ(fast[1].facts.classification, u"Misc activity");
    EXPECT_EQ(fast[1].facts.priority, 3);
    EXPECT_EQ(fast[1].facts.protocol, u"UDP");
    EXPECT_EQ(fast[0].facts.instantUs, utcUs(5, 23, 45) + 123456);
    EXPECT_EQ(fast[1].facts.instantUs, utcUs(5, 23, 46) + 1); // Suricata's year
    EXPECT_EQ(fast[2].facts.instantUs, utcUs(5, 23, 47)); // Snort's -y

    const auto snort3 = readAll(*makeSnort3JsonReader(histogram, &clock), fixtureBytes("quirks.snort3.json"));
    ASSERT_EQ(snort3.size(), 3u);
    EXPECT_EQ(snort3[1].facts.rule, u"1:2000112:3"); // from gid, sid, rev
    EXPECT_EQ(snort3[1].facts.priority, 2);
    EXPECT_EQ(snort3[0].facts.instantUs, utcUs(5, 23, 45) + 123456);
    EXPECT_EQ(snort3[1].facts.classification, u"Attempted Information Leak");
}

TEST(AlertFormats, FormatIsRecognisedFromTheFirstLinesOrFixedBySetting)
{
    struct Case {
        const char* name;
        QByteArray head;
        std::optional<LogFormat> expected;
    };
    const Case cases[] = {
        { "full", fixtureBytes("sensor_mix.alert.ids"), LogFormat::Full },
        { "fast after a banner", fixtureBytes("quirks.fast.log"), LogFormat::Fast },
        { "eve, a flow first", fixtureBytes("quirks.eve.json"), LogFormat::Eve },
        { "snort3 default fields", fixtureBytes("quirks.snort3.json"), LogFormat::Snort3Json },
        { "blank lines only", "\n  \n", LogFormat::Full },
        { "some other text", "hello\nworld\n", std::nullopt },
        { "a JSON object of no sensor", "{\"a\":1}\n", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(recogniseLogFormat(c.head), c.expected) << c.name;

    // A log whose first lines tell nothing is refused in Japanese, naming
    // the formats read, and the table stays as it was; the setting reads it.
    const QByteArray hidden = "hello\n" + fixtureBytes("five_alerts.fast.log");
    const Imported refused = import("hello\n");
    EXPECT_FALSE(refused.result.ok);
    EXPECT_TRUE(refused.result.error.contains(QStringLiteral("形式がわかりません")))
        << refused.result.error.toStdString();
    EXPECT_TRUE(refused.result.error.contains(QStringLiteral("EVE JSON")));
    const Imported fixed = import(hidden, QStringLiteral("fast"));
    ASSERT_TRUE(fixed.result.ok) << fixed.result.error.toStdString();
    EXPECT_EQ(fixed.rows, kFiveAlertRows);
    const Imported badSetting = import(hidden, QStringLiteral("xml"));
    EXPECT_FALSE(badSetting.result.ok);
    EXPECT_TRUE(badSetting.result.error.contains(QStringLiteral("snort3json")));
}
