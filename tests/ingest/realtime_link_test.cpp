#include "ingest/realtime_link.h"

#include "geo/geoipcity.h"
#include "ingest/minute_histogram.h"
#include "store/sqlite_history.h"
#include "../store/store_fixture.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

using storefixture::newStore;
using storefixture::rows;

namespace {

const QByteArray kExample = "12/05-14:23:45.123456,SCAN probe,TCP,10.0.0.5:4711,192.168.1.2:80";

// A real store and reader, and a link on a port of its own.
class RealtimeLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = newStore(dir);
        ASSERT_TRUE(store.open(path));
        ASSERT_TRUE(geo.geoip_open(geoDataFile(testsupport::programDir()), {}, testsupport::programDir()));
        QObject::connect(&link, &RealtimeLink::alertsStored, [this](const std::vector<RealtimeAlert>& batch) {
            alerts.insert(alerts.end(), batch.begin(), batch.end());
            ++batches;
        });
    }

    // Opens the link on a port the system picks, which no other program can
    // be holding, and sends to it from then on.
    bool openLink(const QString& sensorAddress = QString())
    {
        if (!link.open(0, sensorAddress))
            return false;
        port = link.localPort();
        return port != 0;
    }

    // Sends each datagram from sender to the link on loopback and waits
    // until the link has taken them (or refused them).
    void send(const QList<QByteArray>& datagrams, QUdpSocket& sender, const QHostAddress& to = QHostAddress::LocalHost)
    {
        const qint64 before = link.received() + link.refused();
        for (const QByteArray& d : datagrams)
            ASSERT_EQ(sender.writeDatagram(d, to, port), d.size());
        ASSERT_TRUE(testsupport::spinUntil([&] { return link.received() + link.refused() >= before + datagrams.size(); }));
    }
    void send(const QList<QByteArray>& datagrams)
    {
        QUdpSocket sender;
        send(datagrams, sender);
    }

    QTemporaryDir dir;
    QString path;
    EventStore store;
    geoipcity geo;
    MinuteHistogram histogram;
    RealtimeLink link {store, geo, histogram};
    std::vector<RealtimeAlert> alerts;
    int batches = 0;
    quint16 port = 0;
};

// Another connection holding the event table's write lock on a thread of
// its own until released (or, should the event loop never turn, for three
// seconds, less than the store's busy timeout).
class TableWriteLock {
public:
    explicit TableWriteLock(const QString& path)
        : m_thread([this, path, released = m_released.get_future()] {
            EventStore other;
            if (!other.open(path) || !other.begin())
                return;
            m_locked = true;
            released.wait_for(std::chrono::seconds(3));
            m_locked = false;
            other.commit();
        })
    {
    }
    ~TableWriteLock() { join(); }
    bool taken() { return testsupport::spinUntil([this] { return m_locked.load(); }); }
    bool held() const { return m_locked; }
    void release()
    {
        if (!m_releaseSent)
            m_released.set_value();
        m_releaseSent = true;
    }
    // Released, and its commit done.
    void join()
    {
        release();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::promise<void> m_released;
    bool m_releaseSent = false;
    std::atomic<bool> m_locked {false};
    std::thread m_thread; // last: starts once the rest is set up
};

} // namespace

TEST_F(RealtimeLinkTest, TheSensorsDatagramBecomesOneStoredEventCountedInItsMinute)
{
    ASSERT_TRUE(openLink());
    EXPECT_TRUE(link.acceptsEverySender());
    send({kExample});

    const auto stored = rows(path, "select sip,sport,dip,dport,event,wtime,service_name,protocol,country from log");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], (QVariantList {"10.0.0.5", 4711, "192.168.1.2", 80, "SCAN probe", "12/05-14:23:45", " ", " ",
                                        alerts.at(0).country}));
    EXPECT_EQ(histogram.at(863), 1);
    EXPECT_EQ(histogram.total(), 1);
    EXPECT_EQ(histogram.lastAlertDate(), "12/05");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].stored);
    EXPECT_EQ(link.stored(), 1);

    // The location handed on is the reader's, as the row holds it.
    geo.GeoIP_record_by_addr(u"10.0.0.5");
    EXPECT_EQ(alerts[0].latitude, geo.latitude());
    EXPECT_EQ(alerts[0].longitude, geo.longtude());
}

