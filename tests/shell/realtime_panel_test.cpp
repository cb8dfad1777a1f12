#include "shell/ui/realtime_panel.h"

#include "base/resident_memory.h"
#include "base/ui/elided_label.h"
#include "shell/ui/main_commands.h"
#include "shell/ui/main_window.h"
#include "view/ui/grid_surface.h"
#include "shell_test_support.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QToolTip>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QStatusBar>
#include <QTableView>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>


namespace {

const QString kStarting = QStringLiteral("Snortリアルタイムセンサーstarting...");

qlonglong rowCount(EventStore& store)
{
    qlonglong n = -1;
    store.query(QStringLiteral("select count(*) from log"), {}, [&](const QVariantList& row) { n = row.value(0).toLongLong(); });
    return n;
}

// The console on a private program folder, its link on a port of its own.
class RealtimePanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.ok());
        window = std::make_unique<Form1>(folder.path());
        ASSERT_TRUE(window->startupOk()) << window->startupError().toStdString();
        panel = window->realtimePanel();
        ASSERT_NE(panel, nullptr);
        // A port the system picks when the link opens, which no other
        // program can be holding.
        window->console().setLinkPort(0);
        panel->setMessageSink([this](const QString& text) { messages << text; });
        window->setMessageSink([this](const QString&, const QString& text) { readMessages << text; });
        button = window->commands()->action(QStringLiteral("realtime"));
        ASSERT_NE(button, nullptr);
    }

    void send(const QList<QByteArray>& datagrams)
    {
        QUdpSocket sender;
        for (const QByteArray& d : datagrams)
            sender.writeDatagram(d, QHostAddress::LocalHost, port);
    }
    // The toolbar button, as the operator presses it; an opened link's port
    // is where datagrams go from then on.
    void press()
    {
        button->trigger();
        if (window->console().link().isOpen())
            port = window->console().link().localPort();
    }

    testsupport::ProgramFolderCopy folder;
    std::unique_ptr<Form1> window;
    RealtimePanel* panel = nullptr;
    QAction* button = nullptr;
    quint16 port = 0;
    QStringList messages;     // the link's
    QStringList readMessages; // the reads'
};

} // namespace

TEST_F(RealtimePanelTest, EachDatagramShowsInTheLogTheMapTheChartAndTheList)
{
    window->readSummary()->setText(QStringLiteral("アドレス行 5 件を検出、5 件を保存")); // an earlier read's
    press();
    EXPECT_TRUE(window->readSummary()->text().isEmpty()); // those rows are gone
    ASSERT_TRUE(window->console().linkOn());
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(window->commands()->Timer3()->isActive());
    EXPECT_EQ(window->commands()->Timer3()->interval(), 200);
    EXPECT_FALSE(window->Frame1()->isHidden());
    EXPECT_EQ(window->sidmsg()->text(), kStarting);
    EXPECT_FALSE(window->linkStatus()->isHidden());
    EXPECT_TRUE(
        window->linkStatus()->text().startsWith(QStringLiteral("リアルタイム: 全送信元を受付、受信 0 件")))
        << window->linkStatus()->text().toStdString();

    send({"12/05-14:23:45.123456,SCAN probe,TCP,10.0.0.5:4711,192.168.1.2:80",
          "12/05-14:24:00.1,SCAN probe,TCP,8.8.8.8,192.168.1.2:80",
          "12/05-14:25:00.1,other,UDP,,192.168.1.2:53"});
    ASSERT_TRUE(testsupport::spinUntil([&] { return window->console().link().received() == 3; }));
    EXPECT_EQ(rowCount(window->console().eventStore()), 2); // the empty source stores nothing
    EXPECT_EQ(window->Label10()->text(),
              QStringLiteral(":other\r\n8.8.8.8:SCAN probe\r\n10.0.0.5:SCAN probe\r\n"));
    // The private source has no place in the geo data: counted for the map's
    // caption, not drawn at 0°N 0°E.
    EXPECT_EQ(window->console().pointList().count(), 1);
    EXPECT_EQ(window->mapPlotter().unlocated(), (UnlocatedCount{1, 1}));
    EXPECT_TRUE(window->Timer1()->isActive());
    EXPECT_EQ(window->console().histogram().at(863), 1);
    EXPECT_EQ(window->console().histogram().lastAlertDate(), QStringLiteral("12/05"));
    // The event list follows within a refresh interval.
    QTableView* grid = window->MSFlexGrid1()->findChild<QTableView*>();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(testsupport::spinUntil([&] {
        const QAbstractItemModel* cells = grid->model();
        for (int r = 0; r < cells->rowCount(); ++r)
            for (int c = 0; c < cells->columnCount(); ++c)
                if (cells->index(r, c).data().toString().contains(QStringLiteral("SCAN probe")))
                    return true;
        return false;
    }));

    // Switching off empties the table, the map's points and the histogram,
    // and takes the live log's lines off the map.
    press();
    EXPECT_FALSE(window->console().linkOn());
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(window->commands()->Timer3()->isActive());
    EXPECT_TRUE(window->Frame1()->isHidden());
    EXPECT_TRUE(window->sidmsg()->text().isEmpty());
    EXPECT_TRUE(window->linkStatus()->isHidden());
    EXPECT_EQ(rowCount(window->console().eventStore()), 0);
    EXPECT_EQ(window->console().pointList().count(), 0);
    EXPECT_EQ(window->mapPlotter().unlocated(), UnlocatedCount{});
    EXPECT_EQ(window->console().histogram().total(), 0);
    EXPECT_TRUE(window->Label10()->text().isEmpty());
    EXPECT_FALSE(window->console().link().isOpen());

    // On again: the port is bound again and the table starts empty.
    press();
    ASSERT_TRUE(window->console().link().isOpen());
    EXPECT_EQ(rowCount(window->console().eventStore()), 0);
    send({"12/05-14:23:45.1,again,TCP,10.0.0.5:1,192.168.1.2:80"});
    ASSERT_TRUE(testsupport::spinUntil([&] { return window->console().link().stored() == 1; }));
    EXPECT_EQ(rowCount(window->console().eventStore()), 1);
    // The log goes on where it was: the new line on top of the earlier ones.
    EXPECT_EQ(window->Label10()->text(),
        QStringLiteral("10.0.0.5:again\r\n:other\r\n8.8.8.8:SCAN probe\r\n10.0.0.5:SCAN probe\r\n"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(RealtimePanelTest, APortInUseIsToldAndTheLinkStaysOff)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress));
    port = holder.localPort();
    window->console().setLinkPort(port);
    press();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QString::number(port))) << messages[0].toStdString();
    EXPECT_FALSE(window->console().linkOn());
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(window->commands()->Timer3()->isActive());
    EXPECT_TRUE(window->Frame1()->isHidden());
    EXPECT_TRUE(window->sidmsg()->text().isEmpty());
}

