#include "view/ui/event_list_view.h"

#include "view/colour_value.h"
#include "view/ui/grid_surface.h"

#include <QTableWidget>

#include <algorithm>

namespace {
constexpr int kMinimumRows = 300;
}

void setupEventListGrid(GridSurface& grid)
{
    grid.setColCount(2);
    grid.setColWidth(0, 1);
    grid.setColWidth(1, 3000);
    grid.setBackColor(colour_value::toColor(colour_value::rgb(230, 230, 230)));
    grid.setRowHeight(0, 1);
}

void fillEventList(GridSurface& grid, const std::vector<EventCount>& rows)
{
    QTableWidget* table = grid.table();
    const bool updates = table->updatesEnabled();
    table->setUpdatesEnabled(false);
    grid.clear();
    grid.setRowCount(std::max<int>(kMinimumRows, int(rows.size()) + 1));
    int r = 0;
    for (const EventCount& row : rows) {
        ++r;
        grid.setTextAt(r, 0, QString::number(row.count));
        grid.setTextAt(r, 1, row.event);
    }
    grid.setCol(0);
    grid.sortNumericDescending();
    table->setUpdatesEnabled(updates);
}

bool refresh_event_list(GridSurface& grid, EventStore& store, QString* error)
{
    std::vector<EventCount> rows;
    if (!queryEventCounts(store, &rows, error))
        return false;
    fillEventList(grid, rows);
    return true;
}