TEST_F(RealtimeLinkTest, MalformedDatagramsNeverStopTheLink)
{
    ASSERT_TRUE(openLink());
    QByteArray junk(300, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 37) | 0x80); // no "-", "." or "," in it
    const QByteArray cp932 = QByteArray("12/05-01:02:03.0,") + QByteArray("\x8d\x55\x8c\x82") + ",TCP,10.0.0.7:1,10.0.0.8:2";
    send({
        QByteArray(),                                     // empty
        "12/05-01:02:03.0,short",                         // two fields: empty source, nothing stored
        junk,                                             // binary
        "12/05-25:61:00.0,late,TCP,10.0.0.9:1,10.0.0.8:2", // out of the day: stored, not counted
        QByteArray(60000, 'x') + ",long,TCP,10.0.0.10,10.0.0.8", // over-long: stored whole
        cp932,                                            // CP932 message
        kExample,                                         // and the link still works
    });
    EXPECT_EQ(link.received(), 7);
    const auto events = rows(path, "select sip,event from log order by rowid");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], (QVariantList {"10.0.0.9", "late"}));
    EXPECT_EQ(events[1], (QVariantList {"10.0.0.10", "long"}));
    EXPECT_EQ(events[2], (QVariantList {"10.0.0.7", QStringLiteral("攻撃")}));
    EXPECT_EQ(events[3][0], "10.0.0.5");
    // Counted: the stored CP932 one and the example; neither the short
    // datagram (no source, no row) nor the out-of-day one.
    EXPECT_EQ(histogram.total(), 2);
    EXPECT_EQ(histogram.at(62), 1);
    EXPECT_EQ(link.storeFailures(), 0);
}

TEST_F(RealtimeLinkTest, APortThatIsNoPortNumberIsStoredAsZeroAndCounted)
{
    ASSERT_TRUE(openLink());
    send({ "12/05-01:02:03.0,m,TCP,10.0.0.5:99999,192.168.1.2:-5",
        "12/05-01:02:03.0,m,TCP,10.0.0.5:1,192.168.1.2:" + QByteArray(5000, '7'),
        "12/05-01:02:03.0,m,TCP,10.0.0.5:65535,192.168.1.2:0" });
    const auto ports = rows(path, "select sport,dport from log order by rowid");
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0], (QVariantList { 0, 0 }));
    EXPECT_EQ(ports[1], (QVariantList { 1, 0 }));
    EXPECT_EQ(ports[2], (QVariantList { 65535, 0 }));
    EXPECT_EQ(link.portsOutOfRange(), 2);
}