TEST_F(RealtimePanelTest, TheStatusCountsEachNamedSensorsDatagrams)
{
    // The settings' address named in the options file, and a second sensor.
    ConsoleOptions options;
    options.sensors = {{"127.0.0.1", "dmz"}, {"127.0.0.2", "lan"}};
    QString error;
    ASSERT_TRUE(writeConsoleOptions(folder.path() + "/" + consoleOptionsFileName(), options, &error))
        << error.toStdString();
    window->console().settings().sensorAddress = QStringLiteral("127.0.0.1");
    press();
    ASSERT_TRUE(window->console().linkOn());
    send({"12/05-14:23:45.1,m,TCP,10.0.0.5:1,192.168.1.2:80", "12/05-14:23:45.2,m,TCP,10.0.0.5:1,192.168.1.2:80"});
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return window->linkStatus()->text().contains(QStringLiteral("受信 2 件、センサー別: dmz 2 件"));
    })) << window->linkStatus()->text().toStdString();
}

TEST_F(RealtimePanelTest, RefusedSendersAreCountedBesideTheStatus)
{
    window->console().settings().sensorAddress = QStringLiteral("127.0.0.2");
    press();
    ASSERT_TRUE(window->console().linkOn());
    EXPECT_EQ(window->sidmsg()->text(), kStarting);
    EXPECT_TRUE(window->linkStatus()->text().contains(QStringLiteral("センサー以外から 0 件拒否")));
    send({"12/05-14:23:45.1,m,TCP,10.0.0.5:1,192.168.1.2:80", "12/05-14:23:45.1,m,TCP,10.0.0.5:1,192.168.1.2:80"});
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return window->linkStatus()->text().contains(
            QStringLiteral("センサー以外から 2 件拒否、受信 0 件、受信漏れ 0 件"));
    })) << window->linkStatus()->text().toStdString();
    EXPECT_EQ(rowCount(window->console().eventStore()), 0);
    EXPECT_TRUE(window->Label10()->text().isEmpty());
}

