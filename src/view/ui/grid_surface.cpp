#include "view/ui/grid_surface.h"

#include "base/text_rules.h"
#include "view/ui/grid_model.h"

#include <QEvent>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

int twipsToPixels(int twips) { return (twips + GridSurface::kTwipsPerPixel / 2) / GridSurface::kTwipsPerPixel; }

int buttonCode(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

// The table inside the grid: tells the grid when a key moved the highlight
// to another cell, after the table has moved it.
class GridTable final : public QTableView {
public:
    using KeyMoved = std::function<void(bool repeated)>;

    GridTable(QWidget* parent, KeyMoved moved)
        : QTableView(parent)
        , m_moved(std::move(moved))
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const QModelIndex before = currentIndex();
        QTableView::keyPressEvent(event);
        const QModelIndex after = currentIndex();
        if (after.isValid() && after != before)
            m_moved(event->isAutoRepeat());
    }

private:
    KeyMoved m_moved;
};

// How long a held key's repeats must pause before the move counts as a click.
constexpr int kKeyRepeatPauseMs = 150;

} // namespace

GridSurface::GridSurface(QWidget* parent)
    : QWidget(parent)
    , m_model(new GridModel(this))
    , m_table(new GridTable(this, [this](bool repeated) { keyboardMoved(repeated); }))
    , m_keyRepeatPause(new QTimer(this))
{
    m_table->setModel(m_model);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);

    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setMinimumSectionSize(1);
    // Compact rows, as a list of many short entries wants: the text's height
    // and a little air.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_table->horizontalHeader()->setMinimumSectionSize(1);
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setWordWrap(false);
    m_table->setSortingEnabled(false);
    m_table->viewport()->installEventFilter(this);
    setColCount(2);
    setRowCount(2);
    applyHeaderHeight();

    connect(m_table, &QTableView::clicked, this,
            [this](const QModelIndex& index) { clickTableCell(index.row(), index.column()); });
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) {
        setCurrentCell(0, col);
        Q_EMIT clicked();
    });
    QHeaderView* header = m_table->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, [this](int col, int, int pixels) {
        if (m_widthsBySurface || col < 0 || col >= colCount() || pixels < 1)
            return;
        m_colTwips[size_t(col)] = pixels * kTwipsPerPixel;
        Q_EMIT columnResized(col, m_colTwips[size_t(col)]);
    });
    m_keyRepeatPause->setSingleShot(true);
    m_keyRepeatPause->setInterval(kKeyRepeatPauseMs);
    connect(m_keyRepeatPause, &QTimer::timeout, this, &GridSurface::takeKeyboardMove);
}

void GridSurface::keyboardMoved(bool repeated)
{
    if (!m_keyboardClicks)
        return;
    if (repeated) {
        m_keyRepeatPause->start();
        return;
    }
    m_keyRepeatPause->stop();
    takeKeyboardMove();
}

void GridSurface::takeKeyboardMove()
{
    const QModelIndex current = m_table->currentIndex();
    if (!current.isValid())
        return;
    clickTableCell(current.row(), current.column());
}

void GridSurface::clickTableCell(int tableRow, int col)
{
    setCurrentCell(tableRow + 1, col);
    Q_EMIT clicked();
}

bool GridSurface::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = m_table->viewport()->mapTo(this, mouse->position().toPoint());
        Q_EMIT mouseDown(buttonCode(mouse->button()), pos);
    }
    return QWidget::eventFilter(watched, event);
}

void GridSurface::clear() { m_model->clearCells(); }

void GridSurface::setRowCount(int rows) { m_model->setGridRows(rows); }

int GridSurface::rowCount() const { return m_model->rowCount() + 1; }

void GridSurface::setColCount(int cols)
{
    const QScopedValueRollback<bool> bySurface(m_widthsBySurface, true);
    cols = std::max(0, cols);
    m_model->setColumns(cols);
    m_colTwips.resize(size_t(cols), m_table->horizontalHeader()->defaultSectionSize() * kTwipsPerPixel);
}

int GridSurface::colCount() const { return m_model->columnCount(); }

bool GridSurface::inside(int row, int col) const
{
    return row >= 0 && row < rowCount() && col >= 0 && col < colCount();
}

void GridSurface::setRowSource(std::shared_ptr<const GridRowSource> source, const QColor& shade, int shadedColumns)
{
    m_model->setRowSource(std::move(source), shade, shadedColumns);
}

bool GridSurface::setText(const QString& text) { return setTextAt(m_row, m_col, text); }

QString GridSurface::text() const { return textAt(m_row, m_col); }

bool GridSurface::setTextAt(int row, int col, const QString& text)
{
    return m_model->edit(row, col, [&](GridModel::Cell& c) { c.setText(text); });
}

bool GridSurface::setCellAt(int row, int col, QString text, Qt::Alignment alignment, const QColor& background)
{
    return m_model->edit(row, col, [&](GridModel::Cell& c) {
        c.setText(std::move(text));
        c.setAlignment(alignment);
        if (background.isValid())
            c.background = background;
    });
}

QString GridSurface::textAt(int row, int col) const { return m_model->textAt(row, col); }

