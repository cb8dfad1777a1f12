#include "view/ui/grid_model.h"

#include <QBrush>

#include <algorithm>
#include <numeric>
#include <utility>

GridModel::GridModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_columns; }

bool GridModel::inside(int gridRow, int col) const
{
    return gridRow >= 0 && gridRow <= int(m_order.size()) && col >= 0 && col < m_columns;
}

bool GridModel::sourced(int id, int col) const
{
    return m_source && id < m_source->rowCount() && m_source->covers(col);
}

const GridModel::Cell* GridModel::cell(int gridRow, int col) const
{
    if (!inside(gridRow, col))
        return nullptr;
    if (gridRow == 0)
        return &m_header[size_t(col)];
    const auto it = m_cells.find(key(idOf(gridRow), col));
    return it == m_cells.end() ? nullptr : &it->second;
}

GridModel::Cell* GridModel::cell(int gridRow, int col, bool create)
{
    if (!inside(gridRow, col))
        return nullptr;
    if (gridRow == 0)
        return &m_header[size_t(col)];
    const quint64 k = key(idOf(gridRow), col);
    if (!create) {
        const auto it = m_cells.find(k);
        return it == m_cells.end() ? nullptr : &it->second;
    }
    return &m_cells[k];
}

QString GridModel::textAt(int gridRow, int col) const
{
    if (const Cell* c = cell(gridRow, col); c && c->hasText)
        return c->text;
    if (gridRow < 1 || !inside(gridRow, col))
        return {};
    const int id = idOf(gridRow);
    return sourced(id, col) ? m_source->text(id, col) : QString();
}

QColor GridModel::backgroundAt(int gridRow, int col) const
{
    if (const Cell* c = cell(gridRow, col); c && c->background.isValid())
        return c->background;
    // Every second row of the source, counted by id: the shade moves with its row.
    if (gridRow >= 1 && inside(gridRow, col) && col < m_shadedColumns && idOf(gridRow) % 2 == 1)
        return m_shade;
    return {};
}

Qt::Alignment GridModel::alignmentAt(int gridRow, int col) const
{
    if (const Cell* c = cell(gridRow, col); c && c->hasAlignment)
        return c->alignment;
    if (gridRow >= 1 && inside(gridRow, col) && sourced(idOf(gridRow), col))
        return m_source->alignment();
    return {};
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int gridRow = index.row() + 1;
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return textAt(gridRow, col);
    case Qt::BackgroundRole: {
        const QColor colour = backgroundAt(gridRow, col);
        return colour.isValid() ? QVariant::fromValue(QBrush(colour)) : QVariant();
    }
    case Qt::TextAlignmentRole: {
        const Qt::Alignment alignment = alignmentAt(gridRow, col);
        return alignment ? QVariant::fromValue(alignment) : QVariant();
    }
    case Qt::DecorationRole: {
        const Cell* c = cell(gridRow, col);
        return c && !c->picture.isNull() ? QVariant(c->picture) : QVariant();
    }
    case Qt::ToolTipRole: {
        const Cell* c = cell(gridRow, col);
        return c && !c->toolTip.isEmpty() ? QVariant(c->toolTip) : QVariant();
    }
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns)
        return QAbstractTableModel::headerData(section, orientation, role);
    const Cell& c = m_header[size_t(section)];
    switch (role) {
    case Qt::DisplayRole:
        // Always a text: without one the header would show the column number.
        return c.text;
    case Qt::TextAlignmentRole:
        return c.hasAlignment ? QVariant::fromValue(c.alignment) : QVariant();
    case Qt::DecorationRole:
        return c.picture.isNull() ? QVariant() : QVariant(c.picture);
    case Qt::BackgroundRole:
        return c.background.isValid() ? QVariant::fromValue(QBrush(c.background)) : QVariant();
    default:
        return {};
    }
}

