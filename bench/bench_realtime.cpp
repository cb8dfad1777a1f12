// The realtime link under an attack storm: a sender on loopback sends 200,000
// datagrams at a steady 20,000 a second (tools/orvanta-send) three times:
//  1. to the console (offscreen) with the link switched on, right after a
//     flood of 3,000 datagrams each carrying a source and a message of its
//     own, 30,000 characters each (what the console's memory grew by, and
//     that the storm is still taken whole after it): datagrams sent, events
//     stored, datagrams dropped (by the kernel, or by the link once what it keeps
//     while its store is behind is full), the longest event-loop stall;
//  2. to a bare receive loop that only counts datagrams (the limit);
//  3. to the console handling each datagram the plain way, one at a time with
//     the whole refresh (row, live log, location update of the address, chart,
//     event list query) per datagram: its drops show why the link coalesces.
// Ends with: sent=… stored=… lost=… stall_ms=… bare_lost=… per_datagram_lost=…
// flood_sent=… flood_stored=… flood_grown_mb=…

#include "base/resident_memory.h"
#include "bench_support.h"

#include "geo/geoipcity.h"
#include "ingest/sensor_datagram.h"
#include "ingest/realtime_link.h"
#include "ingest/udp_drops.h"
#include "shell/ui/main_window.h"
#include "shell/ui/realtime_panel.h"
#include "store/event_writer.h"
#include "view/live_log.h"
#include "view/ui/event_list_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <functional>


namespace {

const int kDatagrams = int(benchSize(200000));
constexpr int kRate = 20000;
const QString kData = QStringLiteral(ORVANTA_BENCH_DATA);
const QString kProgram = QStringLiteral(ORVANTA_PROGRAM_DIR);

quint16 freePort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress);
    return probe.localPort();
}

struct Storm {
    qint64 sent = -1;
    double stallMs = 0;
};

// Sends the storm to port while the event loop runs; then keeps the loop
// running until busy() is false (or 30 s pass). The longest gap between two
// turns of a 10 ms timer, beyond its period, is the stall.
Storm runStorm(const QString& log, quint16 port, const std::function<bool()>& busy)
{
    Storm storm;
    QProcess sender;
    sender.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer gap;
    double longest = 0;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed() / 1e6 - 10);
        gap.restart();
    });
    QEventLoop loop;
    QObject::connect(&sender, &QProcess::finished, &loop, &QEventLoop::quit);
    sender.start(kProgram + QStringLiteral("/orvanta-send"),
                 {QStringLiteral("--port"), QString::number(port), QStringLiteral("--rate"), QString::number(kRate),
                  QStringLiteral("--count"), QString::number(kDatagrams), log});
    if (!sender.waitForStarted())
        return storm;
    gap.start();
    probe.start();
    loop.exec();
    probe.stop();
    storm.stallMs = std::max(0.0, longest);
    QElapsedTimer tail;
    tail.start();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (!busy() || tail.elapsed() > 30000)
            loop.quit();
    });
    check.start(50);
    loop.exec();
    const QByteArray out = sender.readAllStandardOutput();
    if (out.startsWith("sent="))
        storm.sent = out.mid(5, out.indexOf(' ') - 5).toLongLong();
    return storm;
}

// True until counter() has not moved for half a second.
std::function<bool()> stillMoving(std::function<qint64()> counter)
{
    auto last = std::make_shared<qint64>(-1);
    auto since = std::make_shared<QElapsedTimer>();
    return [=] {
        const qint64 now = counter();
        if (now != *last) {
            *last = now;
            since->start();
        }
        return since->elapsed() < 500;
    };
}

qint64 rowCount(EventStore& store)
{
    qint64 n = -1;
    store.query(QStringLiteral("select count(*) from log"), {}, [&](const QVariantList& row) { n = row.value(0).toLongLong(); });
    return n;
}

struct Flood {
    qint64 sent = 0;
    qint64 stored = 0;
    double grownMb = 0;
};

