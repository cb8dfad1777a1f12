#include "view/map_plot.h"

#include "base/text_rules.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace map_plot {

void applyMapScale(PictureCanvas& canvas) { canvas.setScale(kLeft, kTop, kRight, kBottom); }

QPointF pixelOf(double longitude, double latitude, const QSizeF& area)
{
    return QPointF((longitude - kLeft) * area.width() / (kRight - kLeft),
                   (kTop - latitude) * area.height() / (kTop - kBottom));
}

QString unlocatedCaption(const UnlocatedCount& count)
{
    if (count.alerts <= 0)
        return QString();
    return QCoreApplication::translate("MapPlotter", "位置不明 %L1 件（%L2 アドレス）は地図に線を引いていません")
        .arg(count.alerts)
        .arg(count.addresses);
}

} // namespace map_plot

void MapPlotter::setUnlocated(const UnlocatedCount& count)
{
    m_unlocated = count;
    m_caption = map_plot::unlocatedCaption(count);
}

void MapPlotter::eraseCaption(PictureCanvas& canvas)
{
    canvas.erase(m_captionDrawn);
    m_captionDrawn = QRect();
}

void MapPlotter::drawCaption(PictureCanvas& canvas)
{
    if (m_caption.isEmpty() || canvas.size().isEmpty())
        return;
    // A few pixels in from the bottom-left corner, whatever the scale; drawn
    // without antialiasing, so printing it again every tick changes nothing.
    QFont font = canvas.font();
    const QFont previousFont = font;
    const QColor previousColour = canvas.foreColor();
    font.setPointSize(8);
    font.setStyleStrategy(QFont::NoAntialias);
    canvas.setFont(font);
    canvas.setForeColor(QColor(160, 0, 0));
    const double perPixelX = (canvas.scaleRight() - canvas.scaleLeft()) / canvas.size().width();
    const double perPixelY = (canvas.scaleBottom() - canvas.scaleTop()) / canvas.size().height();
    const double top = std::max(0.0, canvas.size().height() - 4 - std::ceil(canvas.textSize(m_caption).height()));
    canvas.setCurrentPosition(canvas.scaleLeft() + 4 * perPixelX, canvas.scaleTop() + top * perPixelY);
    m_captionDrawn = canvas.print(m_caption);
    canvas.setFont(previousFont);
    canvas.setForeColor(previousColour);
}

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
            points.setColour(i, qRgb(c, c, 255));
        }
    }
    m_flashToggle = -m_flashToggle;
    eraseCaption(canvas);
    if (n == 0) {
        drawCaption(canvas);
        return;
    }

    const bool grey = m_flashToggle == 1;
    if (canvas.lineWidth() != 1) {
        m_batch.clear();
        for (int i = 1; i <= n; ++i) {
            const PointList::Entry& e = points.at(i);
            m_batch.push_back({ ownLongitude, ownLatitude, e.longitude, e.latitude, grey ? m_gridLine : e.colour });
        }
        canvas.lines(m_batch);
        drawCaption(canvas);
        return;
    }
    updateCoverage(canvas, points, ownLatitude, ownLongitude);
    m_colours.resize(size_t(n) + 1);
    for (int i = 1; i <= n; ++i)
        m_colours[size_t(i)] = grey ? m_gridLine : points.at(i).colour;
    canvas.paintCoverage(m_coverage, m_colours);
    drawCaption(canvas);
}

void MapPlotter::updateCoverage(const PictureCanvas& canvas, const PointList& points, double ownLatitude,
                                double ownLongitude)
{
    const CoverageKey key { points.revision(), canvas.size(), canvas.devicePixelRatio(), canvas.scaleLeft(),
                            canvas.scaleTop(), canvas.scaleRight(), canvas.scaleBottom(), ownLatitude, ownLongitude };
    const int n = points.count();
    if (!(key == m_key) || n < m_covered || m_coverage.size != canvas.size()) {
        m_key = key;
        m_covered = 0;
        m_coverage.size = canvas.size();
        m_coverage.last.assign(size_t(canvas.size().width()) * size_t(canvas.size().height()), 0);
    }
    if (m_covered == n)
        return;
    m_batch.clear();
    for (int i = m_covered + 1; i <= n; ++i) {
        const PointList::Entry& e = points.at(i);
        m_batch.push_back({ ownLongitude, ownLatitude, e.longitude, e.latitude, 0 });
    }
    // Line i of the list is coverage index i.
    canvas.addToCoverage(m_coverage, m_batch, m_covered + 1);
    m_covered = n;
}
