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
    canvas.paintCoverage(m_coverage, m_colours, m_shift);
    drawCaption(canvas);
}

void MapPlotter::updateCoverage(const PictureCanvas& canvas, const PointList& points, double ownLatitude,
                                double ownLongitude)
{
    const CoverageKey key { points.revision(), canvas.size(), canvas.devicePixelRatio(), canvas.scaleLeft(),
                            canvas.scaleTop(), canvas.scaleRight(), canvas.scaleBottom(), ownLatitude, ownLongitude };
    const int n = points.count();
    qint64 shift = points.dropped() - m_droppedAtBuild;
    // Numbers live in 32 bits: a feed that has run long enough starts over.
    constexpr qint64 kRenumberAt = qint64(1) << 30;
    if (!(key == m_key) || m_coverage.size != canvas.size() || shift < 0 || shift > kRenumberAt
        || shift + n < m_coveredNumber) {
        m_key = key;
        m_droppedAtBuild = points.dropped();
        shift = 0;
        m_coveredNumber = 0;
        m_coverage.size = canvas.size();
        m_coverage.last.assign(size_t(canvas.size().width()) * size_t(canvas.size().height()), 0);
    }
    m_shift = qint32(shift);
    if (m_coveredNumber == shift + n)
        return;
    const int firstNew = int(std::max<qint64>(1, m_coveredNumber - shift + 1));
    m_batch.clear();
    for (int i = firstNew; i <= n; ++i) {
        const PointList::Entry& e = points.at(i);
        m_batch.push_back({ ownLongitude, ownLatitude, e.longitude, e.latitude, 0 });
    }
    // Entry i of the list is coverage index shift + i.
    canvas.addToCoverage(m_coverage, m_batch, qint32(shift) + firstNew);
    m_coveredNumber = shift + n;
}