bool GridSurface::setToolTipAt(int row, int col, const QString& text)
{
    return m_model->edit(row, col, [&](GridModel::Cell& c) { c.toolTip = text; });
}

QString GridSurface::toolTipAt(int row, int col) const
{
    const GridModel::Cell* cell = std::as_const(*m_model).cell(row, col);
    return cell ? cell->toolTip : QString();
}

bool GridSurface::setCellBackColor(const QColor& colour)
{
    return m_model->edit(m_row, m_col, [&](GridModel::Cell& c) { c.background = colour; });
}

QColor GridSurface::cellBackColor() const
{
    const QColor colour = m_model->backgroundAt(m_row, m_col);
    return colour.isValid() ? colour : m_backColor;
}

bool GridSurface::setCellAlignmentLeftTop()
{
    return m_model->edit(m_row, m_col, [&](GridModel::Cell& c) { c.setAlignment(Qt::AlignLeft | Qt::AlignTop); });
}

Qt::Alignment GridSurface::cellAlignment() const { return m_model->alignmentAt(m_row, m_col); }

bool GridSurface::setCellPicture(const QPixmap& picture)
{
    return m_model->edit(m_row, m_col, [&](GridModel::Cell& c) { c.picture = picture; });
}

bool GridSurface::loadCellPicture(const QString& path, QString* error)
{
    if (!inside(m_row, m_col)) {
        if (error)
            *error = QStringLiteral("セル (%1, %2) はグリッドの外です").arg(m_row).arg(m_col);
        return false;
    }
    QPixmap picture;
    // Flag pictures repeat from row to row; read each file once.
    if (!QPixmapCache::find(path, &picture)) {
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull()) {
            if (error)
                *error = QStringLiteral("画像を読み込めません: %1 (%2)").arg(path, reader.errorString());
            return false;
        }
        picture = QPixmap::fromImage(image);
        QPixmapCache::insert(path, picture);
    }
    return setCellPicture(picture);
}

QPixmap GridSurface::cellPicture() const
{
    const GridModel::Cell* cell = std::as_const(*m_model).cell(m_row, m_col);
    return cell ? cell->picture : QPixmap();
}

void GridSurface::setColWidth(int col, int twips)
{
    if (col < 0 || col >= colCount())
        return;
    const QScopedValueRollback<bool> bySurface(m_widthsBySurface, true);
    m_colTwips[size_t(col)] = twips;
    const int pixels = twipsToPixels(twips);
    m_table->setColumnHidden(col, pixels < 1);
    if (pixels >= 1)
        m_table->setColumnWidth(col, pixels);
}

int GridSurface::colWidth(int col) const
{
    return (col >= 0 && col < colCount()) ? m_colTwips[size_t(col)] : 0;
}

int GridSurface::twipsForText(const QString& sample) const
{
    // The item view's text margin on each side, a pixel of grid line and a
    // little air for styles that pad their cells.
    const int margin = m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1;
    const int pixels = m_table->fontMetrics().horizontalAdvance(sample) + 2 * margin + 1 + 4;
    return pixels * kTwipsPerPixel;
}

void GridSurface::setRowHeight(int row, int twips)
{
    if (row == 0) {
        m_headerTwips = twips;
        applyHeaderHeight();
        return;
    }
    if (row < 1 || row >= rowCount())
        return;
    const int pixels = twipsToPixels(twips);
    m_table->setRowHidden(row - 1, pixels < 1);
    if (pixels >= 1)
        m_table->setRowHeight(row - 1, pixels);
}

int GridSurface::rowHeight(int row) const
{
    if (row == 0)
        return m_headerTwips;
    if (row < 1 || row >= rowCount())
        return 0;
    return m_table->isRowHidden(row - 1) ? 0 : m_table->rowHeight(row - 1) * kTwipsPerPixel;
}

void GridSurface::applyHeaderHeight()
{
    const int pixels = twipsToPixels(m_headerTwips);
    QHeaderView* header = m_table->horizontalHeader();
    header->setVisible(pixels >= 1);
    if (pixels >= 1)
        header->setFixedHeight(pixels);
}

void GridSurface::setBackColor(const QColor& colour)
{
    m_backColor = colour;
    QPalette palette = m_table->palette();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::AlternateBase, colour);
    m_table->setPalette(palette);
}

void GridSurface::beginCellBatch()
{
    m_batchUpdates = m_table->updatesEnabled();
    m_table->setUpdatesEnabled(false);
    m_model->beginBatch();
}

void GridSurface::endCellBatch()
{
    m_model->endBatch();
    m_table->setUpdatesEnabled(m_batchUpdates);
}

void GridSurface::sortNumericDescending()
{
    const int rows = rowCount();
    if (rows < 3 || m_col < 0 || m_col >= colCount())
        return;
    std::vector<GridModel::SortKey> keys;
    keys.reserve(size_t(rows - 1));
    for (int r = 1; r < rows; ++r) {
        const QString text = textAt(r, m_col);
        const bool empty = text.trimmed().isEmpty();
        keys.push_back({ empty, empty ? 0.0 : text_rules::val(text) });
    }
    m_model->sortDescending(keys);
}
