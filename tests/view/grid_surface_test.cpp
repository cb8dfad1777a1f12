#include "view/ui/grid_surface.h"
#include "view_fixture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>

namespace {

QPixmap swatch(const QColor& colour)
{
    QPixmap pixmap(16, 11);
    pixmap.fill(colour);
    return pixmap;
}

QStringList column(const GridSurface& grid, int col)
{
    QStringList texts;
    for (int r = 1; r < grid.rowCount(); ++r)
        texts << grid.textAt(r, col);
    return texts;
}

} // namespace

TEST(GridSurface, NumericDescendingSortMovesWholeRowsAndPutsEmptyCellsLast)
{
    GridSurface grid;
    grid.setColCount(3);
    grid.setRowCount(6);
    grid.setTextAt(0, 1, QStringLiteral("header"));
    const struct {
        const char* count;
        const char* key;
        QColor picture;
    } rows[] = { { "5", "five", Qt::red }, { "", "empty", Qt::gray }, { "40", "forty", Qt::green },
                 { " 12 ", "twelve", Qt::blue } };
    int r = 0;
    for (const auto& row : rows) {
        ++r;
        grid.setTextAt(r, 1, QString::fromUtf8(row.count));
        grid.setCurrentCell(r, 2);
        grid.setText(QString::fromUtf8(row.key));
        grid.setCellPicture(swatch(row.picture));
        grid.setCellBackColor(row.picture);
    }

    grid.setCol(1);
    grid.sortNumericDescending();

    EXPECT_EQ(column(grid, 1), (QStringList { "40", " 12 ", "5", "", "" }));
    EXPECT_EQ(column(grid, 2), (QStringList { "forty", "twelve", "five", "empty", "" }));
    EXPECT_EQ(grid.textAt(0, 1), QStringLiteral("header"));
    const QColor expected[] = { Qt::green, Qt::blue, Qt::red, Qt::gray };
    for (int row = 1; row <= 4; ++row) {
        grid.setCurrentCell(row, 2);
        EXPECT_EQ(grid.cellPicture().toImage().pixelColor(0, 0), expected[row - 1]) << "row " << row;
        EXPECT_EQ(grid.cellBackColor(), expected[row - 1]) << "row " << row;
    }
}

TEST(GridSurface, BatchWrittenCellsShowTheirValuesAndTakeLaterChangesLikeAnyCell)
{
    GridSurface grid;
    grid.setColCount(3);
    grid.setRowCount(4);
    const QColor shade(200, 200, 200);
    grid.beginCellBatch();
    grid.setCellAt(0, 1, QStringLiteral("title"), Qt::AlignLeft | Qt::AlignTop);
    grid.setCellAt(1, 1, QStringLiteral("7"), Qt::AlignLeft | Qt::AlignTop, shade);
    grid.setCellAt(2, 1, QString(), {}, shade);
    grid.setCellAt(3, 1, QStringLiteral("5"), Qt::AlignLeft | Qt::AlignTop);
    grid.endCellBatch();

    // What the view reads is what was written.
    QAbstractItemModel* model = grid.table()->model();
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("title"));
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), QStringLiteral("7"));
    EXPECT_EQ(model->data(model->index(0, 1), Qt::BackgroundRole).value<QBrush>().color(), shade);
    EXPECT_FALSE(model->data(model->index(2, 1), Qt::BackgroundRole).isValid());
    grid.setCurrentCell(1, 1);
    EXPECT_EQ(grid.cellAlignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(grid.cellBackColor(), shade);

    // A later change keeps the rest of the cell and reaches the view.
    std::vector<QModelIndex> changed;
    QObject::connect(model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&) { changed.push_back(from); });
    grid.setText(QStringLiteral("8"));
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.back(), model->index(0, 1));
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), QStringLiteral("8"));
    EXPECT_EQ(grid.cellAlignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(grid.cellBackColor(), shade);
    grid.setCellPicture(swatch(Qt::red));
    grid.setCellBackColor(Qt::blue);
    EXPECT_EQ(grid.text(), QStringLiteral("8"));
    EXPECT_EQ(grid.cellBackColor(), QColor(Qt::blue));
    EXPECT_FALSE(grid.cellPicture().isNull());
    grid.setCurrentCell(2, 1);
    EXPECT_TRUE(grid.setCellAlignmentLeftTop());
    EXPECT_EQ(grid.cellBackColor(), shade);

    // Rows sorted by number move with their cells.
    grid.setCol(1);
    grid.sortNumericDescending();
    EXPECT_EQ(column(grid, 1), (QStringList { "8", "5", "" }));
    grid.setCurrentCell(3, 1);
    EXPECT_EQ(grid.cellBackColor(), shade);
}

