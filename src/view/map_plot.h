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
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QStringView>

#include <vector>

// Alerts left off the map because the geo data has no location for their
// source (drawing them would put a line to 0°N 0°E).
struct UnlocatedCount {
    qint64 alerts = 0;
    qint64 addresses = 0;
    bool operator==(const UnlocatedCount&) const = default;
};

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

// The map's caption for alerts without a location, e.g.
// "位置不明 35 件（12 アドレス）は地図に線を引いていません"; empty when there are none.
QString unlocatedCaption(const UnlocatedCount& count);

} // namespace map_plot

class MapPlotter {
public:
    // Alternates between 1 (lines grey) and -1 (lines in their own colour);
    // starts at 1, so the first tick draws the own colours.
    int flashToggle() const { return m_flashToggle; }
    void setFlashToggle(int toggle) { m_flashToggle = toggle; }
    void setGridLineColour(const QColor& colour) { m_gridLine = colour.rgb(); }

    // What the point list leaves out for want of a location; every tick
    // writes its caption in the map's bottom-left corner (the top-left one
    // holds the realtime live log), over the lines, after erasing the
    // caption it wrote before, so a changed count never prints over an old
    // one. Whoever fills the list (the read, the drill-down, the realtime
    // link) sets it.
    void setUnlocated(const UnlocatedCount& count);
    const UnlocatedCount& unlocated() const { return m_unlocated; }
    const QString& caption() const { return m_caption; }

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
    // The lines only change when the list's locations, the own site or the
    // canvas geometry do; a tick mostly just recolours them. So the lines are
    // rasterised once into a coverage (new appends are added to it) and each
    // tick paints the covered pixels, which leaves exactly what drawing every
    // line in order would.
    struct CoverageKey {
        quint64 revision = 0;
        QSize size;
        qreal dpr = 0;
        double left = 0, top = 0, right = 0, bottom = 0;
        double ownLatitude = 0, ownLongitude = 0;
        bool operator==(const CoverageKey&) const = default;
    };
    void updateCoverage(const PictureCanvas& canvas, const PointList& points, double ownLatitude,
                        double ownLongitude);
    void eraseCaption(PictureCanvas& canvas);
    void drawCaption(PictureCanvas& canvas);

    int m_flashToggle = 1;
    QRgb m_gridLine = colour_value::toColor(colour_value::rgb(150, 150, 150)).rgb();
    std::vector<PictureCanvas::Segment> m_batch;
    PictureCanvas::Coverage m_coverage;
    CoverageKey m_key;
    // The coverage holds entries by their number since its rebuild: entry i
    // of the list is number (dropped() - m_droppedAtBuild + i), so appends
    // that drop the oldest entries only add the new lines.
    qint64 m_droppedAtBuild = 0;
    qint64 m_coveredNumber = 0; // entries numbered up to this are in the coverage
    qint32 m_shift = 0; // dropped() - m_droppedAtBuild at the last update
    std::vector<QRgb> m_colours;
    UnlocatedCount m_unlocated;
    QString m_caption;
    QRect m_captionDrawn; // logical pixels the last caption touched
};