TEST_F(RealtimeLinkTest, OnlyTheSensorAddressIsAcceptedWhenOneIsSet)
{
    ASSERT_TRUE(openLink(QStringLiteral("127.0.0.2")));
    EXPECT_FALSE(link.acceptsEverySender());
    QUdpSocket other, sensor;
    ASSERT_TRUE(sensor.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    send({kExample, kExample}, other);
    send({kExample}, sensor);
    EXPECT_EQ(link.refused(), 2);
    EXPECT_EQ(link.received(), 1);
    EXPECT_EQ(rows(path).size(), 1u);
    EXPECT_EQ(histogram.total(), 1);
}

TEST_F(RealtimeLinkTest, NamedSensorsAreTaggedWithTheirNamesAndOtherSendersRefusedAndCounted)
{
    // The first entry given by host name, as the settings' single address may be.
    ASSERT_TRUE(link.open(0, QList<NamedSensor> {{QStringLiteral("localhost"), QStringLiteral("dmz")},
                                 {QStringLiteral("127.0.0.2"), QStringLiteral("lan")},
                                 {QStringLiteral("127.0.0.3"), QString()}}));
    port = link.localPort();
    EXPECT_FALSE(link.acceptsEverySender());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !link.isResolving(); }));

    QUdpSocket dmz, lan, unnamed, stranger;
    ASSERT_TRUE(lan.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    ASSERT_TRUE(unnamed.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
    ASSERT_TRUE(stranger.bind(QHostAddress(QStringLiteral("127.0.0.4")), 0));
    send({kExample}, dmz);
    send({kExample, kExample}, lan);
    send({kExample, kExample, kExample}, stranger);
    send({kExample}, unnamed);

    ASSERT_TRUE(testsupport::spinUntil([&] { return alerts.size() == 4; }));
    QStringList tags;
    for (const RealtimeAlert& a : alerts)
        tags << a.sensor;
    EXPECT_EQ(tags, (QStringList {"dmz", "lan", "lan", "127.0.0.3"})); // unnamed: its address
    EXPECT_EQ(link.refused(), 3);
    EXPECT_EQ(link.received(), 4);
    EXPECT_EQ(rows(path).size(), 4u);
    const QMap<QString, qint64> perSensor {{"dmz", 1}, {"lan", 2}, {"127.0.0.3", 1}};
    EXPECT_EQ(link.receivedPerSensor(), perSensor);

    // Held while a read holds the table: the tag travels with the datagram.
    alerts.clear();
    link.setHolding(true);
    send({kExample}, lan);
    link.setHolding(false);
    ASSERT_TRUE(testsupport::spinUntil([&] { return alerts.size() == 1; }));
    EXPECT_EQ(alerts[0].sensor, "lan");

    // An empty list accepts every sender, untagged, as before.
    alerts.clear();
    ASSERT_TRUE(link.open(0, QList<NamedSensor> {}));
    port = link.localPort();
    EXPECT_TRUE(link.acceptsEverySender());
    send({kExample}, stranger);
    ASSERT_TRUE(testsupport::spinUntil([&] { return alerts.size() == 1; }));
    EXPECT_TRUE(alerts[0].sensor.isEmpty());
    EXPECT_EQ(link.refused(), 0);
    EXPECT_TRUE(link.receivedPerSensor().isEmpty());
}

TEST_F(RealtimeLinkTest, ASensorHostNameIsLookedUpAfterTheSwitchReturns)
{
    QStringList failures;
    QObject::connect(&link, &RealtimeLink::openFailed, [&](const QString& error) { failures << error; });

    // The port is bound at once; what arrives meanwhile waits in the socket.
    ASSERT_TRUE(openLink(QStringLiteral("localhost")));
    EXPECT_TRUE(link.isResolving());
    EXPECT_FALSE(link.acceptsEverySender());
    QUdpSocket sensor;
    ASSERT_EQ(sensor.writeDatagram(kExample, QHostAddress::LocalHost, port), kExample.size());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !link.isResolving(); }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return link.stored() == 1; }));
    EXPECT_EQ(link.refused(), 0);
    EXPECT_TRUE(failures.isEmpty());

    // A name that does not resolve: the switch returns, then the link closes
    // itself and says which name it was.
    ASSERT_TRUE(link.open(0, QStringLiteral("no-such-sensor.invalid")));
    EXPECT_TRUE(link.isOpen());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !failures.isEmpty(); }));
    EXPECT_TRUE(failures[0].contains("no-such-sensor.invalid")) << failures[0].toStdString();
    EXPECT_FALSE(link.isOpen());
    EXPECT_FALSE(link.isResolving());

    // Closed while the name is looked up: no late answer reopens or fails it.
    ASSERT_TRUE(link.open(0, QStringLiteral("no-such-sensor.invalid")));
    link.close();
    testsupport::spinUntil([] { return false; }, 300); // the answer would have come
    EXPECT_EQ(failures.size(), 1);
    EXPECT_FALSE(link.isOpen());
}