TEST(GridSurface, ClearEmptiesCellsButKeepsCountsAndWidths)
{
    GridSurface grid;
    grid.setColCount(2);
    grid.setRowCount(300);
    grid.setColWidth(0, 1);
    grid.setColWidth(1, 3000);
    grid.setBackColor(QColor(230, 230, 230));
    grid.setTextAt(0, 1, QStringLiteral("title"));
    grid.setCurrentCell(299, 1);
    grid.setText(QStringLiteral("last"));
    grid.setCellPicture(swatch(Qt::red));
    grid.setCellBackColor(QColor(200, 200, 200));
    grid.setCellAlignmentLeftTop();

    grid.clear();

    EXPECT_EQ(grid.rowCount(), 300);
    EXPECT_EQ(grid.colCount(), 2);
    EXPECT_EQ(grid.colWidth(0), 1);
    EXPECT_EQ(grid.colWidth(1), 3000);
    EXPECT_TRUE(grid.table()->isColumnHidden(0));
    EXPECT_EQ(grid.table()->columnWidth(1), 200);
    EXPECT_TRUE(grid.textAt(0, 1).isEmpty());
    grid.setCurrentCell(299, 1);
    EXPECT_TRUE(grid.text().isEmpty());
    EXPECT_TRUE(grid.cellPicture().isNull());
    EXPECT_EQ(grid.cellBackColor(), QColor(230, 230, 230));
    EXPECT_EQ(grid.cellAlignment(), Qt::Alignment());
}

TEST(GridSurface, CountsDropCellsAndCellsOutsideTheGridAreRefused)
{
    GridSurface grid;
    grid.setColCount(3);
    grid.setRowCount(4);
    grid.setTextAt(3, 2, QStringLiteral("gone"));
    grid.setRowCount(3);
    grid.setRowCount(4);
    EXPECT_TRUE(grid.textAt(3, 2).isEmpty());

    EXPECT_FALSE(grid.setTextAt(4, 0, QStringLiteral("x")));
    EXPECT_FALSE(grid.setTextAt(0, 3, QStringLiteral("x")));
    grid.setCurrentCell(-1, 0);
    EXPECT_FALSE(grid.setText(QStringLiteral("x")));
    QString error;
    grid.setCurrentCell(1, 1);
    EXPECT_FALSE(grid.loadCellPicture(QStringLiteral("/nonexistent/images/flags/JP.gif"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("JP.gif")));

    // Header row hidden by a height of 1 twip, shown again by a real height.
    grid.setRowHeight(0, 1);
    EXPECT_TRUE(grid.table()->horizontalHeader()->isHidden());
    grid.setRowHeight(0, 300);
    EXPECT_FALSE(grid.table()->horizontalHeader()->isHidden());
    EXPECT_EQ(grid.rowHeight(0), 300);
}

TEST(GridSurface, AClickMakesTheClickedCellCurrentAndAPressReportsItsButton)
{
    GridSurface grid;
    grid.resize(300, 200);
    grid.setColCount(2);
    grid.setRowCount(5);
    grid.setTextAt(3, 1, QStringLiteral("it's <b>plain</b>"));
    grid.show();

    int clicks = 0;
    std::vector<std::pair<int, QPoint>> presses;
    QObject::connect(&grid, &GridSurface::clicked, [&] { ++clicks; });
    QObject::connect(&grid, &GridSurface::mouseDown, [&](int button, QPoint pos) { presses.emplace_back(button, pos); });
    QTableView* table = grid.table();
    const QPoint at = table->visualRect(table->model()->index(2, 1)).center();
    QWidget* viewport = table->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].first, 2);
    EXPECT_EQ(presses[0].second, viewport->mapTo(&grid, at));

    QMouseEvent leftPress(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
    QMouseEvent leftRelease(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &leftPress);
    QApplication::sendEvent(viewport, &leftRelease);
    EXPECT_EQ(presses.size(), 2u);
    ASSERT_EQ(clicks, 1);
    EXPECT_EQ(grid.row(), 3);
    EXPECT_EQ(grid.col(), 1);
    EXPECT_EQ(grid.text(), QStringLiteral("it's <b>plain</b>"));
}

