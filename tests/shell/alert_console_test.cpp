#include "shell/alert_console.h"

#include "test_support.h"

#include <QFile>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <memory>

// The console without any window: reads, the realtime link and both at once.

namespace {

qlonglong rowCount(EventStore& store)
{
    qlonglong n = -1;
    store.query(QStringLiteral("select count(*) from log"), {},
        [&](const QVariantList& row) { n = row.value(0).toLongLong(); });
    return n;
}

QStringList events(EventStore& store)
{
    QStringList out;
    store.query(QStringLiteral("select event from log order by rowid"), {},
        [&](const QVariantList& row) { out << row.value(0).toString().trimmed(); });
    return out;
}

class AlertConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.ok());
        console = std::make_unique<AlertConsole>(folder.path());
        QString error;
        ASSERT_TRUE(console->prepareFolder(&error)) << error.toStdString();
        ASSERT_TRUE(console->openStoreAndReader(&error)) << error.toStdString();
        console->setLinkPort(0); // a port no other program holds
        console->settings().logLocation = testsupport::writeFile(
            folder.filePath(QStringLiteral("logs/alert.ids")), testsupport::threeAlertLog());
        QObject::connect(console.get(), &AlertConsole::readFinished, [this](bool ok) {
            ++reads;
            lastOk = ok;
        });
        QObject::connect(
            console.get(), &AlertConsole::problem, [this](const QString& text) { problems << text; });
    }

    // Starts a read; finishRead() waits for its end.
    bool startRead()
    {
        readsBefore = reads;
        return console->read(QString());
    }
    bool finishRead()
    {
        return testsupport::spinUntil([&] { return reads > readsBefore; }) && lastOk;
    }

    void send(const QList<QByteArray>& datagrams)
    {
        QUdpSocket sender;
        for (const QByteArray& d : datagrams)
            sender.writeDatagram(d, QHostAddress::LocalHost, console->linkPort());
    }
    // Waits until every datagram sent so far is stored (none held or waiting).
    bool settled(qint64 received)
    {
        return testsupport::spinUntil(
            [&] { return console->link().received() == received && console->linkCounts().held == 0; });
    }
    qlonglong rows() { return rowCount(console->eventStore()); }

    testsupport::ProgramFolderCopy folder;
    std::unique_ptr<AlertConsole> console;
    int reads = 0;
    int readsBefore = 0;
    bool lastOk = false;
    QStringList problems;
};

const QByteArray kLocated = "12/05-14:24:00.1,SCAN probe,TCP,8.8.8.8,192.168.1.2:80";
const QByteArray kPrivate = "12/05-14:23:45.1,SCAN probe,TCP,10.0.0.5:4711,192.168.1.2:80";
const QByteArray kNoSource = "12/05-14:25:00.1,other,UDP,,192.168.1.2:53";

} // namespace

