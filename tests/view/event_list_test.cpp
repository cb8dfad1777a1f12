#include "view/report_table.h"
#include "view/ui/event_list_view.h"
#include "view/ui/grid_surface.h"
#include "view/ui/picture_surface.h"
#include "view/ui/report_icons.h"
#include "grid_input.h"
#include "view_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

QStringList shownTexts(const GridSurface& grid)
{
    QStringList texts;
    for (int r = 1; r < grid.rowCount(); ++r)
        if (!grid.textAt(r, 1).isEmpty())
            texts << grid.textAt(r, 1);
    return texts;
}

} // namespace

TEST(EventList, AnEmptyTableGives299EmptyRows)
{
    viewtest::StoreFixture db;
    GridSurface grid;
    setupEventListGrid(grid);
    QString error;
    ASSERT_TRUE(refresh_event_list(grid, db.store, &error)) << error.toStdString();
    EXPECT_EQ(grid.rowCount(), 300);
    EXPECT_TRUE(shownTexts(grid).isEmpty());
    EXPECT_TRUE(grid.table()->isColumnHidden(0));
    EXPECT_TRUE(grid.table()->horizontalHeader()->isHidden());
}

TEST(EventList, ListsEventsByCountLargestFirst)
{
    viewtest::StoreFixture db;
    const struct {
        const char* event;
        int count;
    } events[] = { { "five", 5 }, { "it's forty", 40 }, { "<i>twelve</i>", 12 } };
    for (const auto& e : events)
        for (int i = 0; i < e.count; ++i)
            db.insert("1.2.3.4", QString::fromUtf8(e.event), "12/05-10:00:00", "", "JP", "1", "2");
    GridSurface grid;
    setupEventListGrid(grid);
    ASSERT_TRUE(refresh_event_list(grid, db.store));
    EXPECT_EQ(shownTexts(grid), (QStringList { "it's forty", "<i>twelve</i>", "five" }));
    EXPECT_EQ(grid.textAt(1, 0), QStringLiteral("40"));

    // A failing refresh leaves the list as it was.
    ASSERT_TRUE(db.store.exec(QStringLiteral("drop table log")));
    QString error;
    EXPECT_FALSE(refresh_event_list(grid, db.store, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(shownTexts(grid).size(), 3);
}

TEST(EventList, GrowsBeyond299RowsSoEveryEventIsListed)
{
    std::vector<EventCount> rows;
    for (int i = 0; i < 350; ++i)
        rows.push_back({ i % 7 + 1, QStringLiteral("event %1").arg(i) });
    GridSurface grid;
    setupEventListGrid(grid);
    fillEventList(grid, rows);
    ASSERT_EQ(grid.rowCount(), 351);
    EXPECT_EQ(shownTexts(grid).size(), 350);
    for (int r = 2; r < grid.rowCount(); ++r)
        ASSERT_GE(grid.textAt(r - 1, 0).toInt(), grid.textAt(r, 0).toInt()) << "row " << r;

    // A later, smaller result goes back to 300 rows.
    fillEventList(grid, { { 1, QStringLiteral("only") } });
    EXPECT_EQ(grid.rowCount(), 300);
    EXPECT_EQ(shownTexts(grid), QStringList { "only" });
}

TEST(ReportTable, FiveReportsRunOnTheEventStore)
{
    ReportTable reports;
    reports.fill();
    EXPECT_EQ(reports.gridWidth(), 13);
    EXPECT_TRUE(reports.report(0).statement.isEmpty());
    EXPECT_TRUE(reports.report(6).statement.isEmpty());
    EXPECT_TRUE(reports.report(11).statement.isEmpty());
    EXPECT_EQ(reports.report(2).exportCaption, QStringLiteral("クラッカーIP"));
    EXPECT_EQ(reports.report(5).title, QStringLiteral("24時間頻度"));

    viewtest::StoreFixture db;
    db.insert("1.2.3.4", "scan", "12/05-10:00:00", "Osaka", "JP", "1", "2");
    db.insert("1.2.3.4", "scan", "12/05-10:00:01", "Tokyo", "JP", "1", "2");
    ASSERT_TRUE(db.store.exec(QStringLiteral(
        "insert into log (wtime) with recursive n(i) as (select 1 union all select i + 1 from n where i < 1200) "
        "select '12/05-11:00:00' from n")));
    const int expectedRows[] = { 0, 2, 3, 2, 2, 1000 };
    for (int number = 1; number <= 5; ++number) {
        const ReportDefinition& report = reports.report(number);
        int rows = 0;
        int columns = 0;
        QString error;
        ASSERT_TRUE(db.store.query(report.statement, {}, [&](const QVariantList& row) {
            ++rows;
            columns = int(row.size());
        }, &error)) << number << ": " << error.toStdString();
        EXPECT_EQ(rows, expectedRows[number]) << "report " << number;
        EXPECT_GE(columns, report.columns) << "report " << number;
    }
}

TEST(ReportIcons, TheSelectedReportShowsItsSecondImage)
{
    QTemporaryDir program;
    const char* const names[] = { "event", "host", "port", "country", "time" };
    for (int i = 0; i < 5; ++i)
        for (bool selected : { false, true }) {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(QColor(i * 40, selected ? 255 : 0, 0));
            ASSERT_EQ(reportIconFile(i, selected),
                      QStringLiteral("images/%1%2.gif").arg(QLatin1String(names[i]), selected ? "2" : ""));
            QDir().mkpath(program.filePath("images"));
            ASSERT_TRUE(image.save(program.filePath(reportIconFile(i, selected)), "PNG"));
        }
    std::array<PictureSurface*, 5> icons;
    std::vector<std::unique_ptr<PictureSurface>> owned;
    for (int i = 0; i < 5; ++i) {
        owned.push_back(std::make_unique<PictureSurface>(nullptr, i));
        owned.back()->resize(8, 8);
        owned.back()->hide();
        icons[size_t(i)] = owned.back().get();
    }
    QString error;
    ASSERT_TRUE(refreshReportIcons(icons, program.path(), 5, &error)) << error.toStdString();
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(icons[size_t(i)]->isHidden());
        EXPECT_EQ(icons[size_t(i)]->image().pixelColor(4, 4), QColor(i * 40, i == 4 ? 255 : 0, 0)) << i;
    }

    QFile::remove(program.filePath("images/port.gif"));
    EXPECT_FALSE(refreshReportIcons(icons, program.path(), 1, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("port.gif")));
}

TEST(EventList, TextColumnWidensWithTheGridAndTooltipsGiveTheWholeEvent)
{
    viewtest::StoreFixture db;
    const QString longText = QStringLiteral(" ET TROJAN <b>Possible</b> & very long event text that the column cuts off ");
    for (int i = 0; i < 3; ++i)
        db.insert("192.0.2.1", longText, "12/05-01:00:00", "", "", "", "");
    db.insert("192.0.2.2", "short", "12/05-01:00:00", "", "", "", "");
    GridSurface grid;
    setupEventListGrid(grid);
    grid.resize(217, 145);
    grid.show();
    QCoreApplication::processEvents();
    const int narrow = grid.table()->columnWidth(1);
    EXPECT_GE(narrow, 200); // never below the design width

    grid.resize(600, 145);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.table()->columnWidth(1), grid.table()->viewport()->width());
    EXPECT_GT(grid.table()->columnWidth(1), narrow);

    ASSERT_TRUE(refresh_event_list(grid, db.store));
    ASSERT_EQ(grid.textAt(1, 1), longText);
    const QString tip = grid.toolTipAt(1, 1); // grid row 1
    // The markup in the text is shown as text, and the count follows.
    EXPECT_TRUE(tip.contains(longText.toHtmlEscaped())) << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>Possible")));
    EXPECT_TRUE(tip.contains(QStringLiteral("警告 3 件"))) << tip.toStdString();
    EXPECT_TRUE(grid.toolTipAt(2, 1).contains(QStringLiteral("警告 1 件")));
}