TEST_F(RealtimeLinkTest, IPv6SourcesAreStoredInCanonicalForm)
{
    ASSERT_TRUE(openLink());
    QUdpSocket sender;
    if (!sender.bind(QHostAddress::LocalHostIPv6, 0))
        GTEST_SKIP() << "no IPv6 loopback here";
    send({"12/05-14:23:45.1,v6,TCP,[2001:0DB8::0:1]:443,[2001:db8::2]:80", "12/05-14:23:45.1,bare,ICMP,fe80:0:0:0:0:0:0:1,ff02::1"},
         sender, QHostAddress::LocalHostIPv6);
    const auto stored = rows(path, "select sip,sport,dip,dport from log order by rowid");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], (QVariantList {"2001:db8::1", 443, "2001:db8::2", 80}));
    EXPECT_EQ(stored[1], (QVariantList {"fe80::1", 0, "ff02::1", 0}));
}

TEST_F(RealtimeLinkTest, APortHeldElsewhereIsReportedAndSwitchingRebinds)
{
    {
        QUdpSocket holder;
        ASSERT_TRUE(holder.bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress));
        port = holder.localPort();
        QString error;
        EXPECT_FALSE(link.open(port, QString(), &error));
        EXPECT_FALSE(link.isOpen());
        EXPECT_TRUE(error.contains(QString::number(port))) << error.toStdString();
    }
    // On, off, on: the port is released and bound again.
    ASSERT_TRUE(link.open(port, QString()));
    EXPECT_EQ(link.localPort(), port);
    EXPECT_GE(link.receiveBufferBytes(), 256 * 1024);
    link.close();
    EXPECT_FALSE(link.isOpen());
    ASSERT_TRUE(link.open(port, QString()));
    send({kExample});
    EXPECT_EQ(rows(path).size(), 1u);
}

TEST_F(RealtimeLinkTest, ABurstIsStoredWholeInFewTransactionsWithoutDrops)
{
    ASSERT_TRUE(openLink());
    QList<QByteArray> burst;
    for (int i = 0; i < 3000; ++i)
        burst << QByteArray("12/05-14:23:45.1,burst,UDP,10.0.") + QByteArray::number(i / 250) + '.'
                     + QByteArray::number(i % 250 + 1) + ":" + QByteArray::number(i) + ",10.0.0.1:53";
    // The sender shares this thread with the link, so nothing is taken while
    // a burst is sent: it must fit in the receive buffer the kernel granted
    // (each of these datagrams costs it well under 2 KiB). Where the system
    // grants less than the link asks for, the burst goes in parts that fit.
    const qsizetype perBurst = std::max(1, link.receiveBufferBytes() / 2048);
    for (qsizetype i = 0; i < burst.size(); i += perBurst)
        send(burst.mid(i, perBurst));
    EXPECT_EQ(rows(path).size(), 3000u);
    EXPECT_EQ(histogram.at(863), 3000);
    EXPECT_EQ(link.kernelDrops(), 0);
    ASSERT_EQ(alerts.size(), 3000u);
    EXPECT_LT(batches, 3000);
    // Arrival order is kept.
    for (int i = 0; i < 3000; i += 999)
        EXPECT_EQ(alerts[size_t(i)].alert.sport, QString::number(i));
}

