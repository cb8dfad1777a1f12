#pragma once

// GridModel: the table model behind a GridSurface.
//   GridModel m; m.setSize(rows, cols); m.cell(1, 2, true)->setText("x"); m.cellChanged(1, 2);
//   m.setRowSource(source, shade, 5);          // a big table, read on demand
//
// Grid row 0 is the header (headerData); grid rows 1.. are model rows 0...
// Every data row has an id that stays with it when rows are sorted: cells
// written one by one are kept under (id, column), a row source is read by
// id, and the shading of every second row follows the id. Ids are handed out
// in order (the first data row is id 0) until rows are sorted.
//
// States: plain (cells only) or sourced (a GridRowSource under the cells).
// Invariant: m_order holds one distinct id per data row. User-interface
// thread only; no call fails except by refusing a cell outside the grid
// (nullptr / false).

#include "view/ui/grid_row_source.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QPixmap>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

class GridModel final : public QAbstractTableModel {
public:
    // What one written cell holds; a role it never set is left to the row
    // source, the shading and the grid's background.
    struct Cell {
        QString text;
        QString toolTip;
        QPixmap picture;
        QColor background; // invalid: none of its own
        Qt::Alignment alignment;
        bool hasText = false;
        bool hasAlignment = false;

        void setText(QString value)
        {
            text = std::move(value);
            hasText = true;
        }
        void setAlignment(Qt::Alignment value)
        {
            alignment = value;
            hasAlignment = true;
        }
    };

    explicit GridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Grid counts (header row included in gridRows). New rows and columns are
    // empty; cells past a smaller count are dropped.
    void setGridRows(int gridRows);
    void setColumns(int cols);
    void clearCells();
    void setRowSource(std::shared_ptr<const GridRowSource> source, const QColor& shade, int shadedColumns);

    // The cell at a grid position (row 0: the header); nullptr outside the
    // grid, or when it holds nothing and create is false.
    Cell* cell(int gridRow, int col, bool create);
    const Cell* cell(int gridRow, int col) const;
    // A cell's effective text, background (invalid: the grid's own) and
    // alignment, as the view reads them.
    QString textAt(int gridRow, int col) const;
    QColor backgroundAt(int gridRow, int col) const;
    Qt::Alignment alignmentAt(int gridRow, int col) const;

    // Tell the view that a cell changed (nothing while a batch runs).
    void cellChanged(int gridRow, int col);
    // Changes the cell at a grid position (made when missing) and tells the
    // view; false outside the grid.
    template <typename Change> bool edit(int gridRow, int col, Change change)
    {
        Cell* c = cell(gridRow, col, true);
        if (!c)
            return false;
        change(*c);
        cellChanged(gridRow, col);
        return true;
    }
    // A batch: no per-cell notifications until it ends, then one for all.
    void beginBatch() { m_batch = true; }
    void endBatch();

    // Reorders the data rows stably by key (one per data row, in grid order):
    // a row whose key is empty goes last, the others by value, largest first.
    struct SortKey {
        bool empty;
        double value;
    };
    void sortDescending(const std::vector<SortKey>& keys);

private:
    static quint64 key(int id, int col) { return (quint64(quint32(id)) << 16) | quint64(quint16(col)); }
    int idOf(int gridRow) const { return m_order[size_t(gridRow - 1)]; }
    bool inside(int gridRow, int col) const;
    bool sourced(int id, int col) const;
    void dropRowCells(int id);
    void allCellsChanged();

    int m_columns = 0;
    std::vector<int> m_order; // data row -> id
    int m_nextId = 0;
    std::vector<Cell> m_header;
    std::unordered_map<quint64, Cell> m_cells; // (id, column) -> cell
    std::shared_ptr<const GridRowSource> m_source;
    QColor m_shade;
    int m_shadedColumns = 0;
    bool m_batch = false;
};
