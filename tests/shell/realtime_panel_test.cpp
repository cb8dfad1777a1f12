#include "shell/ui/realtime_panel.h"

#include "shell/ui/main_commands.h"
#include "shell/ui/main_window.h"
#include "view/ui/grid_surface.h"
#include "test_support.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QTableWidget>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>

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
    EXPECT_EQ(window->sidmsg()->text(), kStarting + QStringLiteral("（全送信元を受付）"));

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
    QTableWidget* grid = window->MSFlexGrid1()->findChild<QTableWidget*>();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(testsupport::spinUntil([&] {
        for (int r = 0; r < grid->rowCount(); ++r)
            for (int c = 0; c < grid->columnCount(); ++c)
                if (grid->item(r, c) && grid->item(r, c)->text().contains(QStringLiteral("SCAN probe")))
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
    ASSERT_TRUE(testsupport::spinUntil([&] { return rowCount(window->console().eventStore()) == 1; }));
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

TEST_F(RealtimePanelTest, RefusedSendersAreCountedBesideTheStatus)
{
    window->console().settings().sensorAddress = QStringLiteral("127.0.0.2");
    press();
    ASSERT_TRUE(window->console().linkOn());
    EXPECT_EQ(window->sidmsg()->text(), kStarting + QStringLiteral("（センサー以外から 0 件拒否）"));
    send({"12/05-14:23:45.1,m,TCP,10.0.0.5:1,192.168.1.2:80", "12/05-14:23:45.1,m,TCP,10.0.0.5:1,192.168.1.2:80"});
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return window->sidmsg()->text() == kStarting + QStringLiteral("（センサー以外から 2 件拒否）");
    })) << window->sidmsg()->text().toStdString();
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
    EXPECT_EQ(console.link().kernelDrops(), 0);
    EXPECT_EQ(console.linkCounts().held, 0);
    EXPECT_EQ(window->console().histogram().total(), expected);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}
