#include "ingest/alert_log_parser.h"
#include "ingest/ipv6_side.h"
#include "ingest/line_splitter.h"
#include "base/log_text_decoder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

#include "scan_records.h"

namespace {

const QString kStamp = QStringLiteral("06/21-14:10:54.550621 ");

// The stored address fields of every record: "sip|sport|dip|dport".
std::vector<std::string> addresses(const QStringList& lines, AlertLogParser& parser)
{
    std::vector<std::string> out;
    for (const AlertRecord& r : scanRecords(lines, parser))
        out.push_back(QStringList { r.sip, r.sport, r.dip, r.dport }.join(u'|').toStdString());
    return out;
}

std::vector<std::string> addresses(const QStringList& lines)
{
    MinuteHistogram histogram;
    AlertLogParser parser(histogram);
    return addresses(lines, parser);
}

} // namespace

TEST(Ipv6AddressLines, StoredFieldsByAddressFormAndProtocolLine)
{
    struct Case {
        const char* name;
        QString address; // without the time stamp
        QString protocol; // the line after it
        std::string expected;
    };
    const QString udp = QStringLiteral("UDP TTL:255 TOS:0x0 ID:0 IpLen:40 DgmLen:73");
    const QString tcp = QStringLiteral("TCP TTL:64 TOS:0x0 ID:0 IpLen:40 DgmLen:60");
    const QString icmp6 = QStringLiteral("IPV6-ICMP TTL:128 TOS:0x0 ID:0 IpLen:40 DgmLen:121");
    const QString icmp = QStringLiteral("ICMP TTL:64 TOS:0x0 ID:1 IpLen:20 DgmLen:84");
    const Case cases[] = {
        { "IPv4 with ports keeps its cut texts", "192.0.2.10:3345 -> 198.51.100.20:80", tcp,
            "192.0.2.10|3345 | 198.51.100.20|80" },
        { "IPv4 without ports keeps its cut texts", "192.0.2.10 -> 198.51.100.20", icmp,
            "192.0.2.10 |0| 198.51.100.20|0" },
        { "expanded with the port as ninth group",
            "fe80:0000:0000:0000:f80f:186e:5c40:c019:5357 -> ff02:0000:0000:0000:0000:0000:0001:0003:5355", udp,
            "fe80::f80f:186e:5c40:c019|5357| ff02::1:3|5355" },
        { "expanded without port",
            "fe80:0000:0000:0000:81fb:4d2c:8173:58a4 -> fe80:0000:0000:0000:0abd:43ff:fef6:41b6", icmp6,
            "fe80::81fb:4d2c:8173:58a4|0| fe80::abd:43ff:fef6:41b6|0" },
        { "compressed with port, UDP", "fe80::4180:9133:cb27:eb47:5353 -> ff02::fb:5353", udp,
            "fe80::4180:9133:cb27:eb47|5353| ff02::fb|5353" },
        { "compressed, last groups digits, ICMP: no ports", "fe80::4180:9133:cb27:5353 -> ff02::1:2", icmp6,
            "fe80::4180:9133:cb27:5353|0| ff02::1:2|0" },
        { "compressed, last groups digits, TCP: ports", "2001:db8::1:443 -> 2001:db8::2:8080", tcp,
            "2001:db8::1|443| 2001:db8::2|8080" },
        { "a side that cannot hold a port decides the other", "fe80::4180:9133:cb27:eb47 -> ff02::2", icmp6,
            "fe80::4180:9133:cb27:eb47|0| ff02::2|0" },
        { "the unspecified address", ":: -> ff02::1", icmp6, "::|0| ff02::1|0" },
        { "IPv4-mapped", "::ffff:192.0.2.1 -> ::ffff:198.51.100.7", icmp, "::ffff:192.0.2.1|0| ::ffff:198.51.100.7|0" },
        { "IPv4-mapped with ports", "::ffff:192.0.2.1:1234 -> ::ffff:198.51.100.7:80", tcp,
            "::ffff:192.0.2.1|1234| ::ffff:198.51.100.7|80" },
        { "bracketed with port", "[2001:DB8::A]:1234 -> [2001:db8::b]:53", udp, "2001:db8::a|1234| 2001:db8::b|53" },
        { "upper case and leading zeros become canonical", "2001:0DB8:0000:0000:0001:0000:0000:0001 -> ::0001", icmp6,
            "2001:db8::1:0:0:1|0| ::1|0" },
        { "an IPv6 destination behind an IPv4 source with port", "192.0.2.10:3345 -> 2001:db8::2:80", tcp,
            "192.0.2.10|3345 | 2001:db8::2|80" },
        { "colons that make no address fall back to the IPv4 rules", "1:2:3 -> 4:5:6", tcp, "|2:3 ||5:6" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(addresses({ kStamp + c.address, c.protocol }), std::vector<std::string> { c.expected }) << c.name;
    }
}

TEST(Ipv6AddressLines, HeldLineComesOutInOrderWithItsOwnEventAndTime)
{
    MinuteHistogram histogram;
    AlertLogParser parser(histogram);
    AlertRecord r;
    EXPECT_FALSE(parser.scanLine(QStringLiteral("[**] [1:1:1] first [**]"), r));
    EXPECT_FALSE(parser.scanLine(QStringLiteral("06/21-14:10:54.5 fe80::1:2 -> ff02::1:3"), r));
    EXPECT_TRUE(parser.holding());
    // Hours and minutes are counted on the line itself, not when it comes out.
    EXPECT_EQ(histogram.at(14 * 60 + 10), 1);
    ASSERT_TRUE(parser.scanLine(QStringLiteral("TCP TTL:64"), r));
    EXPECT_EQ(QStringList({ r.sip, r.sport, r.dip, r.dport, r.wmsg, r.wtime }).join(u'|'),
        u"fe80::1|2| ff02::1|3| first |06/21-14:10:54");
    EXPECT_TRUE(r.ipv6);
    EXPECT_TRUE(r.inChart);
    EXPECT_FALSE(parser.holding());
    EXPECT_FALSE(parser.finish(r));
}

TEST(Ipv6AddressLines, WithoutAProtocolLineAddressesAreReadWhole)
{
    // Two undecided lines in a row, then the end of the file.
    EXPECT_EQ(addresses({ kStamp + "fe80::1:2 -> ff02::1:3", kStamp + "fe80::5:6 -> ff02::7:8" }),
        (std::vector<std::string> { "fe80::1:2|0| ff02::1:3|0", "fe80::5:6|0| ff02::7:8|0" }));
    // An undecided line followed by an IPv4 line: both, in order.
    EXPECT_EQ(addresses({ kStamp + "fe80::1:2 -> ff02::1:3", kStamp + "192.0.2.1:5 -> 192.0.2.2:6", "" }),
        (std::vector<std::string> { "fe80::1:2|0| ff02::1:3|0", "192.0.2.1|5 | 192.0.2.2|6" }));
}

TEST(Ipv6AddressLines, CanonicalText)
{
    const std::pair<const char*, const char*> cases[] = {
        { "2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1" }, // the first of two equal runs
        { "2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1" }, // one zero group stays
        { "0:0:0:0:0:0:0:1", "::1" },
        { "1:0:0:0:0:0:0:0", "1::" },
        { "0:0:0:0:0:ffff:c000:201", "::ffff:192.0.2.1" },
        { "2001:DB8::ABCD", "2001:db8::abcd" },
        { "1:::2", "" },
        { "1:2:3:4:5:6:7:8:9", "" },
        { "fe80::1%eth0", "" },
        { "", "" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ipv6_side::canonical(QString::fromLatin1(text)), QString::fromLatin1(expected)) << text;
}

// The records of a generated IPv4-only log, digested, must be what the
// scanner gave before it knew IPv6 (the digest was taken with that scanner).
TEST(Ipv6AddressLines, Ipv4OnlyLogStoresExactlyWhatItStoredBefore)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("log.ids"));
    const int rc = QProcess::execute(QStringLiteral("python3"),
        { testsupport::sourceDir() + "/tools/gen_alert_log.py", "--alerts", "3000", "--seed", "11", "--out", log });
    ASSERT_EQ(rc, 0);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));

    MinuteHistogram histogram;
    AlertLogParser parser(histogram);
    LogTextDecoder decoder;
    LineSplitter splitter;
    AlertRecord r;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 records = 0;
    const auto take = [&] {
        ++records;
        hash.addData(QStringList { r.sip, r.sport, r.dip, r.dport, r.wmsg, r.wtime }.join(u'|').toUtf8());
        hash.addData("\n");
        EXPECT_FALSE(r.ipv6);
    };
    const auto onLine = [&](QByteArrayView bytes) {
        if (!AlertLogParser::mayMatter(bytes) && !parser.holding())
            return;
        if (parser.scanLine(decoder.decode(bytes), r))
            take();
    };
    splitter.feed(f.readAll(), onLine);
    splitter.finish(onLine);
    while (parser.finish(r))
        take();
    hash.addData(QByteArray::number(histogram.total()) + histogram.lastAlertDate().toUtf8());
    EXPECT_EQ(records, 3034);
    EXPECT_EQ(hash.result().toHex(), "155e212b5b53db92aa2950178e22523ca746c1abb8c5ef930968108556a0119e");
}