TEST_F(AlertConsoleTest, AReadABurstAndAReadWhileTheLinkRunsKeepTableChartAndMapTogether)
{
    // A read: three alerts from two located sources.
    ASSERT_TRUE(startRead());
    EXPECT_TRUE(console->isReading());
    EXPECT_FALSE(console->read(QString())); // one read at a time
    ASSERT_TRUE(finishRead());
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(console->histogram().total(), 3);
    EXPECT_EQ(console->pointList().count(), 2);
    EXPECT_EQ(console->unlocated(), UnlocatedCount {});

    // The link on empties everything; a burst adds what it stores: the empty
    // source neither counts in the chart nor gets a point.
    int cleared = 0;
    QObject::connect(console.get(), &AlertConsole::tableCleared, [&] { ++cleared; });
    QString error;
    ASSERT_TRUE(console->switchLink(true, &error)) << error.toStdString();
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(console->histogram().total(), 0);
    EXPECT_EQ(console->pointList().count(), 0);
    send({ kPrivate, kLocated, kNoSource });
    ASSERT_TRUE(settled(3));
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(console->histogram().total(), 2);
    EXPECT_EQ(console->histogram().at(14 * 60 + 25), 0);
    EXPECT_EQ(console->pointList().count(), 1);
    EXPECT_EQ(console->unlocated(), (UnlocatedCount { 1, 1 }));
    ASSERT_EQ(console->tally().rows().size(), 1u);
    EXPECT_EQ(console->tally().rows()[0].count, 2);

    // A read while the link runs: the read's table, then what came meanwhile.
    ASSERT_TRUE(startRead());
    send({ kLocated, kPrivate });
    ASSERT_TRUE(finishRead());
    ASSERT_TRUE(settled(5));
    EXPECT_EQ(events(console->eventStore()),
        QStringList({ QStringLiteral("WEB-IIS cmd.exe access"), QStringLiteral("WEB-IIS cmd.exe access"),
            QStringLiteral("SCAN nmap XMAS"), QStringLiteral("SCAN probe"), QStringLiteral("SCAN probe") }));
    EXPECT_EQ(console->histogram().total(), 5);
    EXPECT_EQ(console->pointList().count(), 3);
    EXPECT_EQ(console->unlocated(), (UnlocatedCount { 1, 1 }));
    qint64 tallied = 0;
    for (const EventCount& row : console->tally().rows())
        tallied += row.count;
    EXPECT_EQ(tallied, 5);

    // Switched on again while a read runs: the same rule.
    ASSERT_TRUE(startRead());
    ASSERT_TRUE(console->switchLink(false, &error));
    ASSERT_TRUE(console->switchLink(true, &error)) << error.toStdString();
    send({ kLocated });
    ASSERT_TRUE(finishRead());
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(events(console->eventStore()).constLast(), QStringLiteral("SCAN probe"));
    EXPECT_EQ(console->histogram().total(), 4);
    EXPECT_EQ(console->pointList().count(), 3);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

TEST_F(AlertConsoleTest, AFailedReadLeavesTheTableAndTheLinkStoresWhatItHeld)
{
    ASSERT_TRUE(console->switchLink(true));
    send({ kLocated });
    ASSERT_TRUE(settled(1));
    QString failure;
    QObject::connect(console.get(), &AlertConsole::readFailed, [&](const QString& text) { failure = text; });
    console->settings().logLocation = folder.filePath(QStringLiteral("logs/missing.ids"));
    ASSERT_TRUE(startRead());
    send({ kPrivate });
    EXPECT_FALSE(finishRead());
    EXPECT_TRUE(failure.contains(QStringLiteral("missing.ids"))) << failure.toStdString();
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(console->histogram().total(), 2);
}

TEST_F(AlertConsoleTest, OnlyTheIntervalReadOfAGrownLogTakesTheAppendedBytes)
{
    const QString log = console->settings().logLocation;
    const auto read = [&](bool automatic) {
        readsBefore = reads;
        return console->read(QString(), Qt::black, automatic) && finishRead();
    };
    const auto append = [&] {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("[**] [1:1000004:1] SCAN probe [**]\n"
                   "[Classification: Attempted Information Leak] [Priority: 2] \n"
                   "06/17-00:00:30.000000 81.2.69.160:5001 -> 203.0.113.30:23\n"
                   "TCP TTL:118 TOS:0x0 ID:4 IpLen:20 DgmLen:60 DF\n\n");
    };
    ASSERT_TRUE(read(true)); // the first read is whole, whoever starts it
    EXPECT_EQ(console->lastImport().resumedAt, 0);
    const qint64 firstEnd = QFile(log).size();

    append();
    ASSERT_TRUE(read(true));
    EXPECT_EQ(console->lastImport().resumedAt, firstEnd);
    EXPECT_EQ(console->lastImport().alertsStored, 1);
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(console->histogram().total(), 4); // the whole log's chart
    EXPECT_EQ(console->histogram().at(0), 1);
    EXPECT_EQ(console->histogram().lastAlertDate(), QStringLiteral("06/17"));
    EXPECT_EQ(console->pointList().count(), 2);

    // The operator's read is whole, and so is the interval read of a log written anew.
    append();
    ASSERT_TRUE(read(false));
    EXPECT_EQ(console->lastImport().resumedAt, 0);
    EXPECT_EQ(rows(), 5);
    ASSERT_TRUE(QFile::remove(log));
    testsupport::writeFile(log, testsupport::threeAlertLog());
    ASSERT_TRUE(read(true));
    EXPECT_EQ(console->lastImport().resumedAt, 0);
    EXPECT_EQ(rows(), 3);
}
