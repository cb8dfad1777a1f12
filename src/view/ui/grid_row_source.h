#pragma once

// GridRowSource: the data rows of a big grid (GridSurface::setRowSource).

#include <QString>
#include <QtGlobal>

// The data rows of a big grid, read on demand. Row ids count from 0 (grid
// row 1 before any sort); a source answers for the columns it covers and
// gives an empty text elsewhere. Read on the user-interface thread, while the
// grid holds it.
class GridRowSource {
public:
    virtual ~GridRowSource() = default;
    virtual int rowCount() const = 0;
    virtual QString text(int row, int col) const = 0;
    // Whether col holds the source's texts (they then take its alignment).
    virtual bool covers(int col) const = 0;
    virtual Qt::Alignment alignment() const { return Qt::AlignLeft | Qt::AlignTop; }
};
