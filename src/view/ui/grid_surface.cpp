#include "view/ui/grid_surface.h"

#include "base/text_rules.h"

#include <QBrush>
#include <QEvent>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTableWidget>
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

// A cell written by GridSurface::setCellAt. A plain table item keeps every
// role in a list of variants, built and torn down cell by cell; a report of
// tens of thousands of rows spent most of its fill in that list. This item
// holds the text, alignment and background as plain members and answers
// reads from them. Any later change to the cell first hands these three to
// the item's own list, so from then on it is an ordinary item and the table
// hears of the change as usual.
class GridCell final : public QTableWidgetItem {
public:
    GridCell(QString text, Qt::Alignment alignment, const QColor& background)
        : QTableWidgetItem(UserType)
        , m_text(std::move(text))
        , m_background(background)
        , m_alignment(alignment)
    {
    }

    QTableWidgetItem* clone() const override { return new GridCell(*this); }

    QVariant data(int role) const override
    {
        if (m_plain)
            return QTableWidgetItem::data(role);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return m_text;
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(m_alignment);
        case Qt::BackgroundRole:
            return m_background.isValid() ? QVariant::fromValue(QBrush(m_background)) : QVariant();
        default:
            return QTableWidgetItem::data(role);
        }
    }

    void setData(int role, const QVariant& value) override
    {
        if (!m_plain)
            becomePlain();
        QTableWidgetItem::setData(role, value);
    }

private:
    GridCell(const GridCell&) = default;

    void becomePlain()
    {
        m_plain = true;
        QTableWidgetItem::setData(Qt::DisplayRole, m_text);
        QTableWidgetItem::setData(Qt::TextAlignmentRole, QVariant::fromValue(m_alignment));
        if (m_background.isValid())
            QTableWidgetItem::setData(Qt::BackgroundRole, QVariant::fromValue(QBrush(m_background)));
        m_text = QString();
    }

    QString m_text;
    QColor m_background; // invalid: none of its own
    Qt::Alignment m_alignment;
    bool m_plain = false;
};

// The table inside the grid: tells the grid when a key moved the highlight
// to another cell, after the table has moved it.
class GridTable final : public QTableWidget {
public:
    using KeyMoved = std::function<void(bool repeated)>;

