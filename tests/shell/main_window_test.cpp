#include "shell/ui/config_dialog.h"
#include "shell/ui/main_commands.h"
#include "shell/ui/main_window.h"
#include "shell/ui/status_window.h"
#include "view/ui/grid_surface.h"
#include "view/ui/picture_surface.h"
#include "shell_test_support.h"
#include "test_support.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>

#include <gtest/gtest.h>

namespace {

QRect designPixels(int left, int top, int width, int height)
{
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

qlonglong rowCount(EventStore& store)
{
    qlonglong n = -1;
    store.query(QStringLiteral("select count(*) from log"), {}, [&](const QVariantList& row) { n = row.value(0).toLongLong(); });
    return n;
}

} // namespace

TEST(MainWindow, StartsFromTheStagedProgramFolderWithItsCaption)
{
    testsupport::ProgramFolderCopy folder;
    ASSERT_TRUE(folder.ok());
    Form1 window(folder.path());
    ASSERT_TRUE(window.startupOk()) << window.startupError().toStdString();
    window.show();
    EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("Orvanta V1.40 report+")));
    EXPECT_FALSE(window.Timer1()->isActive());
    EXPECT_EQ(window.Timer1()->interval(), 500);
    EXPECT_FALSE(statusWindow() && statusWindow()->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Reading the settings built the five reports.
    EXPECT_TRUE(window.console().reportTable().isFilled());
    EXPECT_FALSE(window.console().reportTable().report(ReportTable::kLastReport).statement.isEmpty());
}

TEST(MainWindow, EveryStartBeginsWithAnEmptyEventTable)
{
    testsupport::ProgramFolderCopy folder;
    ASSERT_TRUE(folder.ok());
    {
        Form1 first(folder.path());
        ASSERT_TRUE(first.startupOk()) << first.startupError().toStdString();
        ASSERT_TRUE(first.console().eventStore().exec(QStringLiteral("insert into log (sip, event) values (?, ?)"),
                                            {QStringLiteral("192.0.2.1"), QStringLiteral("left over")}));
        ASSERT_EQ(rowCount(first.console().eventStore()), 1);
    }
    Form1 second(folder.path());
    ASSERT_TRUE(second.startupOk()) << second.startupError().toStdString();
    EXPECT_EQ(rowCount(second.console().eventStore()), 0);
}

// The words of a message the operator reads outside its brackets, with paths
// and file names taken out: what is left must be Japanese (a system's own
// error text may follow in brackets).
static QStringList englishWordsOutsideBrackets(QString text, const QString& folder)
{
    text.remove(QDir::toNativeSeparators(folder));
    text.remove(QRegularExpression(QStringLiteral("（[^）]*）")));
    text.remove(QRegularExpression(QStringLiteral("[\\w./-]*[./][\\w./-]*")));
    QStringList words;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("[A-Za-z]{3,}")).globalMatch(text);
    while (it.hasNext())
        words << it.next().captured();
    return words;
}

