#include "view/colour_value.h"
#include "view/report_query.h"
#include "view/ui/grid_surface.h"
#include "view/ui/picture_surface.h"
#include "view/ui/report_grid.h"
#include "view/ui/report_window.h"
#include "grid_input.h"
#include "view_fixture.h"

#include <QApplication>
#include <QHelpEvent>
#include <QListWidget>
#include <QTableView>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

const QColor kShade = colour_value::toColor(colour_value::rgb(200, 200, 200));

bool shaded(GridSurface& grid, int row, int col)
{
    grid.setCurrentCell(row, col);
    return grid.cellBackColor() == kShade;
}

ReportTable filledTable()
{
    ReportTable table;
    table.fill();
    return table;
}

report_query::ReportRows countryRows()
{
    report_query::ReportRows rows;
    rows.number = 4;
    rows.columns = 2;
    rows.rows = { { 12, { "12", "JP" } }, { 3, { "3", "A2" } }, { 2, { "2", "ZZ" } }, { 1, { "1", "unknown" } } };
    return rows;
}

// The whois tooltip over a grid row, as a pause of the pointer there asks for it.
QString toolTipOver(GridSurface& grid, int row)
{
    QTableView* table = grid.table();
    const QPoint at = table->visualRect(table->model()->index(row - 1, 1)).center();
    QHelpEvent help(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The width a cell's text needs to be shown whole, grid line included.
int neededWidth(GridSurface& grid, int row, int col)
{
    QTableView* view = grid.table();
    return view->sizeHintForIndex(view->model()->index(row - 1, col)).width() + (view->showGrid() ? 1 : 0);
}

// A store with one alert whose address and port fill their columns.
struct WideAlertStore : viewtest::StoreFixture {
    WideAlertStore()
    {
        insert(QStringLiteral("209.141.35.123"), QStringLiteral("scan"), QStringLiteral("12/05-14:23:45"),
               QStringLiteral("Las Vegas"), QStringLiteral("US"), {}, {}, 44321);
    }
};

} // namespace

TEST(ReportGrid, CountryReportShowsFlagsForRealCodesAndShadesEveryOtherRow)
{
    GridSurface grid;
    const ReportTable table = filledTable();
    fillReportGrid(grid, table.report(4), countryRows(), testsupport::programDir());
    EXPECT_EQ(grid.colCount(), 13);
    EXPECT_EQ(grid.rowCount(), 5);
    EXPECT_EQ(grid.textAt(0, 2), QStringLiteral("国"));
    const int widths[] = { 1, 700, 5000, 1000 };
    for (int c = 0; c < 4; ++c)
        EXPECT_GE(grid.colWidth(c), widths[c]);
    EXPECT_EQ(grid.colWidth(0), 1);
    EXPECT_EQ(grid.textAt(1, 1), QStringLiteral("12"));
    EXPECT_EQ(grid.textAt(1, 2), QStringLiteral("JP"));
    grid.setCurrentCell(1, 3);
    EXPECT_FALSE(grid.cellPicture().isNull());
    for (int row : { 2, 3, 4 }) { // A2, a code without a flag file, unknown
        grid.setCurrentCell(row, 3);
        EXPECT_TRUE(grid.cellPicture().isNull()) << row;
    }
    grid.setCurrentCell(1, 1);
    EXPECT_EQ(grid.cellAlignment(), Qt::AlignLeft | Qt::AlignTop);
    for (int c = 0; c <= 4; ++c) {
        EXPECT_FALSE(shaded(grid, 1, c));
        EXPECT_TRUE(shaded(grid, 2, c));
        EXPECT_TRUE(shaded(grid, 4, c));
    }
    EXPECT_FALSE(shaded(grid, 2, 5));
}

TEST(ReportGrid, HourReportHasTwentyFourLabelledRowsAndOneEmpty)
{
    GridSurface grid;
    const ReportTable table = filledTable();
    report_query::ReportRows rows;
    rows.number = 5;
    rows.hours.counts[14] = 2;
    fillReportGrid(grid, table.report(5), rows, testsupport::programDir());
    EXPECT_EQ(grid.rowCount(), 26);
    EXPECT_EQ(grid.textAt(1, 2), QStringLiteral("00"));
    EXPECT_EQ(grid.textAt(15, 2), QStringLiteral("14"));
    EXPECT_EQ(grid.textAt(15, 1), QStringLiteral("2"));
    EXPECT_EQ(grid.textAt(24, 2), QStringLiteral("23"));
    EXPECT_EQ(grid.textAt(24, 1), QStringLiteral("0"));
    EXPECT_TRUE(grid.textAt(25, 2).isEmpty());

    // The row under the hours says when they cover only the first alerts.
    rows.alertsInTable = 1500;
    fillReportGrid(grid, table.report(5), rows, testsupport::programDir());
    EXPECT_EQ(grid.rowCount(), 26);
    EXPECT_EQ(grid.textAt(25, 2), report_query::hourSampleNote(1500));
}

TEST(ReportGrid, GrowsBeyondTwoThousandRows)
{
    GridSurface grid;
    const ReportTable table = filledTable();
    report_query::ReportRows rows;
    rows.number = 3;
    rows.columns = 2;
    for (int port = 0; port < 2500; ++port)
        rows.rows.push_back({ 2500 - port, { QString::number(2500 - port), QString::number(port) } });
    fillReportGrid(grid, table.report(3), rows, testsupport::programDir());
    EXPECT_EQ(grid.rowCount(), 2501);
    EXPECT_EQ(grid.textAt(2500, 2), QStringLiteral("2499"));
}

TEST(ReportWindow, ClicksLeadFromReportToAlertsToWhoisAndBack)
{
    viewtest::StoreFixture db;
    db.insert(QStringLiteral("2001:db8::1"), QStringLiteral("it's ssh"), QStringLiteral("12/05-14:23:45"),
              QStringLiteral("Tokyo"), QStringLiteral("JP"), {}, {}, 22);
    db.insert(QStringLiteral("192.0.2.1"), QStringLiteral("it's ssh"), QStringLiteral("12/05-14:50:00"),
              QStringLiteral("Tokyo"), QStringLiteral("JP"), {}, {}, 22);
    db.insert(QStringLiteral("192.0.2.2"), QStringLiteral("web"), QStringLiteral("12/05-09:00:00"), {}, {}, {}, {}, 80);
    ReportTable table = filledTable();
    ipt window(db.store, table, testsupport::programDir());
    QStringList told;
    std::vector<QUrl> opened;
    window.setMessageSink([&](const QString& text) { told << text; });
    window.setAddressOpener([&](QWidget*, const QUrl& url) { opened.push_back(url); });

    window.show_the_reports();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("レポート"));
    EXPECT_EQ(window.reportNumber(), 1);
    EXPECT_FALSE(window.Picture1(5)->isVisible()); // the back icon waits for a detail list
    GridSurface& grid = *window.MSFlexGrid1();
    ASSERT_EQ(grid.textAt(1, 2), QStringLiteral("it's ssh"));

    // The right button shows the empty list box and nothing else.
    viewtest::clickCell(grid, 1, 2, Qt::RightButton);
    EXPECT_TRUE(window.List1()->isVisible());
    EXPECT_EQ(window.List1()->count(), 0);
    EXPECT_EQ(window.reportNumber(), 1);

    // Report row -> its alerts, newest first.
    viewtest::clickCell(grid, 1, 2);
    EXPECT_EQ(window.reportNumber(), ipt::kDetailListNumber);
    EXPECT_EQ(window.savedReportNumber(), 1);
    EXPECT_TRUE(window.Picture1(5)->isVisible());
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(window.Picture1(i)->isVisible());
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.textAt(0, 9), QStringLiteral("国"));
    EXPECT_EQ(grid.textAt(1, 1), QStringLiteral("192.0.2.1"));
    EXPECT_EQ(grid.textAt(1, 9), QStringLiteral("JP"));
    EXPECT_EQ(grid.textAt(1, 10), QStringLiteral("Tokyo"));
    EXPECT_TRUE(shaded(grid, 2, 12));
    EXPECT_FALSE(shaded(grid, 1, 12));

    // Alert -> whois of its source; the view stays. Before the click a
    // tooltip shows the address it opens.
    const QString tip = toolTipOver(grid, 2);
    EXPECT_TRUE(tip.contains(QStringLiteral("https://search.arin.net/rdap/?query=2001:db8::1")))
        << tip.toStdString();
    viewtest::clickCell(grid, 2, 5);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://search.arin.net/rdap/?query=2001:db8::1"));
    EXPECT_EQ(window.reportNumber(), ipt::kDetailListNumber);

    // Back to the report the list came from, rebuilt from the table.
    ASSERT_TRUE(db.store.exec(QStringLiteral("delete from log where event='web'")));
    window.Picture1_Click(5);
    EXPECT_EQ(window.reportNumber(), 1);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.textAt(1, 1), QStringLiteral("2"));

    // The hours report and its detail list of hour 14.
    window.Picture1_Click(4);
    EXPECT_EQ(window.reportNumber(), 5);
    viewtest::clickCell(grid, 15, 2);
    EXPECT_EQ(grid.rowCount(), 3);
    window.Picture1_Click(5);
    EXPECT_EQ(window.reportNumber(), 5);

    window.Picture2_Click();
    EXPECT_FALSE(window.isVisible());
    window.show_the_reports();
    EXPECT_EQ(window.reportNumber(), 1);
    EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
}