void GridModel::dropRowCells(int id)
{
    if (m_cells.empty())
        return;
    for (int c = 0; c < m_columns; ++c)
        m_cells.erase(key(id, c));
}

void GridModel::setGridRows(int gridRows)
{
    const int rows = std::max(0, gridRows - 1);
    const int old = int(m_order.size());
    if (rows > old) {
        beginInsertRows({}, old, rows - 1);
        for (int r = old; r < rows; ++r)
            m_order.push_back(m_nextId++);
        endInsertRows();
    } else if (rows < old) {
        beginRemoveRows({}, rows, old - 1);
        for (int r = rows; r < old; ++r)
            dropRowCells(m_order[size_t(r)]);
        m_order.resize(size_t(rows));
        endRemoveRows();
    }
}

void GridModel::setColumns(int cols)
{
    cols = std::max(0, cols);
    if (cols == m_columns)
        return;
    if (cols > m_columns) {
        beginInsertColumns({}, m_columns, cols - 1);
        m_columns = cols;
        m_header.resize(size_t(cols));
        endInsertColumns();
        return;
    }
    beginRemoveColumns({}, cols, m_columns - 1);
    for (auto it = m_cells.begin(); it != m_cells.end();)
        it = int(it->first & 0xffff) >= cols ? m_cells.erase(it) : std::next(it);
    m_columns = cols;
    m_header.resize(size_t(cols));
    endRemoveColumns();
}

void GridModel::clearCells()
{
    m_cells.clear();
    std::fill(m_header.begin(), m_header.end(), Cell());
    m_source.reset();
    m_shadedColumns = 0;
    // Ids from 0 again, in grid order: an empty grid has nothing to keep.
    std::iota(m_order.begin(), m_order.end(), 0);
    m_nextId = int(m_order.size());
    // The rows stay, and with them the highlight: only what they show changed.
    if (!m_batch)
        allCellsChanged();
}

void GridModel::setRowSource(
    std::shared_ptr<const GridRowSource> source, const QColor& shade, int shadedColumns)
{
    beginResetModel();
    m_cells.clear();
    m_source = std::move(source);
    m_shade = shade;
    m_shadedColumns = shade.isValid() ? shadedColumns : 0;
    m_order.resize(size_t(m_source ? m_source->rowCount() : 0));
    std::iota(m_order.begin(), m_order.end(), 0);
    m_nextId = int(m_order.size());
    endResetModel();
}

void GridModel::cellChanged(int gridRow, int col)
{
    if (m_batch || !inside(gridRow, col))
        return;
    if (gridRow == 0) {
        Q_EMIT headerDataChanged(Qt::Horizontal, col, col);
        return;
    }
    const QModelIndex at = index(gridRow - 1, col);
    Q_EMIT dataChanged(at, at);
}

void GridModel::endBatch()
{
    m_batch = false;
    allCellsChanged();
}

void GridModel::allCellsChanged()
{
    // Rows and columns did not change, only what the cells hold: one
    // notification over the whole table brings the view up to date.
    if (!m_order.empty() && m_columns > 0)
        Q_EMIT dataChanged(index(0, 0), index(int(m_order.size()) - 1, m_columns - 1));
    if (m_columns > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
}

void GridModel::sortDescending(const std::vector<SortKey>& keys)
{
    if (keys.size() != m_order.size())
        return;
    std::vector<size_t> positions(m_order.size());
    std::iota(positions.begin(), positions.end(), size_t(0));
    std::stable_sort(positions.begin(), positions.end(), [&](size_t a, size_t b) {
        if (keys[a].empty != keys[b].empty)
            return !keys[a].empty;
        return keys[a].value > keys[b].value;
    });
    Q_EMIT layoutAboutToBeChanged();
    std::vector<int> order;
    order.reserve(m_order.size());
    for (const size_t p : positions)
        order.push_back(m_order[p]);
    m_order = std::move(order);
    Q_EMIT layoutChanged();
}
