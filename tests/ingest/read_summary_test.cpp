#include "ingest/import_cycle_summary.h"
#include "ingest/log_import.h"

#include "../store/store_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// One alert of each kind the summary tells apart.
const QByteArray kMixedLog = QByteArrayLiteral(
    "[**] [1:1:1] located IPv4 [**]\n"
    "06/15-10:15:01.000000 200.160.2.3:4000 -> 203.0.113.30:80\n"
    "TCP TTL:118 TOS:0x0 ID:1 IpLen:20 DgmLen:60 DF\n"
    "\n"
    "[**] [1:2:1] located IPv6, ports told by the protocol line [**]\n"
    "06/15-10:16:01.000000 2001:4860:4860::8888:443 -> 2001:db8::1e:51000\n"
    "TCP TTL:64 TOS:0x0 ID:0 IpLen:40 DgmLen:60\n"
    "\n"
    "[**] [1:3:1] link-local IPv6, expanded with ports [**]\n"
    "06/15-10:17:01.000000 fe80:0000:0000:0000:f80f:186e:5c40:c019:5357 -> "
    "ff02:0000:0000:0000:0000:0000:0001:0003:5355\n"
    "UDP TTL:1 TOS:0x0 ID:0 IpLen:40 DgmLen:73\n"
    "\n"
    "[**] [1:4:1] private IPv4, no minute for its time [**]\n"
    "06/15-99:17:01.000000 192.168.1.5:1 -> 203.0.113.30:2\n"
    "TCP TTL:64 TOS:0x0 ID:1 IpLen:20 DgmLen:60\n"
    "\n"
    "[**] [1:5:1] private IPv4 with a datagram dump [**]\n"
    "06/15-10:18:01.000000 10.1.1.1 -> 203.0.113.30\n"
    "ICMP TTL:64 TOS:0x0 ID:1 IpLen:20 DgmLen:56\n"
    "** ORIGINAL DATAGRAM DUMP:\n"
    "203.0.113.30:5000 -> 10.1.1.1:53\n"
    "UDP TTL:1 TOS:0x0 ID:2 IpLen:20 DgmLen:40\n"
    "** END OF DUMP\n"
    "\n"
    "[**] [1:6:1] source is no address [**]\n"
    "06/15-10:19:01.000000 bogus -> 203.0.113.30\n"
    "\n");

} // namespace

TEST(ReadSummary, CountsEveryAddressLineOfAMixedLog)
{
    QTemporaryDir dir;
    const QString log = testsupport::writeFile(dir.filePath("mixed.ids"), kMixedLog);
    const QString store = storefixture::newStore(dir);
    const QString program = testsupport::programDir();
    const LogImportResult r = importAlertLog({log, program, store, program, true});
    ASSERT_TRUE(r.ok) << r.error.toStdString();

    const ReadCounts& c = r.counts;
    EXPECT_EQ(c.found, 7);
    EXPECT_EQ(c.stored, 5);
    EXPECT_EQ(r.alertsStored, 5);
    EXPECT_EQ(c.ipv6, 2);
    EXPECT_EQ(c.unlocatedAlerts, 3); // fe80::..., 192.168.1.5, 10.1.1.1
    EXPECT_EQ(c.unlocatedAddresses, 3);
    EXPECT_EQ(c.notInChart, 1);
    EXPECT_EQ(c.skippedNoTimeStamp, 1);
    EXPECT_EQ(c.skippedNotAddress, 1);
    EXPECT_EQ(readSummaryText(c),
              QStringLiteral("アドレス行 7 件を検出、5 件を保存（うち IPv6 2 件）／位置不明 3 件（3 アドレス、地図に線なし）"
                             "／保存したがグラフ外 1 件（時刻を読めない行）／読み飛ばし 2 件"
                             "（時刻で始まらないアドレス行 1 件、送信元がアドレスでない行 1 件）"));

    // The IPv6 rows as stored, and the table summary agrees on what has no place.
    const auto stored = storefixture::rows(store, "select sip,sport,dip,dport,country from log where sip like '%:%' "
                                                  "order by rowid");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0][0].toString(), u"2001:4860:4860::8888");
    EXPECT_EQ(stored[0][1].toInt(), 443);
    EXPECT_EQ(stored[0][2].toString(), u" 2001:db8::1e");
    EXPECT_EQ(stored[0][3].toInt(), 51000);
    EXPECT_EQ(stored[0][4].toString(), u"US");
    EXPECT_EQ(stored[1][0].toString(), u"fe80::f80f:186e:5c40:c019");
    EXPECT_EQ(stored[1][4].toString(), u"unknown");

    EventStore s;
    ASSERT_TRUE(s.open(store));
    EventTableSummary summary;
    ASSERT_TRUE(summariseEventTable(s, 100, &summary));
    EXPECT_EQ(summary.unlocatedAlerts, 3);
    EXPECT_EQ(summary.unlocatedAddresses, 3);
}

TEST(ReadSummary, APortThatIsNoPortNumberIsStoredAsZeroAndCounted)
{
    QTemporaryDir dir;
    const QString log = testsupport::writeFile(dir.filePath("ports.ids"),
        "[**] [1:1:1] a [**]\n06/15-10:15:01.000000 200.160.2.3:99999 -> 203.0.113.30:80\n\n"
        "[**] [1:1:1] a [**]\n06/15-10:15:02.000000 200.160.2.3:4000 -> 203.0.113.30:-5\n\n"
        "[**] [1:1:1] a [**]\n06/15-10:15:03.000000 200.160.2.3:4000 -> 203.0.113.30:80\n\n");
    const QString store = storefixture::newStore(dir);
    const QString program = testsupport::programDir();
    const LogImportResult r = importAlertLog({ log, program, store, program, true });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.counts.portsOutOfRange, 2);
    EXPECT_TRUE(
        readSummaryText(r.counts).contains(QStringLiteral("ポート番号が 0～65535 の整数でない行 2 件")))
        << readSummaryText(r.counts).toStdString();
    const auto ports = storefixture::rows(store, "select sport,dport from log order by rowid");
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0], (QVariantList { 0, 80 }));
    EXPECT_EQ(ports[1], (QVariantList { 4000, 0 }));
    EXPECT_EQ(ports[2], (QVariantList { 4000, 80 }));
}