    GridTable(QWidget* parent, KeyMoved moved)
        : QTableWidget(parent)
        , m_moved(std::move(moved))
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const QModelIndex before = currentIndex();
        QTableWidget::keyPressEvent(event);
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
    , m_table(new GridTable(this, [this](bool repeated) { keyboardMoved(repeated); }))
    , m_keyRepeatPause(new QTimer(this))
{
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

    connect(m_table, &QTableWidget::cellClicked, this, &GridSurface::clickTableCell);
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

void GridSurface::clear()
{
    m_table->clearContents();
    for (int c = 0; c < m_table->columnCount(); ++c)
        m_table->setHorizontalHeaderItem(c, new QTableWidgetItem());
}

void GridSurface::setRowCount(int rows) { m_table->setRowCount(std::max(0, rows - 1)); }

int GridSurface::rowCount() const { return m_table->rowCount() + 1; }

void GridSurface::setColCount(int cols)
{
    const QScopedValueRollback<bool> bySurface(m_widthsBySurface, true);
    const int old = m_table->columnCount();
    cols = std::max(0, cols);
    m_table->setColumnCount(cols);
    // Without its own item a header cell shows the column number.
    for (int c = old; c < cols; ++c)
        m_table->setHorizontalHeaderItem(c, new QTableWidgetItem());
    m_colTwips.resize(size_t(cols), m_table->horizontalHeader()->defaultSectionSize() * kTwipsPerPixel);
}

int GridSurface::colCount() const { return m_table->columnCount(); }

bool GridSurface::inside(int row, int col) const
{
    return row >= 0 && row < rowCount() && col >= 0 && col < colCount();
}

QTableWidgetItem* GridSurface::cellItem(int row, int col, bool create) const
{
    if (!inside(row, col))
        return nullptr;
    QTableWidgetItem* item = row == 0 ? m_table->horizontalHeaderItem(col) : m_table->item(row - 1, col);
    if (item || !create)
        return item;
    item = new QTableWidgetItem();
    if (row == 0)
        m_table->setHorizontalHeaderItem(col, item);
    else
        m_table->setItem(row - 1, col, item);
    return item;
}

bool GridSurface::setText(const QString& text) { return setTextAt(m_row, m_col, text); }

QString GridSurface::text() const { return textAt(m_row, m_col); }

bool GridSurface::setTextAt(int row, int col, const QString& text)
{
    QTableWidgetItem* item = cellItem(row, col, true);
    if (!item)
        return false;
    item->setText(text);
    return true;
}

bool GridSurface::setCellAt(int row, int col, QString text, Qt::Alignment alignment, const QColor& background)
{
    if (!inside(row, col))
        return false;
    QTableWidgetItem* item = row == 0 ? m_table->horizontalHeaderItem(col) : m_table->item(row - 1, col);
    if (item) {
        item->setText(text);
        item->setTextAlignment(alignment);
        if (background.isValid())
            item->setBackground(background);
        return true;
    }
    item = new GridCell(std::move(text), alignment, background);
    if (row == 0)
        m_table->setHorizontalHeaderItem(col, item);
    else
        m_table->setItem(row - 1, col, item);
    return true;
}

QString GridSurface::textAt(int row, int col) const
{
    const QTableWidgetItem* item = cellItem(row, col, false);
    return item ? item->text() : QString();
}

bool GridSurface::setCellBackColor(const QColor& colour)
{
    QTableWidgetItem* item = cellItem(m_row, m_col, true);
    if (!item)
        return false;
    item->setBackground(colour);
    return true;
}

QColor GridSurface::cellBackColor() const
{
    const QTableWidgetItem* item = cellItem(m_row, m_col, false);
    const QVariant brush = item ? item->data(Qt::BackgroundRole) : QVariant();
    return brush.isValid() ? brush.value<QBrush>().color() : m_backColor;
}

bool GridSurface::setCellAlignmentLeftTop()
{
    QTableWidgetItem* item = cellItem(m_row, m_col, true);
    if (!item)
        return false;
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    return true;
}

Qt::Alignment GridSurface::cellAlignment() const
{
    const QTableWidgetItem* item = cellItem(m_row, m_col, false);
    return item ? Qt::Alignment(item->textAlignment()) : Qt::Alignment();
}

bool GridSurface::setCellPicture(const QPixmap& picture)
{
    QTableWidgetItem* item = cellItem(m_row, m_col, true);
    if (!item)
        return false;
    item->setData(Qt::DecorationRole, picture);
    return true;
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
    const QTableWidgetItem* item = cellItem(m_row, m_col, false);
    return item ? item->data(Qt::DecorationRole).value<QPixmap>() : QPixmap();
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
    m_table->model()->blockSignals(true);
}

void GridSurface::endCellBatch()
{
    m_table->model()->blockSignals(false);
    // Rows and columns did not change, only what the cells hold: one
    // notification over the whole table brings the view up to date.
    QAbstractItemModel* model = m_table->model();
    if (model->rowCount() > 0 && model->columnCount() > 0)
        Q_EMIT model->dataChanged(model->index(0, 0), model->index(model->rowCount() - 1, model->columnCount() - 1));
    Q_EMIT model->headerDataChanged(Qt::Horizontal, 0, std::max(0, model->columnCount() - 1));
    m_table->setUpdatesEnabled(m_batchUpdates);
}

void GridSurface::sortNumericDescending()
{
    const int rows = m_table->rowCount();
    const int cols = m_table->columnCount();
    if (rows < 2 || m_col < 0 || m_col >= cols)
        return;

    struct Row {
        std::vector<QTableWidgetItem*> items;
        bool empty;
        double key;
    };
    std::vector<Row> taken;
    taken.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        Row row { std::vector<QTableWidgetItem*>(size_t(cols)), true, 0.0 };
        for (int c = 0; c < cols; ++c)
            row.items[size_t(c)] = m_table->takeItem(r, c);
        if (const QTableWidgetItem* keyItem = row.items[size_t(m_col)]) {
            const QString text = keyItem->text();
            row.empty = text.trimmed().isEmpty();
            row.key = row.empty ? 0.0 : text_rules::val(text);
        }
        taken.push_back(std::move(row));
    }
    std::stable_sort(taken.begin(), taken.end(), [](const Row& a, const Row& b) {
        if (a.empty != b.empty)
            return !a.empty;
        return a.key > b.key;
    });
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (QTableWidgetItem* item = taken[size_t(r)].items[size_t(c)])
                m_table->setItem(r, c, item);
}