TEST_F(RealtimePanelTest, ALogReplayedWithTheSenderToolIsStoredWhole)
{
    press();
    ASSERT_TRUE(window->console().linkOn());
    QProcess sender;
    sender.start(testsupport::programDir() + QStringLiteral("/orvanta-send"),
                 {QStringLiteral("--port"), QString::number(port), QStringLiteral("--count"), QStringLiteral("500"),
                  QStringLiteral("--rate"), QStringLiteral("5000"), testsupport::programDir() + QStringLiteral("/alert.ids")});
    ASSERT_TRUE(sender.waitForStarted());
    ASSERT_TRUE(testsupport::spinUntil([&] { return sender.state() == QProcess::NotRunning; }));
    EXPECT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
    EXPECT_TRUE(sender.readAllStandardOutput().startsWith("sent=500 "));
    ASSERT_TRUE(testsupport::spinUntil([&] { return rowCount(window->console().eventStore()) == 500; }))
        << rowCount(window->console().eventStore()) << " stored, dropped " << window->console().link().kernelDrops();
    EXPECT_EQ(window->console().link().kernelDrops(), 0);
    // The replayed log's first alert, as the log's own import would store it.
    qlonglong matching = 0;
    window->console().eventStore().query(
        QStringLiteral("select count(*) from log where rowid=1 and sip='88.122.182.90' and sport=34047 and "
                       "dip='203.0.113.11' and dport=3306 and wtime='06/15-00:00:17' and "
                       "event='ET POLICY Suspicious inbound to mySQL port 3306'"),
        {}, [&](const QVariantList& row) { matching = row.value(0).toLongLong(); });
    EXPECT_EQ(matching, 1);
}

