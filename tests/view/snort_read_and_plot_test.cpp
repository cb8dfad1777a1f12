#include "shell/ui/main_window.h"
#include "snort_test_server.h"
#include "test_support.h"
#include "view/map_plot.h"
#include "view/ui/grid_surface.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

qlonglong rowCount(EventStore& store)
{
    qlonglong n = -1;
    store.query(QStringLiteral("select count(*) from log"), {}, [&](const QVariantList& row) { n = row.value(0).toLongLong(); });
    return n;
}

} // namespace

TEST(SnortReadAndPlot, ReadsTheDayInLogDateIntoTableMapChartAndList)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok() && odbc.addSnortDsn(QStringLiteral("snortcycle")));
    testsupport::ProgramFolderCopy folder;
    ASSERT_TRUE(folder.ok());
    Form1 w(folder.path());
    ASSERT_TRUE(w.startupOk()) << w.startupError().toStdString();
    QStringList told;
    w.setMessageSink([&](const QString&, const QString& text) { told << text; });
    int reads = 0;
    bool lastOk = false;
    QObject::connect(&w, &Form1::readFinished, [&](bool ok) {
        ++reads;
        lastOk = ok;
    });
    w.console().settings().logSource = LogSource::Sql;
    w.console().settings().sql = testsupport::snortFields(QStringLiteral("snortcycle"), QStringLiteral("mirex"));
    w.setLogSourceRow(LogSource::Sql);
    w.show();
    auto read = [&](const QString& date) {
        w.log_date()->setText(date);
        const int before = reads;
        EXPECT_TRUE(w.read_and_plot());
        EXPECT_TRUE(testsupport::spinUntil([&] { return reads > before; }));
        return lastOk;
    };

    ASSERT_TRUE(read(QStringLiteral("2004-05-12"))) << told.join('\n').toStdString();
    EXPECT_TRUE(told.isEmpty());
    EXPECT_EQ(rowCount(w.console().eventStore()), 4);
    EXPECT_EQ(w.console().histogram().total(), 4);
    EXPECT_EQ(w.console().histogram().at(5), 1);
    EXPECT_EQ(w.console().histogram().at(1439), 1);
    EXPECT_GE(w.console().pointList().count(), 1);
    EXPECT_EQ(w.MSFlexGrid1()->textAt(1, 0), QStringLiteral("2"));
    EXPECT_EQ(w.MSFlexGrid1()->textAt(1, 1).trimmed(), QStringLiteral("WEB-IIS cmd.exe access"));
    EXPECT_FALSE(w.Label4()->text().isEmpty());
    EXPECT_EQ(w.console().histogram().lastAlertDate(), QStringLiteral("05/12")); // the chart's date corner
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A date that is not one, or a data source that fails: a message, and
    // the table, histogram and list stay as the last good read left them.
    w.console().settings().sql[5] = QStringLiteral("Secret-42"); // what the message must never show
    const struct {
        const char* date;
        const char* dsn;
        const char* told;
    } cases[] = {
        {"2004-05-12' or '1'='1", "snortcycle", "日付ではありません"},
        {"12/05/2004", "snortcycle", "日付ではありません"},
        {"2004-05-12", "nosuchdsn", "nosuchdsn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        told.clear();
        w.console().settings().sql[0] = QString::fromLatin1(c.dsn);
        EXPECT_FALSE(read(QString::fromLatin1(c.date)));
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains(QString::fromUtf8(c.told))) << told[0].toStdString();
        EXPECT_FALSE(told[0].contains(QStringLiteral("Secret-42")));
        EXPECT_EQ(rowCount(w.console().eventStore()), 4);
        EXPECT_EQ(w.console().histogram().total(), 4);
        EXPECT_EQ(w.MSFlexGrid1()->textAt(1, 0), QStringLiteral("2"));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    // A day without alerts: said in the summary, and the chart's date corner
    // shows that day, not the one read before.
    told.clear();
    w.console().settings().sql
        = testsupport::snortFields(QStringLiteral("snortcycle"), QStringLiteral("mirex"));
    ASSERT_TRUE(read(QStringLiteral("2004-05-14"))) << told.join('\n').toStdString();
    EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
    EXPECT_EQ(rowCount(w.console().eventStore()), 0);
    EXPECT_EQ(w.console().histogram().lastAlertDate(), QStringLiteral("05/14"));
    EXPECT_TRUE(
        w.readSummary()->text().contains(QStringLiteral("2004-05-14 の警告はデータベースにありません")))
        << w.readSummary()->text().toStdString();
}