namespace {

// A big table read on demand, counting what the grid asks for.
class CountingRows final : public GridRowSource {
public:
    explicit CountingRows(int rows)
        : m_rows(rows)
    {
    }
    int rowCount() const override { return m_rows; }
    bool covers(int col) const override { return col == 1 || col == 2; }
    QString text(int row, int col) const override
    {
        ++asked;
        return col == 1 ? QString::number(row) : QStringLiteral("host %1").arg(row);
    }
    mutable int asked = 0;

private:
    int m_rows;
};

} // namespace

TEST(GridSurface, ABigRowSourceIsReadOnlyForTheRowsOnScreen)
{
    GridSurface grid;
    grid.resize(300, 200);
    grid.setColCount(4);
    const QColor shade(200, 200, 200);
    auto rows = std::make_shared<CountingRows>(400000);
    grid.setRowSource(rows, shade, 2);
    grid.show();
    (void)grid.grab();
    EXPECT_EQ(grid.rowCount(), 400001);
    EXPECT_GT(rows->asked, 0);
    EXPECT_LT(rows->asked, 2000); // a screenful, not 800,000 texts
    grid.table()->scrollToBottom();
    (void)grid.grab();
    EXPECT_LT(rows->asked, 4000);

    EXPECT_EQ(grid.textAt(400000, 2), QStringLiteral("host 399999"));
    EXPECT_TRUE(grid.textAt(400000, 3).isEmpty()); // a column the source does not cover
    grid.setCurrentCell(2, 1);
    EXPECT_EQ(grid.cellBackColor(), shade);
    EXPECT_EQ(grid.cellAlignment(), Qt::AlignLeft | Qt::AlignTop);
    grid.setCurrentCell(2, 2);
    EXPECT_EQ(grid.cellBackColor(), grid.backColor()); // past the shaded columns
    grid.setCurrentCell(3, 1);
    EXPECT_EQ(grid.cellBackColor(), grid.backColor());

    // A written cell stands over the source's text; sorting moves it, and the
    // shade, with its row.
    grid.setCurrentCell(2, 2);
    grid.setCellPicture(swatch(Qt::red));
    grid.setCol(1);
    grid.sortNumericDescending();
    EXPECT_EQ(grid.textAt(1, 1), QStringLiteral("399999"));
    EXPECT_EQ(grid.textAt(400000, 2), QStringLiteral("host 0"));
    grid.setCurrentCell(399999, 2);
    EXPECT_EQ(grid.text(), QStringLiteral("host 1"));
    EXPECT_FALSE(grid.cellPicture().isNull());
    grid.setCurrentCell(399999, 1);
    EXPECT_EQ(grid.cellBackColor(), shade);

    // Clearing lets go of the source.
    grid.clear();
    EXPECT_TRUE(grid.textAt(1, 1).isEmpty());
}