// The window narrows map and chart on the grid's clicked signal: a highlight
// moved by the keyboard must send it too, once per move, naming the new row.
TEST(EventList, AKeyboardMoveOfTheHighlightCountsAsAClickOnTheNewRow)
{
    viewtest::StoreFixture db;
    for (const auto& [event, count] : { std::pair { "first", 3 }, { "second", 2 }, { "third", 1 } })
        for (int i = 0; i < count; ++i)
            db.insert("192.0.2.1", QString::fromLatin1(event), "12/05-01:00:00", "", "", "", "");
    GridSurface grid;
    setupEventListGrid(grid);
    grid.resize(300, 200);
    grid.show();
    ASSERT_TRUE(refresh_event_list(grid, db.store));
    QStringList narrowedTo;
    QObject::connect(&grid, &GridSurface::clicked, [&] { narrowedTo << grid.textAt(grid.row(), 1); });

    viewtest::clickCell(grid, 1, 1);
    EXPECT_EQ(narrowedTo, QStringList { "first" });
    narrowedTo.clear();
    const struct {
        Qt::Key key;
        const char* shown; // nullptr: the highlight stays, nothing is narrowed
    } steps[] = { { Qt::Key_Down, "second" }, { Qt::Key_Down, "third" }, { Qt::Key_Up, "second" },
                  { Qt::Key_Right, nullptr }, { Qt::Key_PageUp, "first" }, { Qt::Key_Up, nullptr } };
    for (const auto& step : steps) {
        viewtest::pressKey(grid, step.key);
        EXPECT_EQ(narrowedTo, step.shown ? QStringList { step.shown } : QStringList()) << int(step.key);
        narrowedTo.clear();
    }

    // A held key narrows once, to where the highlight stops.
    viewtest::pressKey(grid, Qt::Key_Down, true);
    viewtest::pressKey(grid, Qt::Key_Down, true);
    EXPECT_TRUE(narrowedTo.isEmpty());
    QElapsedTimer waited;
    waited.start();
    while (narrowedTo.isEmpty() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    EXPECT_EQ(narrowedTo, QStringList { "third" });
}

TEST(GridSurface, KeyboardMovesAreNoClicksUnlessTheGridAsksForThem)
{
    GridSurface grid; // as the report window uses it: a key must not open a list
    grid.setColCount(2);
    grid.setRowCount(4);
    grid.resize(300, 200);
    grid.show();
    int clicks = 0;
    QObject::connect(&grid, &GridSurface::clicked, [&] { ++clicks; });
    viewtest::clickCell(grid, 1, 1);
    viewtest::pressKey(grid, Qt::Key_Down);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(grid.table()->currentIndex().row(), 1); // the highlight itself moved
}
