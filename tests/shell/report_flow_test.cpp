// The report road end to end on the real windows: read a log, narrow the main
// window to one event, walk the report window from a report to an alert and
// back, export the CSV and the chart, and compare the CSV with the one the
// command-line tool writes from the same store.

#include "shell/ui/main_commands.h"
#include "shell/ui/main_window.h"
#include "view/ui/grid_surface.h"
#include "view/ui/picture_surface.h"
#include "view/ui/report_commands.h"
#include "view/ui/report_window.h"
#include "shell_test_support.h"
#include "test_support.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// 200.160.2.3 twice at 10:15 (WEB-IIS), 81.2.69.160 once at 23:59 (SCAN).
const QByteArray kLog = testsupport::threeAlertLog();

// Clicks a grid cell as a user would, by sending a press and then a release to the table's
// viewport at the centre of that cell. The row is counted from 1, so row 1 maps to model row 0,
// while col is passed to the model unchanged.
void clickCell(GridSurface& grid, int row, int col)
{
    QTableView* table = grid.table();
    const QPoint at = table->visualRect(table->model()->index(row - 1, col)).center();
    QWidget* viewport = table->viewport();
    // The press carries LeftButton as the held buttons and the release carries NoButton, matching
    // the button state during and after a real click. sendEvent delivers both before the function
    // returns.
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QApplication::sendEvent(viewport, &release);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // Returns an empty array when the file cannot be opened, so a missing export fails the content
    // comparisons that follow.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int pixelsOf(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

// The main window started over a fresh copy of the program folder; what it
// would tell in a box is kept in told.
struct StartedWindow {
    // Declared before window so it is constructed first, because window's initializer takes its
    // path.
    testsupport::ProgramFolderCopy folder;
    Form1 window { folder.path() };
    QStringList told;

    StartedWindow()
    {
        // Routes the window's message boxes into told, so a test can assert that nothing was
        // reported and print any text on failure.
        window.setMessageSink([this](const QString&, const QString& text) { told << text; });
    }
};

} // namespace

