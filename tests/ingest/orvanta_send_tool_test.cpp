#include "ingest/sensor_datagram.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

// An ICMP error quotes the datagram it answers, address line included: one
// alert, one datagram, whatever the quote holds. A comma in a message must
// not push the addresses out of their fields.
TEST(OrvantaSendTool, SendsOneDatagramPerAlertWithItsAddressesInPlace)
{
    QTemporaryDir dir;
    const QString log = testsupport::writeFile(dir.filePath(QStringLiteral("unreach.ids")),
        "[**] [1:402:7] ICMP Destination Unreachable Port Unreachable [**]\n"
        "[Classification: Misc activity] [Priority: 3] \n"
        "06/21-14:10:36.908441 192.168.111.115 -> 192.168.111.132\n"
        "ICMP TTL:128 TOS:0x0 ID:5832 IpLen:20 DgmLen:355\n"
        "Type:3  Code:3  DESTINATION UNREACHABLE: PORT UNREACHABLE\n"
        "** ORIGINAL DATAGRAM DUMP:\n"
        "192.168.111.132:1900 -> 192.168.111.115:58389\n"
        "UDP TTL:64 TOS:0x0 ID:33774 IpLen:20 DgmLen:327 DF\n"
        "Len: 299  Csum: 62163\n"
        "** END OF DUMP\n"
        "\n"
        "[**] [1:538:15] NETBIOS SMB IPC$ unicode share access [**]\n"
        "06/21-14:10:37.915172 192.168.111.115:31718 -> 192.168.111.150:139\n"
        "TCP TTL:128 TOS:0x0 ID:8435 IpLen:20 DgmLen:122 DF\n"
        "\n"
        "[**] [1:2001569:14] ET SCAN Behavioral Unusual Port 445 traffic, Potential Scan or Infection [**]\n"
        "06/15-00:23:12.108962 202.138.237.43:9602 -> 203.0.113.12:445\n"
        "TCP TTL:241 TOS:0x0 ID:8483 IpLen:20 DgmLen:60 DF\n");
    QUdpSocket console;
    ASSERT_TRUE(console.bind(QHostAddress::LocalHost, 0));

    QProcess sender;
    sender.start(testsupport::programDir() + QStringLiteral("/orvanta-send"),
                 {QStringLiteral("--port"), QString::number(console.localPort()), log});
    ASSERT_TRUE(sender.waitForFinished(20000));
    EXPECT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
    EXPECT_EQ(sender.readAllStandardOutput().trimmed(), QByteArray("sent=3 alerts=3"));

    QList<QByteArray> received;
    testsupport::spinUntil([&] {
        while (console.hasPendingDatagrams())
            received << console.receiveDatagram().data();
        return received.size() >= 3;
    }, 3000);
    ASSERT_EQ(received.size(), 3);
    const SensorAlert comma = sensor_datagram::parse(QString::fromUtf8(received.takeLast()));
    EXPECT_EQ(comma.message, QStringLiteral("ET SCAN Behavioral Unusual Port 445 traffic， Potential Scan or Infection"));
    EXPECT_EQ(comma.sip, QStringLiteral("202.138.237.43"));
    EXPECT_EQ(comma.sport, QStringLiteral("9602"));
    EXPECT_EQ(comma.dip, QStringLiteral("203.0.113.12"));
    EXPECT_EQ(comma.dport, QStringLiteral("445"));
    EXPECT_EQ(received,
              (QList<QByteArray>{
                  sensor_datagram::format(QStringLiteral("06/21-14:10:36.908441"),
                                          QStringLiteral("ICMP Destination Unreachable Port Unreachable"),
                                          QStringLiteral("ICMP"), QStringLiteral("192.168.111.115"),
                                          QStringLiteral("192.168.111.132")),
                  sensor_datagram::format(QStringLiteral("06/21-14:10:37.915172"),
                                          QStringLiteral("NETBIOS SMB IPC$ unicode share access"),
                                          QStringLiteral("TCP"), QStringLiteral("192.168.111.115:31718"),
                                          QStringLiteral("192.168.111.150:139")),
              }));
}

// The other formats go through their readers: the same five alerts in
// alert_fast, EVE JSON and Snort 3 alert_json arrive as the same alerts.
TEST(OrvantaSendTool, ReplaysEveryLogFormatAsTheSameAlerts)
{
    const QStringList expected {
        "192.0.2.10|3345|198.51.100.20|80|WEB-IIS cmd.exe access|12/05-14:23:45",
        "2001:db8::1|4711|2001:db8::2|53|ET SCAN probe|12/05-14:24:46",
        "192.0.2.15|0|198.51.100.132|0|ICMP PING|12/05-15:23:47",
        "2001:db8::5|443|2001:db8::6|8080|WEB-MISC expanded source|12/06-00:00:48",
        "fe80::4180:9133:cb27:eb47|0|ff02::1|0|ICMPv6 echo|12/06-23:59:49",
    };
    for (const char* name : {"five_alerts.fast.log", "five_alerts.eve.json", "five_alerts.snort3.json"}) {
        SCOPED_TRACE(name);
        QUdpSocket console;
        ASSERT_TRUE(console.bind(QHostAddress::LocalHost, 0));
        QProcess sender;
        sender.start(testsupport::programDir() + QStringLiteral("/orvanta-send"),
            {QStringLiteral("--port"), QString::number(console.localPort()),
                testsupport::fixture(QStringLiteral("ingest/fixtures/") + QLatin1String(name))});
        ASSERT_TRUE(sender.waitForFinished(20000));
        EXPECT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
        QStringList received;
        testsupport::spinUntil([&] {
            while (console.hasPendingDatagrams()) {
                const SensorAlert a = sensor_datagram::parse(QString::fromUtf8(console.receiveDatagram().data()));
                received << QStringList {a.sip, a.sport, a.dip, a.dport, a.message, a.wtime}.join(u'|');
            }
            return received.size() >= 5;
        }, 3000);
        EXPECT_EQ(received, expected);
    }
}