TEST(MainWindow, AMissingFileStopsStartUpNamingTheFileAndTheFolder)
{
    const struct {
        const char* removed;
        const char* named;
    } cases[] = {
        {"orvanta_org.db", "orvanta_org.db"},
        {"GeoLite2-City.mmdb", "GeoLite2-City.mmdb"},
        {"country.txt", "country.txt"},
        {"images/world2.gif", "world2.gif"},
        // Not missing: a folder where the old store should be, so the fresh
        // copy of the template cannot take its place.
        {"orvanta.db", "orvanta.db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        testsupport::ProgramFolderCopy folder;
        ASSERT_TRUE(folder.ok());
        if (QLatin1String(c.removed) == QLatin1String("orvanta.db"))
            testsupport::writeFile(folder.filePath(QStringLiteral("orvanta.db/inside")), "x");
        else
            ASSERT_TRUE(folder.remove(QString::fromLatin1(c.removed)));
        Form1 window(folder.path());
        const QString error = window.startupError();
        EXPECT_FALSE(window.startupOk());
        EXPECT_TRUE(error.contains(QLatin1String(c.named))) << error.toStdString();
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(folder.path()))) << error.toStdString();
        EXPECT_EQ(englishWordsOutsideBrackets(error, folder.path()), QStringList()) << error.toStdString();
        EXPECT_FALSE(window.read_and_plot());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST(MainWindow, DesignLayoutAndGrowth)
{
    testsupport::ProgramFolderCopy folder;
    ASSERT_TRUE(folder.ok());
    Form1 window(folder.path());
    ASSERT_TRUE(window.startupOk()) << window.startupError().toStdString();
    window.show();
    const QSize design = window.centralWidget()->size();
    ASSERT_EQ(design, QSize(716, 597));

    EXPECT_EQ(window.Picture1()->geometry(), designPixels(120, 960, 10455, 5415));
    EXPECT_EQ(window.Picture2()->geometry(), designPixels(120, 6720, 7095, 2175));
    EXPECT_EQ(window.MSFlexGrid1()->geometry(), designPixels(7320, 6720, 3255, 2175));
    EXPECT_EQ(window.Picture3(0)->geometry(), designPixels(9600, 0, 750, 750));
    EXPECT_EQ(window.Label3()->x(), 1080 / 15);
    EXPECT_EQ(window.sidmsg()->pos(), QPoint(6720 / 15, 720 / 15));
    EXPECT_EQ(window.Label4()->pos(), window.log_date()->pos() + QPoint(0, 4));

    // A bigger window: the map and the chart grow, the bottom row stays at the
    // bottom, the right-hand controls stay at the right edge.
    window.resize(window.width() + 300, window.height() + 200);
    QCoreApplication::processEvents();
    const QWidget* client = window.centralWidget();
    EXPECT_EQ(window.Picture1()->width(), 697 + 300);
    EXPECT_GT(window.Picture1()->height(), 361);
    EXPECT_GT(window.Picture2()->width(), 473);
    EXPECT_EQ(window.MSFlexGrid1()->geometry().right() + (716 - 488 - 217), client->width() - 1);
    EXPECT_EQ(window.Picture2()->geometry().bottom(), window.MSFlexGrid1()->geometry().bottom());
    EXPECT_EQ(window.Picture3(0)->x(), 9600 / 15 + 300);
    EXPECT_EQ(window.Picture1()->canvas().size(), window.Picture1()->size());
}

// True when what of window lies wholly inside its central widget and above
// the status bar.
static bool clearOfStatusBar(Form1& window, const QWidget* what)
{
    const QRect area(what->mapTo(&window, QPoint(0, 0)), what->size());
    const QWidget* client = window.centralWidget();
    const QRect clientArea(client->mapTo(&window, QPoint(0, 0)), client->size());
    return clientArea.contains(area) && area.bottom() < window.statusBar()->geometry().top();
}

TEST(MainWindow, TheReadSummaryNeverCoversTheChartOrTheListNorGrowsTheWindow)
{
    testsupport::ProgramFolderCopy folder;
    ASSERT_TRUE(folder.ok());
    Form1 window(folder.path());
    ASSERT_TRUE(window.startupOk()) << window.startupError().toStdString();
    QStringList messages;
    window.setMessageSink([&](const QString&, const QString& text) { messages << text; });
    // A log whose summary is long: lines without a time stamp and sources
    // that are no address add their reasons to it.
    window.console().settings().logLocation
        = testsupport::writeFile(folder.filePath(QStringLiteral("long_summary.ids")),
            testsupport::threeAlertLog()
                + "[**] [1:1:1] no time [**]\n10.0.0.1:1 -> 10.0.0.2:2 TCP\n\n"
                  "[**] [1:2:1] no address [**]\n06/15-10:16:00.000000 sensor:1 -> 10.0.0.2:2\n\n");
    window.show();
    window.resize(window.width() + 400, window.height() + 300);
    QCoreApplication::processEvents();
    window.resize(1, 1); // as small as it goes
    QCoreApplication::processEvents();
    const QSize smallest = window.size();

    bool finished = false;
    QObject::connect(&window, &Form1::readFinished, [&](bool ok) { finished = ok; });
    ASSERT_TRUE(window.read_and_plot());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !window.console().isReading(); }));
    ASSERT_TRUE(finished) << messages.join('\n').toStdString();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.readSummary()->text().contains(QStringLiteral("送信元がアドレスでない行")));
    EXPECT_TRUE(shelltest::saveScreenshot(&window, QStringLiteral("main_window_smallest_after_read")));

    // Nothing moved the window's size, nothing lies under the summary, and
    // the summary shows whole (its full text at hand as a tooltip too).
    for (const QSize size : { smallest, smallest + QSize(400, 300), smallest }) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        window.resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(window.size(), size);
        EXPECT_TRUE(clearOfStatusBar(window, window.Picture2()));
        EXPECT_TRUE(clearOfStatusBar(window, window.MSFlexGrid1()));
    }
}