TEST(ReportWindow, AFailingReportIsTold)
{
    viewtest::StoreFixture db;
    ReportTable table = filledTable();
    ipt window(db.store, table, testsupport::programDir());
    QStringList told;
    window.setMessageSink([&](const QString& text) { told << text; });
    ASSERT_TRUE(db.store.exec(QStringLiteral("drop table log")));
    window.show_the_reports();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("レポートを表示できません"))) << told[0].toStdString();
}

TEST(ReportWindow, TheRightButtonBoxGoesOnAClickElsewhereOnEscAndWithTheWindow)
{
    WideAlertStore db;
    ReportTable table = filledTable();
    ipt window(db.store, table, testsupport::programDir());
    window.show_the_reports();
    QCoreApplication::processEvents(); // earlier windows' comings and goings are over
    GridSurface& grid = *window.MSFlexGrid1();
    QListWidget* box = window.List1();
    const auto showBox = [&] {
        viewtest::clickCell(grid, 1, 2, Qt::RightButton);
        QCoreApplication::processEvents();
        return box->isVisible();
    };

    ASSERT_TRUE(showBox());
    const auto press = [](QWidget* widget) {
        viewtest::sendMouse(widget, QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton, Qt::LeftButton);
    };
    press(box->viewport());
    EXPECT_TRUE(box->isVisible()); // a click inside keeps it
    press(&window); // the bare window beside the icons
    EXPECT_FALSE(box->isVisible());

    ASSERT_TRUE(showBox());
    viewtest::pressKey(grid, Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible());

    ASSERT_TRUE(showBox());
    window.Picture2_Click();
    window.show_the_reports();
    QCoreApplication::processEvents();
    EXPECT_FALSE(box->isVisible());
}