TEST_F(RealtimeLinkTest, HeldDatagramsAreStoredAfterTheHoldInArrivalOrder)
{
    ASSERT_TRUE(openLink());
    link.setHolding(true);
    QList<QByteArray> first;
    for (int i = 0; i < 50; ++i)
        first << QStringLiteral("12/05-14:23:45.1,held %1,TCP,10.0.0.5:1,192.168.1.2:80").arg(i).toLatin1();
    send(first);
    EXPECT_EQ(link.held(), 50);
    EXPECT_TRUE(rows(path).empty());
    EXPECT_EQ(histogram.total(), 0);

    // Released: the held ones go in first, then what arrives next.
    link.setHolding(false);
    QUdpSocket sender;
    for (int i = 0; i < 20; ++i)
        sender.writeDatagram(QStringLiteral("12/05-14:23:45.1,later %1,TCP,10.0.0.5:1,192.168.1.2:80").arg(i).toLatin1(),
                             QHostAddress::LocalHost, port);
    ASSERT_TRUE(testsupport::spinUntil([&] { return link.stored() == 70; })) << link.stored();
    EXPECT_EQ(link.held(), 0);
    const auto events = rows(path, "select event from log order by rowid");
    ASSERT_EQ(events.size(), 70u);
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(events[size_t(i)][0].toString(),
                  i < 50 ? QStringLiteral("held %1").arg(i) : QStringLiteral("later %1").arg(i - 50));
    EXPECT_EQ(histogram.total(), 70);

    // Closing drops what is held.
    link.setHolding(true);
    send({kExample});
    EXPECT_EQ(link.held(), 1);
    link.close();
    EXPECT_EQ(link.held(), 0);
}

TEST_F(RealtimeLinkTest, WhatAHoldKeepsIsBoundedAndTheRestCounted)
{
    ASSERT_TRUE(openLink());
    link.setHolding(true);
    // Datagrams of 60,000 bytes: the hold's byte bound, not its count, is reached.
    const QByteArray message(60000, 'm');
    const QByteArray datagram = "12/05-14:23:45.1," + message + ",TCP,10.0.0.5:1,192.168.1.2:80";
    const int total = int(RealtimeLink::kMaxHeldBytes / datagram.size()) + 50;
    const int perBurst = std::max(1, link.receiveBufferBytes() / (2 * int(datagram.size())));
    for (int sent = 0; sent < total; sent += perBurst)
        send(QList<QByteArray>(std::min(perBurst, total - sent), datagram));
    EXPECT_EQ(link.received(), total);
    EXPECT_EQ(link.held(), RealtimeLink::kMaxHeldBytes / datagram.size());
    EXPECT_EQ(link.heldDropped(), total - link.held());
    EXPECT_EQ(link.kernelDrops(), 0);

    // What was kept is stored when the hold ends.
    const qint64 kept = link.held();
    link.setHolding(false);
    ASSERT_TRUE(testsupport::spinUntil([&] { return link.stored() == kept; })) << link.stored();
    EXPECT_EQ(link.held(), 0);
}

TEST_F(RealtimeLinkTest, AStoreLockedByAnotherWriterNeverHoldsTheEventLoopAndEveryAlertIsKeptOnce)
{
    const QString historyPath = dir.filePath(SqliteHistory::defaultFileName());
    QString error;
    ASSERT_TRUE(link.keepHistory({historyPath, QStringLiteral("UTC"), {}}, &error)) << qPrintable(error);
    ASSERT_TRUE(openLink());

    TableWriteLock lock(path);
    ASSERT_TRUE(lock.taken());

    // A storm arrives meanwhile: taking it must leave the event loop free.
    QList<QByteArray> storm;
    for (int i = 0; i < 1000; ++i)
        storm << QByteArray("12/05-14:23:45.1,storm,UDP,10.1.") + QByteArray::number(i / 250) + '.'
                     + QByteArray::number(i % 250 + 1) + ":" + QByteArray::number(i) + ",10.0.0.1:53";
    QUdpSocket sender;
    for (const QByteArray& d : storm)
        ASSERT_EQ(sender.writeDatagram(d, QHostAddress::LocalHost, port), d.size());
    bool turnedWhileLocked = false;
    QTimer::singleShot(50, [&] {
        turnedWhileLocked = lock.held();
        lock.release();
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return link.stored() == storm.size(); })) << link.stored();
    lock.join();
    EXPECT_TRUE(turnedWhileLocked);

    // Every alert once, in arrival order, in the event table and the history.
    EXPECT_EQ(link.received(), storm.size());
    EXPECT_EQ(link.storeFailures(), 0);
    EXPECT_EQ(link.kernelDrops(), 0);
    const auto ports = rows(path, "select sport from log where event='storm' order by rowid");
    ASSERT_EQ(ports.size(), size_t(storm.size()));
    for (int i = 0; i < storm.size(); ++i)
        ASSERT_EQ(ports[size_t(i)][0].toInt(), i);
    SqliteHistory history;
    ASSERT_TRUE(history.open(historyPath, &error)) << qPrintable(error);
    std::vector<int> kept;
    ASSERT_TRUE(history.alerts({}, [&](const HistoryAlert& a) { return kept.push_back(a.sport), true; }, &error));
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept.size(), size_t(storm.size()));
    for (int i = 0; i < storm.size(); ++i)
        ASSERT_EQ(kept[size_t(i)], i);
    ASSERT_EQ(alerts.size(), size_t(storm.size()));
    EXPECT_EQ(histogram.at(863), storm.size());
}

