#include "shell/alert_console.h"

#include "test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

// The console's interval reads of a log file that grows.

namespace {

const QByteArray kAppended = "[**] [1:1000004:1] SCAN probe [**]\n"
                             "[Classification: Attempted Information Leak] [Priority: 2] \n"
                             "06/17-00:00:30.000000 81.2.69.160:5001 -> 203.0.113.30:23\n"
                             "TCP TTL:118 TOS:0x0 ID:4 IpLen:20 DgmLen:60 DF\n\n";

class ConsoleReread : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.ok());
        console = std::make_unique<AlertConsole>(folder.path());
        QString error;
        ASSERT_TRUE(console->prepareFolder(&error)) << error.toStdString();
        ASSERT_TRUE(console->openStoreAndReader(&error)) << error.toStdString();
        log = testsupport::writeFile(
            folder.filePath(QStringLiteral("logs/alert.ids")), testsupport::threeAlertLog());
        console->settings().logLocation = log;
        QObject::connect(console.get(), &AlertConsole::readFinished, [this](bool ok) {
            ++reads;
            lastOk = ok;
        });
    }

    // One read to its end.
    bool read(bool automatic)
    {
        const int before = reads;
        return console->read(QString(), Qt::black, automatic)
            && testsupport::spinUntil([&] { return reads > before; }) && lastOk;
    }

    void append(const QByteArray& bytes)
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }

    qlonglong rows()
    {
        qlonglong n = -1;
        console->eventStore().query(QStringLiteral("select count(*) from log"), {},
            [&](const QVariantList& row) { n = row.value(0).toLongLong(); });
        return n;
    }

    testsupport::ProgramFolderCopy folder;
    std::unique_ptr<AlertConsole> console;
    QString log;
    int reads = 0;
    bool lastOk = false;
};

} // namespace

TEST_F(ConsoleReread, OnlyTheIntervalReadOfAGrownLogTakesTheAppendedBytes)
{
    ASSERT_TRUE(read(true)); // the first read is whole, whoever starts it
    EXPECT_EQ(console->lastImport().resumedAt, 0);
    const qint64 firstEnd = QFile(log).size();

    append(kAppended);
    ASSERT_TRUE(read(true));
    EXPECT_EQ(console->lastImport().resumedAt, firstEnd);
    EXPECT_EQ(console->lastImport().alertsStored, 1);
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(console->histogram().total(), 4); // the whole log's chart
    EXPECT_EQ(console->histogram().at(0), 1);
    EXPECT_EQ(console->histogram().lastAlertDate(), QStringLiteral("06/17"));
    EXPECT_EQ(console->pointList().count(), 2);

    // The operator's read is whole, and so is the interval read after a log rotated.
    append(kAppended);
    ASSERT_TRUE(read(false));
    EXPECT_EQ(console->lastImport().resumedAt, 0);
    EXPECT_EQ(rows(), 5);
    ASSERT_TRUE(QFile::remove(log));
    testsupport::writeFile(log, testsupport::threeAlertLog());
    ASSERT_TRUE(read(true));
    EXPECT_EQ(console->lastImport().resumedAt, 0);
    EXPECT_EQ(rows(), 3);
}