TEST(ReportFlow, ReadDrillDownReportDetailBackAndExport)
{
    StartedWindow started;
    ASSERT_TRUE(started.folder.ok());
    ASSERT_TRUE(started.window.startupOk()) << started.window.startupError().toStdString();
    testsupport::ProgramFolderCopy& folder = started.folder;
    Form1& window = started.window;
    QStringList& told = started.told;
    window.show();

    // Read the log.
    window.console().settings().logSource = LogSource::Text;
    window.console().settings().logLocation = testsupport::writeFile(folder.filePath(QStringLiteral("logs/alert.ids")), kLog);
    bool finished = false;
    // The lambda stores the reported outcome, so a read that finishes with false leaves finished
    // unset and the wait below times out.
    QObject::connect(&window, &Form1::readFinished, [&](bool ok) { finished = ok; });
    ASSERT_TRUE(window.read_and_plot());
    ASSERT_TRUE(testsupport::spinUntil([&] { return finished; })) << told.join(QLatin1Char('\n')).toStdString();

    // The import built the report indexes again after writing the table.
    qlonglong indexes = 0;
    // Counts the index entries in the SQLite schema catalogue of the event store.
    window.console().eventStore().query(QStringLiteral("select count(*) from sqlite_master where type='index'"), {},
                              [&](const QVariantList& row) { indexes = row.value(0).toLongLong(); });
    EXPECT_EQ(indexes, 4);

    // A click on the most frequent event narrows map and chart to it, in red.
    GridSurface& events = *window.MSFlexGrid1();
    // Row 1 of the event grid must hold the event logged twice, which the contains check confirms.
    const QString event = events.textAt(1, 1);
    ASSERT_TRUE(event.contains(QStringLiteral("WEB-IIS"))) << event.toStdString();
    int drilled = 0;
    QObject::connect(&window.console(), &AlertConsole::drillDownFinished, [&] { ++drilled; });
    // The click is made twice on the same event, so each figure must come out the same on the
    // second pass rather than adding up. drilled counts completions, so each pass waits for its
    // own.
    for (int twice = 0; twice < 2; ++twice) {
        clickCell(events, 1, 1);
        EXPECT_EQ(window.sidmsg()->text(), event);
        ASSERT_TRUE(testsupport::spinUntil([&] { return drilled == twice + 1; })); // read in the background
        // The histogram is indexed by minute of the day: 10:15 gives 10 * 60 + 15 = 615, where
        // both alerts of this event fall, making them the whole total.
        EXPECT_EQ(window.console().histogram().at(10 * 60 + 15), 2);
        EXPECT_EQ(window.console().histogram().total(), 2);
        EXPECT_EQ(window.console().pointList().count(), 2);
    }
    EXPECT_GT(pixelsOf(window.Picture2()->image(), qRgb(255, 0, 0)), 0);
    int ticks = 0;
    QObject::connect(window.Timer1(), &QTimer::timeout, [&] { ++ticks; });
    // Waits for at least one Timer1 timeout before the screenshot is taken.
    ASSERT_TRUE(testsupport::spinUntil([&] { return ticks >= 1; })); // the red lines are drawn
    shelltest::saveScreenshot(&window, QStringLiteral("drill_down"));

    // The report window: events -> the alerts of one event -> back.
    ReportCommands* reports = window.commands()->reports();
    ASSERT_NE(reports, nullptr);
    std::vector<QUrl> opened;
    // Addresses the report window would open are collected in opened instead.
    reports->reportWindow()->setAddressOpener([&](QWidget*, const QUrl& url) { opened.push_back(url); });
    // Emitting clicked(2) from Picture3(2) must leave the report window shown, as the next check
    // requires.
    Q_EMIT window.Picture3(2)->clicked(2);
    ipt& report = *reports->reportWindow();
    ASSERT_TRUE(report.isVisible());
    GridSurface& grid = *report.MSFlexGrid1();
    // The first report puts the count in column 1 and the event in column 2.
    EXPECT_EQ(grid.textAt(1, 1), QStringLiteral("2"));
    EXPECT_EQ(grid.textAt(1, 2), event);
    shelltest::saveScreenshot(&report, QStringLiteral("report_window"));
    // Clicking the event cell switches to the detail list. Two alerts give a row count of 3 here,
    // with the first alert read at row 1.
    clickCell(grid, 1, 2);
    ASSERT_EQ(report.reportNumber(), ipt::kDetailListNumber);
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.textAt(1, 1), QStringLiteral("200.160.2.3"));
    EXPECT_TRUE(grid.textAt(1, 6).startsWith(QStringLiteral("06/15-10:15:30")));
    shelltest::saveScreenshot(&report, QStringLiteral("report_window_detail"));
    clickCell(grid, 1, 1);
    ASSERT_EQ(opened.size(), 1u);
    // Clicking the source address cell opens exactly one address whose query names that address.
    EXPECT_EQ(opened[0].query(), QStringLiteral("query=200.160.2.3"));
    // Picture1(5) leads back to report 1, which again shows the drilled event in row 1.
    Q_EMIT report.Picture1(5)->clicked(5);
    EXPECT_EQ(report.reportNumber(), 1);
    EXPECT_EQ(grid.textAt(1, 2), event);

    report.Picture1_Click(3);
    shelltest::saveScreenshot(&report, QStringLiteral("report_window_countries"));
    report.Picture1_Click(0);

    // Both exports, through the menu, into the file names the dialog gives.
    QStringList titles;
    // The picker records each dialog title with its proposed name. It then redirects the save into
    // out/ by the proposed extension, and returning true acts as an accepted dialog.
    reports->setFilePicker([&](QWidget*, QString* fileName, const QString& title, const QString&) {
        titles << title + QLatin1Char('|') + *fileName;
        *fileName = folder.filePath(fileName->endsWith(QStringLiteral(".csv")) ? QStringLiteral("out/report.csv")
                                                                                 : QStringLiteral("out/chart.bmp"));
        return true;
    });
    // out/ is created first, because the picker sends both exports there.
    QDir().mkpath(folder.filePath(QStringLiteral("out")));
    window.commands()->action(QStringLiteral("csv_save"))->trigger();
    window.commands()->action(QStringLiteral("time_chart_save"))->trigger();
    ASSERT_EQ(titles.size(), 2);
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    // The chart's proposed name is the current date as eight digits plus .bmp.
    EXPECT_EQ(titles[1], QStringLiteral("時系列図のBMP保管|") + today + QStringLiteral(".bmp"));
    EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();

    const QByteArray csv = readAll(folder.filePath(QStringLiteral("out/report.csv")));
    // CSV fields are padded with a space on each side, and lines end in CRLF.
    EXPECT_TRUE(csv.contains(" 2 ,200.160.2.3,")) << csv.toStdString();
    EXPECT_TRUE(csv.endsWith(" 1 , 23 \r\n"));
    const QImage chart(folder.filePath(QStringLiteral("out/chart.bmp")));
    EXPECT_EQ(chart.size(), window.Picture2()->image().size());
    // Both images are converted to RGB32, so a difference only in stored pixel format does not
    // fail the comparison.
    EXPECT_EQ(chart.convertToFormat(QImage::Format_RGB32), window.Picture2()->image().convertToFormat(QImage::Format_RGB32));

    // The command-line tool writes the same bytes from the same store.
    QProcess tool;
    const QString toolCsv = folder.filePath(QStringLiteral("out/tool.csv"));
    // The tool runs on the same store path, and its output must match the exported CSV byte for
    // byte.
    tool.start(QDir(testsupport::programDir()).filePath(QStringLiteral("orvanta-report")),
               { window.console().eventStore().path(), QStringLiteral("--csv"), toolCsv });
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(readAll(toolCsv), csv);

    // The same QProcess is started again after its first run has finished. A database path that
    // does not exist must give exit code 1 and some text on stderr.
    tool.start(QDir(testsupport::programDir()).filePath(QStringLiteral("orvanta-report")),
               { folder.filePath(QStringLiteral("missing.db")), QStringLiteral("--csv"), toolCsv });
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_FALSE(tool.readAllStandardError().isEmpty());
}

