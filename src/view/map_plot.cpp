#include "view/map_plot.h"

#include "ingest/text_rules.h"

namespace map_plot {

void applyMapScale(PictureCanvas& canvas) { canvas.setScale(kLeft, kTop, kRight, kBottom); }

QPointF pixelOf(double longitude, double latitude, const QSizeF& area)
{
    return QPointF((longitude - kLeft) * area.width() / (kRight - kLeft),
                   (kTop - latitude) * area.height() / (kTop - kBottom));
}

} // namespace map_plot

void MapPlotter::plotting_tick(PictureCanvas& canvas, PointList& points, QStringView ownLatitude,
                               QStringView ownLongitude, bool realtimeRunning)
{
    plotting_tick(canvas, points, text_rules::val(ownLatitude), text_rules::val(ownLongitude), realtimeRunning);
}

void MapPlotter::plotting_tick(PictureCanvas& canvas, PointList& points, double ownLatitude, double ownLongitude,
                               bool realtimeRunning)
{
    const int n = points.count();
    if (realtimeRunning && n >= 1) {
        for (int i = 1; i <= n; ++i) {
            const int c = int(255LL * (n - i) / n);
            points.at(i).colour = qRgb(c, c, 255);
        }
    }
    m_flashToggle = -m_flashToggle;
    if (n == 0)
        return;

    const bool grey = m_flashToggle == 1;
    m_batch.clear();
    m_batch.reserve(size_t(n));
    for (int i = 1; i <= n; ++i) {
        const PointList::Entry& e = points.at(i);
        m_batch.push_back({ ownLongitude, ownLatitude, e.longitude, e.latitude, grey ? m_gridLine : e.colour });
    }
    canvas.lines(m_batch);
}
