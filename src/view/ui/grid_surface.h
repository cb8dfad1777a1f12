#pragma once

// GridSurface: the grid control the event list and the report window fill.
//
// A grid of rows and columns numbered from 0. Row 0 is the fixed header row:
// it is shown as the table's header, so it neither scrolls nor takes part in
// sorting. Rows 1 and up are the data rows. One cell is the current cell; the
// cell calls (text, background, alignment, picture) act on it. A cell's text,
// picture, alignment, background and tooltip move together when rows are
// sorted. Widths and heights are given in twips, 15 to a logical pixel; a
// width or height below one pixel hides the column or row. Texts are always
// shown as plain text.
//
// The grid is a view over its own table model. Cells written one by one are
// kept sparsely; a big table (a report of 400,000 hosts) is handed over whole
// as a GridRowSource, whose texts the view asks for only while their rows are
// on screen, so such a grid costs what its visible rows cost. Cells written
// over a source's rows take precedence over the source's own texts.
//
// Cell calls on a current cell outside the grid do nothing and report false.
//
// The operator may drag a column's edge: the grid then reports the new width
// (columnResized), so its owner can keep it when the grid is filled anew. A
// grid may also take a keyboard move of the highlight as a click (see
// setKeyboardMovesLikeClicks). User-interface thread only.

#include "view/ui/grid_row_source.h"

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <memory>
#include <vector>

class GridModel;
class QTableView;
class QTimer;

class GridSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTwipsPerPixel = 15;

    explicit GridSurface(QWidget* parent = nullptr);

    // Empties every cell's text, picture and formatting; the numbers of rows
    // and columns and the column widths stay.
    void clear();

    // Counts include the header row. Cells beyond a smaller count are
    // dropped; new cells are empty. At least one row (the header) remains.
    void setRowCount(int rows);
    int rowCount() const;
    void setColCount(int cols);
    int colCount() const;

    void setRow(int row) { m_row = row; }
    int row() const { return m_row; }
    void setCol(int col) { m_col = col; }
    int col() const { return m_col; }
    void setCurrentCell(int row, int col)
    {
        m_row = row;
        m_col = col;
    }

    // The current cell.
    bool setText(const QString& text);
    QString text() const;
    bool setCellBackColor(const QColor& colour);
    QColor cellBackColor() const;
    bool setCellAlignmentLeftTop();
    Qt::Alignment cellAlignment() const;
    bool setCellPicture(const QPixmap& picture);
    // Loads a picture file (GIF and the other formats Qt reads) into the
    // current cell. Fails (false, *error names the file) when it cannot be
    // read; the cell is then left as it was.
    bool loadCellPicture(const QString& path, QString* error = nullptr);
    QPixmap cellPicture() const;

    // Any cell, without moving the current cell.
    bool setTextAt(int row, int col, const QString& text);
    // Text, alignment and (when valid) background of one cell in one step,
    // the fast way to fill many cells; the current cell does not move. A
    // text passed as an rvalue moves into the cell.
    bool setCellAt(int row, int col, QString text, Qt::Alignment alignment, const QColor& background = QColor());
    QString textAt(int row, int col) const;

    void setColWidth(int col, int twips);
    int colWidth(int col) const;
    // The width in twips a column needs to show sample whole in this grid's
    // font, cell margins included.
    int twipsForText(const QString& sample) const;
    void setRowHeight(int row, int twips);
    int rowHeight(int row) const;

    // Background of all cells that have no cell background of their own.
    void setBackColor(const QColor& colour);
    QColor backColor() const { return m_backColor; }

    // Sorts the data rows (1 to the last) by the current column, reading each
    // text by the leading-number rule, largest first. Whole rows move,
    // pictures and formatting included. Cells whose text is empty or only
    // blanks go last; rows with equal numbers keep their order.
    void sortNumericDescending();

    // Replaces every data row with the rows of source (grid rows 1 to
    // source->rowCount()); cells written before are dropped, the header row
    // and the column widths stay. Every second data row (2, 4, ...) is shaded
    // in columns 0 to shadedColumns - 1 (0: no shading; the shade moves with
    // its row when sorted).
    void setRowSource(std::shared_ptr<const GridRowSource> source, const QColor& shade = QColor(),
                      int shadedColumns = 0);

    // The tooltip of one cell (empty: none).
    bool setToolTipAt(int row, int col, const QString& text);
    QString toolTipAt(int row, int col) const;

    // Many cells are about to be written (a report of thousands of rows):
    // until endCellBatch() the table does not tell its view of each cell, and
    // the view then reads them all at once. Only cell calls may run in a
    // batch; row and column counts change outside it.
    void beginCellBatch();
    void endCellBatch();

    // When on, a key that moves the highlight to another cell (arrows, page
    // keys, Home, End) makes that cell current and emits clicked, as a click
    // on it would. A held key's repeats are gathered: clicked follows once the
    // repeats pause. Off by default.
    void setKeyboardMovesLikeClicks(bool on) { m_keyboardClicks = on; }

    // The table view inside, for styling and tests.
    QTableView* table() const { return m_table; }

Q_SIGNALS:
    // A click made the clicked cell the current cell (or a key did, see
    // setKeyboardMovesLikeClicks).
    void clicked();
    // The operator dragged the edge of column col to a width of twips (never
    // sent for setColWidth or a change of the column count).
    void columnResized(int col, int twips);
    // A mouse button went down over the grid: 1 left, 2 right, 4 middle; pos in
    // pixels within the grid.
    void mouseDown(int button, QPoint pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inside(int row, int col) const;
    void applyHeaderHeight();
    void keyboardMoved(bool repeated);
    void takeKeyboardMove();
    // A click on a cell of the table (rows counted without the fixed row).
    void clickTableCell(int tableRow, int col);

    GridModel* m_model;
    QTableView* m_table;
    int m_row = 0;
    int m_col = 0;
    QColor m_backColor = Qt::white;
    std::vector<int> m_colTwips;
    int m_headerTwips = 240;
    bool m_batchUpdates = true;
    bool m_keyboardClicks = false;
    bool m_widthsBySurface = false; // true while the grid itself sets column widths
    QTimer* m_keyRepeatPause;
};