TEST(ReportFlow, TheExportDialogPutsTheCurrentDirectoryBack)
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    // Runs the dialog twice, once rejected and once accepted. Each time the hook moves the current
    // directory while the dialog is open, and the current path must be back to before afterwards.
    for (const bool accept : { false, true }) {
        shelltest::whenShown<QFileDialog>([&](QFileDialog* dialog) {
            QDir::setCurrent(dir.path()); // a dialog that wanders off
            if (accept)
                static_cast<QDialog*>(dialog)->accept();
            else
                dialog->reject();
        });
        QString name = QStringLiteral("20040512.csv");
        // The return value follows the dialog's outcome. On acceptance name becomes a path that
        // ends in the proposed file name.
        EXPECT_EQ(pick_export_file(nullptr, &name, QStringLiteral("t"), QStringLiteral("すべてのファイル(*.*)|*.*")), accept);
        EXPECT_EQ(QDir::currentPath(), before);
        if (accept) {
            EXPECT_TRUE(name.endsWith(QStringLiteral("/20040512.csv"))) << name.toStdString();
        }
    }
}

TEST(ReportFlow, ADrillDownBeyondThePointListSaysHowManyLocationsItLeavesOut)
{
    StartedWindow started;
    ASSERT_TRUE(started.folder.ok());
    ASSERT_TRUE(started.window.startupOk()) << started.window.startupError().toStdString();
    Form1& window = started.window;
    QStringList& told = started.told;
    const QString event = QStringLiteral("SCAN everywhere");
    // The recursive CTE inserts kCapacity + 1234 identical rows of one event, all at a single
    // latitude and longitude.
    ASSERT_TRUE(window.console().eventStore().exec(
        QStringLiteral("insert into log (sip, dip, sport, dport, event, wtime, latitude, longitude) "
                       "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                       "select '192.0.2.1', '10.0.0.1', 1024, 80, ?, '06/15-10:15:30', '35.5', '139.5' from n"),
        { PointList::kCapacity + 1234, event }));
    GridSurface& events = *window.MSFlexGrid1();
    // Writes the event into row 1 and selects that row, so drill_down works on it without a click.
    events.setTextAt(1, 1, event);
    events.setRow(1);
    int drilled = 0;
    QObject::connect(&window.console(), &AlertConsole::drillDownFinished, [&] { ++drilled; });

    window.drill_down();
    // The label is set before the background read. Once the read completes, the label keeps the
    // event as its prefix and gains a note.
    EXPECT_EQ(window.sidmsg()->text(), event); // at once, before the alerts are read
    ASSERT_TRUE(testsupport::spinUntil([&] { return drilled == 1; }));
    // The point list stops at kCapacity. The note in the label gives the 1,234 rows beyond it,
    // written with a thousands separator.
    EXPECT_EQ(window.console().pointList().count(), PointList::kCapacity);
    const QString said = window.sidmsg()->text();
    EXPECT_TRUE(said.startsWith(event)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("1,234 地点は表示していません"))) << said.toStdString();
    EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
}
