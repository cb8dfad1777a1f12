#pragma once

// Operator input on a real grid surface, sent as the events the window
// system would deliver: mouse clicks on cells, keys, a drag of a column edge.

#include "view/ui/grid_surface.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>

namespace viewtest {

inline void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons held)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A click (press and release) with button on the centre of grid row row.
inline void clickCell(GridSurface& grid, int row, int col, Qt::MouseButton button = Qt::LeftButton)
{
    QTableView* table = grid.table();
    table->scrollTo(table->model()->index(row - 1, col));
    const QPoint at = table->visualRect(table->model()->index(row - 1, col)).center();
    sendMouse(table->viewport(), QEvent::MouseButtonPress, at, button, button);
    sendMouse(table->viewport(), QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

// One key press as the focused table receives it; a held key's repeats have
// repeated set.
inline void pressKey(GridSurface& grid, Qt::Key key, bool repeated = false)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeated);
    QApplication::sendEvent(grid.table(), &press);
}

// The operator drags the right edge of column col by dx pixels.
inline void dragColumnEdge(GridSurface& grid, int col, int dx)
{
    QHeaderView* header = grid.table()->horizontalHeader();
    QWidget* viewport = header->viewport();
    const int right = header->sectionViewportPosition(col) + header->sectionSize(col) - 1;
    const QPoint edge(right, header->height() / 2);
    sendMouse(viewport, QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseMove, edge + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseButtonRelease, edge + QPoint(dx, 0), Qt::LeftButton, Qt::NoButton);
}

} // namespace viewtest
