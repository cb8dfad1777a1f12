#include "view/ui/event_list_view.h"

#include "view/colour_value.h"
#include "view/ui/grid_surface.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTableView>

#include <algorithm>

namespace {
constexpr int kMinimumRows = 300;
constexpr int kTextColumnTwips = 3000;

// Keeps the text column as wide as the grid's visible area, never narrower
// than its design width: the event texts widen with the window.
class TextColumnFitter : public QObject {
public:
    explicit TextColumnFitter(GridSurface& grid)
        : QObject(grid.table())
        , m_grid(grid)
    {
        setObjectName(QStringLiteral("eventTextColumnFitter"));
        grid.table()->viewport()->installEventFilter(this);
    }

    void fit()
    {
        const int pixels = m_grid.table()->viewport()->width();
        m_grid.setColWidth(1, std::max(kTextColumnTwips, pixels * GridSurface::kTwipsPerPixel));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && watched == m_grid.table()->viewport())
            fit();
        return false;
    }

private:
    GridSurface& m_grid;
};

// The whole event text and its count. Written as HTML with the text escaped,
// so an event text that looks like markup is shown as it is, never rendered.
QString eventToolTip(const EventCount& row)
{
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p><p>%2</p>")
        .arg(row.event.toHtmlEscaped(),
             QCoreApplication::translate("EventList", "警告 %L1 件").arg(row.count));
}
} // namespace

void setupEventListGrid(GridSurface& grid)
{
    grid.setColCount(2);
    grid.setColWidth(0, 1);
    grid.setColWidth(1, kTextColumnTwips);
    grid.setBackColor(colour_value::toColor(colour_value::rgb(230, 230, 230)));
    grid.setRowHeight(0, 1);
    grid.setKeyboardMovesLikeClicks(true);
    // One fitter per grid, however often the grid is set up.
    if (!grid.table()->findChild<QObject*>(QStringLiteral("eventTextColumnFitter"), Qt::FindDirectChildrenOnly))
        (new TextColumnFitter(grid))->fit();
}

void fillEventList(GridSurface& grid, const std::vector<EventCount>& rows)
{
    grid.clear();
    grid.setRowCount(std::max<int>(kMinimumRows, int(rows.size()) + 1));
    grid.beginCellBatch();
    int r = 0;
    for (const EventCount& row : rows) {
        ++r;
        grid.setTextAt(r, 0, QString::number(row.count));
        grid.setTextAt(r, 1, row.event);
        grid.setToolTipAt(r, 1, eventToolTip(row));
    }
    grid.endCellBatch();
    grid.setCol(0);
    grid.sortNumericDescending();
}

bool refresh_event_list(GridSurface& grid, EventStore& store, QString* error)
{
    std::vector<EventCount> rows;
    if (!queryEventCounts(store, &rows, error))
        return false;
    fillEventList(grid, rows);
    return true;
}