// Sends count datagrams, each with a source and a message of its own of 30,000
// characters, to the console's link, in parts the receive buffer holds, each
// taken before the next is sent.
Flood runFlood(Form1& window, int count)
{
    const RealtimeLink& link = window.console().link();
    const qint64 storedBefore = link.stored();
    const qint64 memoryBefore = resident_memory::heldBytes();
    Flood flood;
    QUdpSocket sender;
    const int perPart = std::max(1, link.receiveBufferBytes() / 2 / 65536);
    QElapsedTimer clock;
    clock.start();
    // received() less held(): what came back from the store, not what is
    // merely kept while the store is behind.
    const qint64 storedOrFailedBefore = link.received() - link.held();
    for (int i = 0; i < count && clock.elapsed() < 120000;) {
        for (const int end = std::min(count, i + perPart); i < end; ++i) {
            const QByteArray unique = QByteArray::number(i).leftJustified(30000, 'x');
            const QByteArray datagram
                = "12/05-14:23:46.1,m" + unique + ",TCP,s" + unique + ":1,192.168.1.2:80";
            if (sender.writeDatagram(datagram, QHostAddress::LocalHost, link.localPort()) == datagram.size())
                ++flood.sent;
        }
        while (link.received() - link.held() - storedOrFailedBefore < flood.sent && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    while (link.stored() - storedBefore < flood.sent && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    window.grab(); // the list and the labels as drawn
    flood.stored = link.stored() - storedBefore;
    flood.grownMb = double(resident_memory::heldBytes() - memoryBefore) / (1024 * 1024);
    return flood;
}

// The plain way: each datagram handled alone, with every step redrawn.
class PerDatagramPath : public QObject {
public:
    PerDatagramPath(Form1& window, quint16 port)
        : m_window(window)
        , m_writer(window.console().eventStore(), window.console().geoReader())
    {
        m_socket.bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress);
        m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 * 1024 * 1024);
        connect(&m_socket, &QUdpSocket::readyRead, this, &PerDatagramPath::one);
    }
    quint16 port() const { return m_socket.localPort(); }
    qint64 handled() const { return m_handled; }
    qint64 drops() const { return udpSocketDrops(m_socket.socketDescriptor()); }

private:
    void one()
    {
        const SensorAlert a = sensor_datagram::parse(QString::fromUtf8(m_socket.receiveDatagram().data()));
        ++m_handled;
        if (a.hasTimeStamp) {
            m_window.console().histogram().setLastAlertDate(a.alertDate);
            if (a.minuteOfDay >= 0)
                m_window.console().histogram().countSlot(a.minuteOfDay);
        }
        m_writer.addlist(a.sip, a.sport, a.dip, a.dport, a.message, a.wtime);
        m_log.log_udp(a.sip, a.message);
        m_window.Label10()->setText(m_log.text());
        geoipcity& geo = m_window.console().geoReader();
        geo.GeoIP_record_by_addr(a.sip);
        const QString city = EventWriter::cleanCity(geo.city());
        m_window.console().pointList().append(QStringView(geo.latitude()), QStringView(geo.longtude()));
        set_cityinfo(m_window.console().eventStore(), a.sip, city, geo.country(), geo.latitude(), geo.longtude());
        if (!m_window.Timer1()->isActive())
            m_window.Timer1()->start();
        m_window.drawChart(m_window.colours().chart);
        refresh_event_list(*m_window.MSFlexGrid1(), m_window.console().eventStore());
    }

    Form1& m_window;
    EventWriter m_writer;
    LiveLog m_log;
    QUdpSocket m_socket;
    qint64 m_handled = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString error;
    const qint64 logAlerts = benchSize(20000);
    const QString log = kData
        + QStringLiteral("/realtime-%1.ids")
              .arg(logAlerts == 20000 ? QStringLiteral("20k") : QString::number(logAlerts));
    QTemporaryDir dir;
    if ((!QFile::exists(log) && !generateAlertLog(log, logAlerts, &error)) || !dir.isValid()
        || !linkProgramFolder(kProgram, dir.path(), &error)) {
        std::fprintf(stderr, "bench_realtime: %s\n", qPrintable(error));
        return 1;
    }
    Form1 window(dir.path());
    if (!window.startupOk()) {
        std::fprintf(stderr, "bench_realtime: %s\n", qPrintable(window.startupError()));
        return 1;
    }
    window.setMessageSink([](const QString&, const QString&) {});
    window.show();
    QCoreApplication::processEvents();
    std::printf("storm: %d datagrams at %d a second on loopback (tools/orvanta-send)\n", kDatagrams, kRate);

    // 1. The console with the link on.
    RealtimePanel* panel = window.realtimePanel();
    window.console().setLinkPort(freePort());
    panel->setMessageSink([](const QString& text) { std::fprintf(stderr, "bench_realtime: %s\n", qPrintable(text)); });
    panel->realtime_sencer();
    if (!panel->running())
        return 1;
    const Flood flood = runFlood(window, int(benchSize(3000)));
    std::printf(
        "flood first: sent %lld datagrams of unique 30,000-character sources and messages, stored %lld, "
        "memory grew %.1f MB (aim: a few MB; kept whole it was near 800 MB)\n",
        static_cast<long long>(flood.sent), static_cast<long long>(flood.stored), flood.grownMb);
    const qint64 rowsBefore = rowCount(window.console().eventStore());
    const RealtimeLink& link = window.console().link();
    const auto dropped = [&] { return link.kernelDrops() + link.heldDropped(); };
    const qint64 lostBefore = dropped();
    // Until what the link keeps or has handed on is stored, and nothing more comes.
    const std::function<bool()> moving = stillMoving([&] { return link.received(); });
    const Storm console = runStorm(log, window.console().linkPort(),
        [&] { return link.held() + link.inFlight() > 0 || moving(); });
    const qint64 stored = rowCount(window.console().eventStore()) - rowsBefore;
    const qint64 lost = dropped() - lostBefore;
    std::printf("console, link on: sent %lld, received %lld, stored %lld, lost %lld (dropped by the kernel, receive buffer %d bytes, or by the link, its store behind and its hold full), "
                "longest event-loop stall %.1f ms (aim: nothing lost, under 100 ms); store failures %lld\n",
                static_cast<long long>(console.sent), static_cast<long long>(window.console().link().received()),
                static_cast<long long>(stored), static_cast<long long>(lost), window.console().link().receiveBufferBytes(), console.stallMs,
                static_cast<long long>(window.console().link().storeFailures()));
    panel->realtime_sencer(); // off: the table, map and chart are emptied

    // 2. A bare receive loop that only counts.
    qint64 bareLost = -1;
    {
        QUdpSocket bare;
        qint64 counted = 0;
        bare.bind(QHostAddress::Any, freePort(), QAbstractSocket::DontShareAddress);
        bare.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 * 1024 * 1024);
        QObject::connect(&bare, &QUdpSocket::readyRead, [&] {
            while (bare.hasPendingDatagrams()) {
                bare.receiveDatagram();
                ++counted;
            }
        });
        const Storm storm = runStorm(log, bare.localPort(), stillMoving([&] { return counted; }));
        bareLost = udpSocketDrops(bare.socketDescriptor());
        std::printf("bare receive loop: sent %lld, counted %lld, lost %lld, longest stall %.1f ms\n",
                    static_cast<long long>(storm.sent), static_cast<long long>(counted),
                    static_cast<long long>(bareLost), storm.stallMs);
    }

    // 3. Every datagram handled alone with the whole refresh. Measured until
    // the sender ends: what then still waits in the buffer would take minutes
    // more to show and is not counted as lost.
    qint64 perDatagramLost = -1;
    {
        PerDatagramPath path(window, freePort());
        const Storm storm = runStorm(log, path.port(), [] { return false; });
        perDatagramLost = path.drops();
        std::printf("per-datagram refresh: sent %lld, handled %lld during the storm, lost %lld, "
                    "longest stall %.1f ms\n",
                    static_cast<long long>(storm.sent), static_cast<long long>(path.handled()),
                    static_cast<long long>(perDatagramLost), storm.stallMs);
    }
    std::printf("sent=%lld stored=%lld lost=%lld stall_ms=%.1f bare_lost=%lld per_datagram_lost=%lld "
                "flood_sent=%lld flood_stored=%lld flood_grown_mb=%.1f\n",
        static_cast<long long>(console.sent), static_cast<long long>(stored), static_cast<long long>(lost),
        console.stallMs, static_cast<long long>(bareLost), static_cast<long long>(perDatagramLost),
        static_cast<long long>(flood.sent), static_cast<long long>(flood.stored), flood.grownMb);
    return 0;
}