TEST_F(RealtimePanelTest, AReadDuringAStormKeepsEveryDatagramAfterTheReadsRows)
{
    // The sample log, read by the operator while the sensor replays it to the
    // link from another process.
    const QString log = testsupport::programDir() + QStringLiteral("/alert.ids");
    const AlertConsole& console = window->console();
    window->console().settings().logLocation = log;
    press();
    ASSERT_TRUE(console.linkOn());
    constexpr qint64 kSent = 3000;
    QProcess sender;
    sender.start(testsupport::programDir() + QStringLiteral("/orvanta-send"),
                 {QStringLiteral("--port"), QString::number(port), QStringLiteral("--count"), QString::number(kSent),
                  QStringLiteral("--rate"), QStringLiteral("3000"), log});
    ASSERT_TRUE(sender.waitForStarted());
    ASSERT_TRUE(testsupport::spinUntil([&] { return console.link().received() >= 300; }));

    bool finished = false;
    QObject::connect(window.get(), &Form1::readFinished, [&](bool ok) { finished = ok; });
    window->commands()->toolbarClicked(QStringLiteral("snort"));
    ASSERT_TRUE(console.isReading());
    // Stored before the read: the read's table replaces them.
    const qint64 receivedBefore = console.link().received();
    qint64 mostHeld = 0;
    ASSERT_TRUE(testsupport::spinUntil([&] {
        mostHeld = std::max(mostHeld, console.linkCounts().held);
        return !console.isReading();
    }));
    ASSERT_TRUE(finished) << readMessages.join('\n').toStdString();
    EXPECT_GT(mostHeld, 0); // the datagrams of the read's time waited for its table

    const qint64 readRows = console.lastImport().alertsStored;
    ASSERT_GT(readRows, 0);
    ASSERT_TRUE(testsupport::spinUntil([&] { return sender.state() == QProcess::NotRunning; }));
    EXPECT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
    const qlonglong expected = readRows + kSent - receivedBefore;
    ASSERT_TRUE(testsupport::spinUntil([&] { return rowCount(window->console().eventStore()) == expected; }))
        << rowCount(window->console().eventStore()) << " rows, " << expected << " expected; held "
        << console.linkCounts().held << ", received " << console.link().received() << ", dropped "
        << console.link().kernelDrops();
    // The rows are committed on the storing thread; the chart counts them as they are announced.
    EXPECT_TRUE(testsupport::spinUntil([&] { return window->console().histogram().total() == expected; }))
        << window->console().histogram().total() << " counted, " << expected << " expected";
    EXPECT_EQ(console.link().kernelDrops(), 0);
    EXPECT_EQ(console.linkCounts().held, 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(RealtimePanelTest, AClickedEventStaysAboveTheMapWhileTheLinkFiguresGoToTheStatusBar)
{
    press();
    ASSERT_TRUE(window->console().linkOn());
    const QString longEvent
        = QStringLiteral("ET EXPLOIT very long rule name ") + QString(300, QLatin1Char('A'));
    send({ "12/05-14:24:00.1," + longEvent.toUtf8() + ",TCP,8.8.8.8,192.168.1.2:80",
        "12/05-14:24:00.1,SCAN probe,TCP,8.8.8.8,192.168.1.2:80" });
    GridSurface& grid = *window->MSFlexGrid1();
    auto rowOf = [&](const QString& event) {
        for (int r = 1; r < grid.rowCount(); ++r)
            if (grid.textAt(r, 1) == event)
                return r;
        return -1;
    };
    ASSERT_TRUE(testsupport::spinUntil(
        [&] { return rowOf(longEvent) > 0 && rowOf(QStringLiteral("SCAN probe")) > 0; }));

    // A name longer than the label: cut with "…", whole in the tooltip.
    auto* sidmsg = qobject_cast<ElidedLabel*>(window->sidmsg());
    ASSERT_NE(sidmsg, nullptr);
    window->show();
    grid.setRow(rowOf(longEvent));
    window->drill_down();
    EXPECT_EQ(sidmsg->text(), longEvent);
    ASSERT_TRUE(sidmsg->isElided());
    ASSERT_EQ(sidmsg->shownLines().size(), 1);
    const QString shown = sidmsg->shownLines()[0];
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(longEvent.startsWith(shown.chopped(1)));
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), sidmsg->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(sidmsg, &help);
    EXPECT_EQ(QToolTip::text(), longEvent);
    QToolTip::hideText();

    // The link's figures keep coming, in the status bar; the name stays.
    send({ "12/05-14:24:01.1,third,TCP,8.8.8.8,192.168.1.2:80" });
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return window->linkStatus()->text().contains(QStringLiteral("受信 3 件、受信漏れ 0 件"));
    })) << window->linkStatus()->text().toStdString();
    EXPECT_EQ(sidmsg->text(), longEvent);

    // A name that fits shows whole, without a tooltip.
    grid.setRow(rowOf(QStringLiteral("SCAN probe")));
    window->drill_down();
    EXPECT_FALSE(sidmsg->isElided());
    EXPECT_EQ(sidmsg->shownLines(), QStringList { QStringLiteral("SCAN probe") });

    // The figures sit in the window's status bar beside the read summary,
    // sharing its width, and show whole or elided with the whole in a tooltip.
    QStatusBar* bar = window->statusBar();
    EXPECT_EQ(window->linkStatus()->parentWidget(), bar);
    window->readSummary()->setText(QStringLiteral("アドレス行 5 件を検出、5 件を保存"));
    for (const QSize size : { QSize(716, 640), QSize(1400, 900) }) {
        window->resize(size);
        QApplication::processEvents();
        const QRect status = window->linkStatus()->geometry();
        EXPECT_TRUE(bar->rect().contains(status)) << size.width();
        EXPECT_FALSE(status.intersects(window->readSummary()->geometry())) << size.width();
        EXPECT_GT(status.width(), bar->width() / 3) << size.width();
    }
    shelltest::saveScreenshot(window.get(), QStringLiteral("realtime_link_status"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(RealtimePanelTest, ASensorHostNameIsLookedUpAfterTheSwitchReturns)
{
    // A name that resolves: the link is on at once and accepts the sensor
    // once the answer has come.
    window->console().settings().sensorAddress = QStringLiteral("localhost");
    press();
    EXPECT_TRUE(window->console().linkOn());
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(
        window->linkStatus()->text().contains(QStringLiteral("センサー localhost のアドレスを問い合わせ中")))
        << window->linkStatus()->text().toStdString();
    send({ "12/05-14:23:45.1,m,TCP,10.0.0.5:1,192.168.1.2:80" });
    ASSERT_TRUE(testsupport::spinUntil([&] { return rowCount(window->console().eventStore()) == 1; }));
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return window->linkStatus()->text().contains(QStringLiteral("センサー以外から 0 件拒否、受信 1 件"));
    })) << window->linkStatus()->text().toStdString();
    press();
    ASSERT_FALSE(window->console().linkOn());

    // A name that does not resolve is told as before, after the switch has
    // returned; the link is off again and the button up.
    window->console().settings().sensorAddress = QStringLiteral("no-such-sensor.invalid");
    press();
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !messages.isEmpty(); }));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("no-such-sensor.invalid"))) << messages[0].toStdString();
    EXPECT_FALSE(window->console().linkOn());
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(window->commands()->Timer3()->isActive());
    EXPECT_TRUE(window->Frame1()->isHidden());
    EXPECT_TRUE(window->linkStatus()->isHidden());
    EXPECT_TRUE(window->sidmsg()->text().isEmpty());
}