TEST(ReportWindow, OpensOverItsParentAndNeverCutsAnIcon)
{
    WideAlertStore db;
    ReportTable table = filledTable();
    QWidget owner;
    owner.setGeometry(10, 40, 790, 540);
    owner.show();
    ipt window(db.store, table, testsupport::programDir(), &owner);
    window.show_the_reports();
    QCoreApplication::processEvents();
    EXPECT_LE((window.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2)
        << window.frameGeometry().x() << "," << window.frameGeometry().y();

    window.resize(60, 40);
    QCoreApplication::processEvents();
    std::vector<QWidget*> icons { window.Picture2() };
    for (int i = 0; i <= 5; ++i)
        icons.push_back(window.Picture1(i));
    for (QWidget* icon : icons) {
        const QRect place(icon->mapTo(&window, QPoint(0, 0)), icon->size());
        EXPECT_TRUE(window.rect().contains(place)) << icon->objectName().toStdString();
    }
    EXPECT_GT(window.MSFlexGrid1()->height(), 100);
}

TEST(ReportWindow, ColumnsShowAddressesAndPortsWholeAndKeepTheOperatorsWidths)
{
    WideAlertStore db;
    ReportTable table = filledTable();
    ipt window(db.store, table, testsupport::programDir());
    window.show_the_reports();
    GridSurface& grid = *window.MSFlexGrid1();
    QTableView* view = grid.table();
    EXPECT_GE(view->columnWidth(1), neededWidth(grid, 1, 1));

    viewtest::clickCell(grid, 1, 2); // the alerts of the report row
    ASSERT_EQ(grid.textAt(1, 1), QStringLiteral("209.141.35.123"));
    for (int c : { 1, 2, 3, 4 }) // sip, dip, sport, dport
        EXPECT_GE(view->columnWidth(c), neededWidth(grid, 1, c)) << c;

    // Widths the operator drags stay, one set per view, however the view changes.
    const int detailAddress = view->columnWidth(1) + 40;
    viewtest::dragColumnEdge(grid, 1, 40);
    ASSERT_EQ(view->columnWidth(1), detailAddress);
    window.Picture1_Click(5);
    EXPECT_NE(view->columnWidth(1), detailAddress); // the report's own count column
    const int reportKey = view->columnWidth(2) - 90;
    viewtest::dragColumnEdge(grid, 2, -90);
    ASSERT_EQ(view->columnWidth(2), reportKey);

    window.Picture1_Click(2);
    EXPECT_EQ(view->columnWidth(2), reportKey);
    viewtest::clickCell(grid, 1, 2);
    EXPECT_EQ(view->columnWidth(1), detailAddress);
    window.Picture2_Click();
    window.show_the_reports();
    EXPECT_EQ(view->columnWidth(2), reportKey);
}