TEST_F(RealtimeLinkTest, WhileTheStoreIsBehindDatagramsAreStillTakenAndStoredInArrivalOrder)
{
    ASSERT_TRUE(openLink());
    // The storing thread stops at its first batch.
    TableWriteLock lock(path);
    ASSERT_TRUE(lock.taken());

    // More than the storing thread may be handed, in bursts the kernel's
    // buffer holds: each burst is taken off the socket (handed on, or kept
    // while the store is behind) before the next is sent.
    const int total = int(RealtimeLink::kMaxInFlight) + 3000;
    QUdpSocket sender;
    for (int i = 0; i < total; ++i) {
        const QByteArray d = "12/05-14:23:45.1,behind,TCP,10.0.0.5:" + QByteArray::number(i) + ",192.168.1.2:80";
        ASSERT_EQ(sender.writeDatagram(d, QHostAddress::LocalHost, port), d.size());
        if ((i + 1) % 500 == 0 || i + 1 == total) {
            ASSERT_TRUE(testsupport::spinUntil([&] { return link.received() + link.inFlight() == i + 1; }))
                << link.received() << " + " << link.inFlight();
        }
    }
    EXPECT_TRUE(lock.held());
    EXPECT_GE(link.inFlight(), RealtimeLink::kMaxInFlight); // the bound is checked before each slice
    EXPECT_EQ(link.held(), total - link.inFlight());
    lock.join();

    ASSERT_TRUE(testsupport::spinUntil([&] { return link.stored() == total; })) << link.stored();
    EXPECT_EQ(link.received(), total);
    EXPECT_EQ(link.held(), 0);
    EXPECT_EQ(link.heldDropped(), 0);
    EXPECT_EQ(link.kernelDrops(), 0);
    EXPECT_EQ(link.storeFailures(), 0);
    const auto ports = rows(path, "select sport from log order by rowid");
    ASSERT_EQ(ports.size(), size_t(total));
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(ports[size_t(i)][0].toInt(), i);
}

TEST_F(RealtimeLinkTest, TheSocketIsReadWhileThisThreadIsBusyElsewhere)
{
    ASSERT_TRUE(openLink());
    // Twice what the kernel's buffer holds, sent by this thread without a
    // turn of its event loop: only a reader of its own keeps the kernel from
    // dropping the second half.
    const QByteArray padding(8000, 'p');
    const int count = 2 * link.receiveBufferBytes() / int(padding.size());
    QUdpSocket sender;
    for (int i = 0; i < count; ++i) {
        const QByteArray d = "12/05-14:23:45.1,busy " + padding + ",TCP,10.0.0.5:" + QByteArray::number(i)
            + ",192.168.1.2:80";
        ASSERT_EQ(sender.writeDatagram(d, QHostAddress::LocalHost, port), d.size());
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return link.stored() == count; }))
        << link.stored() << " of " << count << ", dropped " << link.kernelDrops();
    EXPECT_EQ(link.kernelDrops(), 0);
    const auto ports = rows(path, "select sport from log order by rowid");
    ASSERT_EQ(ports.size(), size_t(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(ports[size_t(i)][0].toInt(), i);
}