TEST_F(RealtimePanelTest, AFloodOfUniqueHugeSourcesAndMessagesStaysBoundedAndIsCounted)
{
    press();
    ASSERT_TRUE(window->console().linkOn());
    const AlertConsole& console = window->console();
    // Sends count datagrams in parts the receive buffer holds, each taken
    // before the next.
    auto flood = [&](int count, const std::function<QByteArray(int)>& datagram) {
        const int perPart = std::max(1, console.link().receiveBufferBytes() / 2 / 65536);
        for (int i = 0; i < count; i += perPart) {
            const qint64 before = console.link().received();
            QList<QByteArray> part;
            for (int k = i; k < std::min(count, i + perPart); ++k)
                part << datagram(k);
            send(part);
            ASSERT_TRUE(
                testsupport::spinUntil([&] { return console.link().received() == before + part.size(); }));
        }
    };
    // Ordinary alerts: 100 rules from ten unlocated addresses.
    flood(100, [](int i) {
        return QStringLiteral("12/05-14:23:45.1,rule %1,TCP,10.0.0.%2:1,192.168.1.2:80")
            .arg(i)
            .arg(i % 10)
            .toUtf8();
    });
    window->grab();
    [[maybe_unused]] const qint64 memoryBefore = resident_memory::heldBytes();

    // Every datagram with a source and a message of its own, 30,000 characters each.
    constexpr int kHuge = 1000;
    flood(kHuge, [](int i) {
        const QByteArray unique = QByteArray::number(i).leftJustified(30000, 'x');
        return "12/05-14:23:46.1,m" + unique + ",TCP,s" + unique + ":1,192.168.1.2:80";
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return console.link().stored() == 100 + kHuge; }));
    EXPECT_EQ(console.link().kernelDrops(), 0);
    EXPECT_EQ(rowCount(window->console().eventStore()), 100 + kHuge); // the table keeps them whole

    // The list shows the ordinary rules whole and counts the rest.
    EXPECT_EQ(console.tally().events(), 100);
    EXPECT_EQ(console.tally().leftOut(), kHuge);
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return window->linkStatus()->text().contains(QStringLiteral("イベント一覧に載らない警告 1,000 件"));
    })) << window->linkStatus()->text().toStdString();
    GridSurface& grid = *window->MSFlexGrid1();
    int listed = 0;
    for (int r = 1; r < grid.rowCount(); ++r) {
        listed += grid.textAt(r, 1).isEmpty() ? 0 : 1;
        EXPECT_LT(grid.textAt(r, 1).size(), 100) << r;
    }
    EXPECT_EQ(listed, 100);
    // Made-up sources are unlocated alerts, never addresses.
    EXPECT_EQ(console.unlocated(), (UnlocatedCount { 100 + kHuge, 10 }));
    EXPECT_EQ(window->mapPlotter().unlocated(), console.unlocated());

    // 60 MB arrived; kept whole it would have grown the console by several
    // times that (tally, address set, the writer's lookups, the list).
    // (Under AddressSanitizer freed blocks wait in its quarantine, so the
    // resident size says nothing about what the console keeps.)
#ifndef __SANITIZE_ADDRESS__
    window->grab();
    const qint64 grown = resident_memory::heldBytes() - memoryBefore;
    EXPECT_LT(grown, 30 * 1024 * 1024) << grown / 1024 / 1024 << " MB";
#endif
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST(RealtimePanelStatus, SaysWhyDatagramsWaitToBeStored)
{
    LinkCounts counts;
    counts.on = true;
    counts.held = 12;
    counts.holding = true;
    EXPECT_TRUE(RealtimePanel::linkStatusText(counts).contains(QStringLiteral("ログ読み取り中のため 12 件が保存待ち")));
    counts.holding = false;
    EXPECT_TRUE(RealtimePanel::linkStatusText(counts).contains(QStringLiteral("保存が追いつかず 12 件が保存待ち")));
    counts.held = 0;
    EXPECT_FALSE(RealtimePanel::linkStatusText(counts).contains(QStringLiteral("保存待ち")));
}

TEST(RealtimePanelStatus, DropsWithABufferTheSystemCutShortNameTheCap)
{
    LinkCounts counts;
    counts.on = true;
    const QString hint = QStringLiteral("受信バッファが OS の上限 net.core.rmem_max により 416 KB に制限されています");
    struct Case {
        qint64 drops;
        int bufferBytes;
        bool hinted;
    };
    for (const Case& c : {Case {5, 425984, true}, Case {0, 425984, false},
             Case {5, RealtimeLink::kReceiveBufferBytes, false}, Case {5, 0, false}}) {
        counts.kernelDrops = c.drops;
        counts.receiveBufferBytes = c.bufferBytes;
        EXPECT_EQ(RealtimePanel::linkStatusText(counts).contains(hint), c.hinted) << c.drops << " " << c.bufferBytes;
    }
}
