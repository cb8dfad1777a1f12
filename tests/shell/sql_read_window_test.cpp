#include "shell/ui/main_window.h"
#include "snort_test_server.h"
#include "test_support.h"

#include <QLineEdit>

#include <gtest/gtest.h>

// A log read, then SQL reads of a day with alerts and of a day without: the
// chart's date corner follows each read, and the empty day is told.
TEST(SqlReadInTheWindow, TheChartShowsTheDayReadAndAnEmptyDayIsTold)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok() && odbc.addSnortDsn(QStringLiteral("snortwindow")));
    testsupport::ProgramFolderCopy folder;
    ASSERT_TRUE(folder.ok());
    Form1 w(folder.path());
    ASSERT_TRUE(w.startupOk()) << w.startupError().toStdString();
    QStringList told;
    w.setMessageSink([&](const QString&, const QString& text) { told << text; });
    bool lastOk = false;
    int reads = 0;
    QObject::connect(&w, &Form1::readFinished, [&](bool ok) {
        ++reads;
        lastOk = ok;
    });
    auto read = [&] {
        const int before = reads;
        EXPECT_TRUE(w.read_and_plot());
        EXPECT_TRUE(testsupport::spinUntil([&] { return reads > before; }));
        return lastOk;
    };
    w.show();

    w.console().settings().logLocation
        = testsupport::writeFile(folder.filePath(QStringLiteral("three.ids")), testsupport::threeAlertLog());
    ASSERT_TRUE(read()) << told.join('\n').toStdString();
    EXPECT_EQ(w.console().histogram().lastAlertDate(), QStringLiteral("06/16"));

    w.console().settings().logSource = LogSource::Sql;
    w.console().settings().sql = testsupport::snortFields(QStringLiteral("snortwindow"));
    w.setLogSourceRow(LogSource::Sql);
    const struct {
        const char* day;
        const char* corner;
        qint64 alerts;
    } days[] = {
        {"2004-05-12", "05/12", 4},
        {"2004-05-14", "05/14", 0},
        {"2004-05-13", "05/13", 1},
    };
    for (const auto& d : days) {
        SCOPED_TRACE(d.day);
        w.log_date()->setText(QString::fromLatin1(d.day));
        ASSERT_TRUE(read()) << told.join('\n').toStdString();
        EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
        EXPECT_EQ(w.console().histogram().lastAlertDate(), QString::fromLatin1(d.corner));
        EXPECT_EQ(w.console().histogram().total(), d.alerts);
        const QString summary = w.readSummary()->text();
        const bool toldEmpty = summary.contains(QStringLiteral("%1 の警告はデータベースにありません").arg(d.day));
        EXPECT_EQ(toldEmpty, d.alerts == 0) << summary.toStdString();
    }
}