TEST(MainWindow, LogSourceRowFollowsTheSource)
{
    testsupport::ProgramFolderCopy folder;
    ASSERT_TRUE(folder.ok());
    Form1 window(folder.path());
    ASSERT_TRUE(window.startupOk()) << window.startupError().toStdString();
    window.show();

    window.setLogSourceRow(LogSource::Sql);
    EXPECT_TRUE(window.log_date()->isVisible());
    EXPECT_FALSE(window.Label4()->isVisible());
    EXPECT_EQ(window.log_sel()->text(), QStringLiteral("SQLログ取得日 "));
    EXPECT_EQ(window.log_date()->text(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));

    window.setLogSourceRow(LogSource::Text);
    EXPECT_FALSE(window.log_date()->isVisible());
    EXPECT_TRUE(window.Label4()->isVisible());

    // Saving the settings keeps the day the operator entered; an emptied
    // field starts at today again.
    config* settings = window.commands()->configDialog();
    ASSERT_NE(settings, nullptr);
    settings->log_option(1)->click();
    window.log_date()->setText(QStringLiteral("2004-05-12"));
    ASSERT_TRUE(settings->save());
    EXPECT_EQ(window.console().settings().logSource, LogSource::Sql);
    EXPECT_TRUE(window.log_date()->isVisible());
    EXPECT_EQ(window.log_date()->text(), QStringLiteral("2004-05-12"));
    window.log_date()->clear();
    ASSERT_TRUE(settings->save());
    EXPECT_EQ(window.log_date()->text(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

TEST(StatusWindow, HidingBeforeItWasEverShownShowsNothing)
{
    // CTest runs each test in a process of its own; in one run of the whole
    // binary an earlier start-up has shown the window already.
    if (statusWindow())
        GTEST_SKIP() << "the please-wait window was shown earlier in this process";
    show_status(0, QStringLiteral("ＯＫ"));
    EXPECT_EQ(statusWindow(), nullptr);
    for (const QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible()) << widget->metaObject()->className();
}

TEST(StatusWindow, FlagOneShowsCentredOtherFlagsHide)
{
    show_status(1, QStringLiteral("あなたのサイト位置を取得中"));
    formstatus* w = statusWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("お待ちください"));
    EXPECT_EQ(w->message(), QStringLiteral("あなたのサイト位置を取得中"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(w->pos(), QPoint(screen.width() / 2 - w->width() / 2, screen.height() / 2 - w->height() / 2));

    show_status_progress(QStringLiteral("1,000 件"));
    EXPECT_EQ(w->progress(), QStringLiteral("1,000 件"));

    for (int flag : {0, 2, -1}) {
        show_status(1, QStringLiteral("x"));
        show_status(flag, QStringLiteral("ignored"));
        EXPECT_FALSE(w->isVisible()) << flag;
        EXPECT_EQ(w->message(), QStringLiteral("x")) << flag;
    }
    // A hidden window takes no progress, and showing it again starts without.
    show_status_progress(QStringLiteral("late"));
    show_status(1, QStringLiteral("y"));
    EXPECT_TRUE(w->progress().isEmpty());
    show_status(0, QString());
}
