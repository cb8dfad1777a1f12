#pragma once

// The world map's coordinates and its plotting tick.
//
// The map is an equirectangular picture whose left edge is longitude -177,
// right edge 178, top edge latitude 96 and bottom edge -53; x is longitude, y
// latitude. Twice a second the plotting tick draws a line from the own site to
// every entry of the point list, alternately in the grid-line grey and in each
// entry's own colour; the drawing persists, so each tick paints over the last.

#include "view/colour_value.h"
#include "view/picture_canvas.h"
#include "view/point_list.h"

#include <QPointF>
#include <QSizeF>
#include <QStringView>

#include <vector>

namespace map_plot {

constexpr double kLeft = -177;
constexpr double kTop = 96;
constexpr double kRight = 178;
constexpr double kBottom = -53;

// The map's user coordinates on a canvas.
void applyMapScale(PictureCanvas& canvas);
// The pixel position of a location on a drawing area of the given size:
// px = (lon + 177) * W / 355, py = (96 - lat) * H / 149.
QPointF pixelOf(double longitude, double latitude, const QSizeF& area);

} // namespace map_plot

class MapPlotter {
public:
    // Alternates between 1 (lines grey) and -1 (lines in their own colour);
    // starts at 1, so the first tick draws the own colours.
    int flashToggle() const { return m_flashToggle; }
    void setFlashToggle(int toggle) { m_flashToggle = toggle; }
    void setGridLineColour(const QColor& colour) { m_gridLine = colour.rgb(); }

    // One plotting tick. While realtime is running the entries are first
    // recoloured by age: entry i of n gets RGB(c, c, 255) with
    // c = floor(255 * (n - i) / n), so the newest is pure blue. Then the
    // toggle is negated and one line per entry, in list order, is drawn from
    // the own site (ownLatitude, ownLongitude) to the entry. An empty list
    // only negates the toggle.
    void plotting_tick(PictureCanvas& canvas, PointList& points, double ownLatitude, double ownLongitude,
                       bool realtimeRunning);
    // The own site as stored texts, read with the leading-number rule (an
    // unknown site, empty texts, starts every line at (0, 0)).
    void plotting_tick(PictureCanvas& canvas, PointList& points, QStringView ownLatitude,
                       QStringView ownLongitude, bool realtimeRunning);

private:
    int m_flashToggle = 1;
    QRgb m_gridLine = colour_value::toColor(colour_value::rgb(150, 150, 150)).rgb();
    std::vector<PictureCanvas::Segment> m_batch;
};
