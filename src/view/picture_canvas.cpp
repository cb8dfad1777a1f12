#include "view/picture_canvas.h"

#include <QFontMetricsF>
#include <QImageReader>
#include <QLine>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

// Liang-Barsky clipping of the segment a-b to r. Returns false when nothing of
// it lies inside (or an end is not finite). Clipping in floating point first
// keeps huge coordinates (a location of 1e300 degrees) away from the integer
// rasteriser, which would overflow on them.
bool clipToRect(QPointF& a, QPointF& b, const QRectF& r)
{
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()))
        return false;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = { -dx, dx, -dy, dy };
    const double q[4] = { a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y() };
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const QPointF start = a;
    a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
    b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
    return true;
}

QPoint floorPoint(const QPointF& p) { return QPoint(int(std::floor(p.x())), int(std::floor(p.y()))); }

// A one-pixel line on a width x height grid of logical pixels, both ends
// included; plot(x, y) is called for each pixel inside the grid. The map draws
// up to 50,000 lines twice a second, and the painter's general rasteriser
// costs many times as much per pixel as this: a DDA along the major axis with
// a 32.32 fixed-point minor coordinate, no unpredictable branches in the inner
// loop, exact at both ends for any line shorter than 2^31 pixels. The ends
// are already clipped to a small margin around the grid.
template <typename Plot>
void rasterLine(QPoint a, QPoint b, int width, int height, Plot&& plot)
{
    const int dx = b.x() - a.x();
    const int dy = b.y() - a.y();
    if (std::abs(dx) >= std::abs(dy)) {
        // One pixel per column, from left to right.
        if (dx < 0)
            std::swap(a, b);
        const int steps = std::abs(dx);
        const qint64 slope = steps == 0 ? 0 : (qint64(b.y() - a.y()) << 32) / steps;
        const int first = std::max(a.x(), 0);
        const int last = std::min(b.x(), width - 1);
        qint64 y = (qint64(a.y()) << 32) + (qint64(1) << 31) + slope * (first - a.x());
        for (int x = first; x <= last; ++x, y += slope) {
            const int row = int(y >> 32);
            if (unsigned(row) < unsigned(height))
                plot(x, row);
        }
    } else {
        // One pixel per row, from top to bottom.
        if (dy < 0)
            std::swap(a, b);
        const int steps = std::abs(dy);
        const qint64 slope = (qint64(b.x() - a.x()) << 32) / steps;
        const int first = std::max(a.y(), 0);
        const int last = std::min(b.y(), height - 1);
        qint64 x = (qint64(a.x()) << 32) + (qint64(1) << 31) + slope * (first - a.y());
        for (int y = first; y <= last; ++y, x += slope) {
            const int col = int(x >> 32);
            if (unsigned(col) < unsigned(width))
                plot(col, y);
        }
    }
}

} // namespace

PictureCanvas::PictureCanvas() { resize(QSize(1, 1)); }

void PictureCanvas::resize(const QSize& logicalSize, qreal devicePixelRatio)
{
    const QSize size = logicalSize.expandedTo(QSize(1, 1));
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    if (size == m_size && dpr == m_dpr && !m_layer.isNull())
        return;
    m_size = size;
    m_dpr = dpr;
    const QSize device = (QSizeF(size) * dpr).toSize();
    QImage layer;
    if (m_layer.isNull()) {
        layer = QImage(device, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
    } else {
        // The line rasteriser writes 32-bit premultiplied pixels directly.
        layer = m_layer.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    layer.setDevicePixelRatio(dpr);
    m_layer = std::move(layer);
    renderBackground();
    changed();
}

void PictureCanvas::setBackColor(const QColor& colour)
{
    m_backColor = colour;
    renderBackground();
    changed();
}

void PictureCanvas::setBackgroundImage(const QImage& image)
{
    m_backgroundSource = image;
    renderBackground();
    changed();
}

bool PictureCanvas::loadBackground(const QString& path, QString* error)
{
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("画像を読み込めません: %1 (%2)").arg(path, reader.errorString());
        return false;
    }
    setBackgroundImage(image);
    return true;
}

void PictureCanvas::renderBackground()
{
    const QSize device = (QSizeF(m_size) * m_dpr).toSize();
    m_background = QImage(device, QImage::Format_RGB32);
    m_background.fill(m_backColor);
    if (!m_backgroundSource.isNull()) {
        QPainter painter(&m_background);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), device), m_backgroundSource);
    }
    m_background.setDevicePixelRatio(m_dpr);
}

void PictureCanvas::setScale(double left, double top, double right, double bottom)
{
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
    m_currentX = left;
    m_currentY = top;
}

QPointF PictureCanvas::toPixel(double x, double y) const
{
    return QPointF((x - m_left) * m_size.width() / (m_right - m_left),
                   (y - m_top) * m_size.height() / (m_bottom - m_top));
}

void PictureCanvas::setLineWidth(int pixels) { m_lineWidth = std::max(1, pixels); }

void PictureCanvas::line(double x1, double y1, double x2, double y2, const QColor& colour)
{
    lines({ Segment { x1, y1, x2, y2, colour.rgb() } });
}

void PictureCanvas::lines(const std::vector<Segment>& segments)
{
    if (segments.empty())
        return;
    const QRectF bounds = clipBounds();
    if (m_lineWidth == 1) {
        thinLines(segments);
        changed();
        return;
    }
    QPainter painter(&m_layer);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(QColor(segments.front().colour), m_lineWidth);
    painter.setPen(pen);
    QRgb penColour = segments.front().colour;
    std::vector<QLine> run;
    run.reserve(std::min<size_t>(segments.size(), 4096));
    auto flush = [&] {
        if (!run.empty())
            painter.drawLines(run.data(), int(run.size()));
        run.clear();
    };
    for (const Segment& s : segments) {
        QPointF a = toPixel(s.x1, s.y1);
        QPointF b = toPixel(s.x2, s.y2);
        if (!clipToRect(a, b, bounds))
            continue;
        if (s.colour != penColour) {
            flush();
            penColour = s.colour;
            pen.setColor(QColor(penColour));
            painter.setPen(pen);
        }
        run.emplace_back(floorPoint(a), floorPoint(b));
    }
    flush();
    painter.end();
    changed();
}

QRectF PictureCanvas::clipBounds() const
{
    return QRectF(-2.0 - m_lineWidth, -2.0 - m_lineWidth, m_size.width() + 4.0 + 2 * m_lineWidth,
                  m_size.height() + 4.0 + 2 * m_lineWidth);
}

PictureCanvas::DeviceEdges PictureCanvas::deviceEdges() const
{
    // Logical column p covers device columns x[p] to x[p + 1] - 1.
    DeviceEdges edges { std::vector<int>(size_t(m_size.width()) + 1), std::vector<int>(size_t(m_size.height()) + 1) };
    for (int p = 0; p <= m_size.width(); ++p)
        edges.x[size_t(p)] = std::min(int(std::floor(p * m_dpr)), m_layer.width());
    for (int p = 0; p <= m_size.height(); ++p)
        edges.y[size_t(p)] = std::min(int(std::floor(p * m_dpr)), m_layer.height());
    return edges;
}

namespace {

// Calls plot(x, y, k) for every logical pixel of segment k, in order.
template <typename Plot>
void rasteriseAll(const PictureCanvas& canvas, const std::vector<PictureCanvas::Segment>& segments,
                  const QRectF& bounds, Plot&& plot)
{
    const int width = canvas.size().width();
    const int height = canvas.size().height();
    for (size_t k = 0; k < segments.size(); ++k) {
        const PictureCanvas::Segment& s = segments[k];
        QPointF a = canvas.toPixel(s.x1, s.y1);
        QPointF b = canvas.toPixel(s.x2, s.y2);
        if (clipToRect(a, b, bounds))
            rasterLine(floorPoint(a), floorPoint(b), width, height, [&](int x, int y) { plot(x, y, k); });
    }
}

} // namespace

void PictureCanvas::thinLines(const std::vector<Segment>& segments)
{
    uchar* const bits = m_layer.bits();
    const qsizetype bytesPerLine = m_layer.bytesPerLine();
    if (m_dpr == 1.0) {
        rasteriseAll(*this, segments, clipBounds(), [&](int x, int y, size_t k) {
            reinterpret_cast<quint32*>(bits + y * bytesPerLine)[x] = segments[k].colour | 0xff000000u;
        });
        return;
    }
    // On a denser screen each logical pixel is a crisp block of device pixels.
    const DeviceEdges edges = deviceEdges();
    rasteriseAll(*this, segments, clipBounds(), [&](int x, int y, size_t k) {
        const quint32 colour = segments[k].colour | 0xff000000u;
        for (int dy = edges.y[size_t(y)]; dy < edges.y[size_t(y) + 1]; ++dy) {
            quint32* row = reinterpret_cast<quint32*>(bits + dy * bytesPerLine);
            std::fill(row + edges.x[size_t(x)], row + edges.x[size_t(x) + 1], colour);
        }
    });
}

void PictureCanvas::addToCoverage(Coverage& coverage, const std::vector<Segment>& segments, qint32 firstIndex) const
{
    const int width = m_size.width();
    if (coverage.size != m_size) {
        coverage.size = m_size;
        coverage.last.assign(size_t(width) * size_t(m_size.height()), 0);
    }
    qint32* const last = coverage.last.data();
    rasteriseAll(*this, segments, clipBounds(), [&](int x, int y, size_t k) {
        last[size_t(y) * size_t(width) + size_t(x)] = firstIndex + qint32(k) + 1;
    });
}

void PictureCanvas::paintCoverage(const Coverage& coverage, const std::vector<QRgb>& colours, qint32 indexShift)
{
    if (coverage.size != m_size)
        return;
    uchar* const bits = m_layer.bits();
    const qsizetype bytesPerLine = m_layer.bytesPerLine();
    const int width = m_size.width();
    const int height = m_size.height();
    const qint32* cell = coverage.last.data();
    const DeviceEdges edges = m_dpr == 1.0 ? DeviceEdges {} : deviceEdges();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, ++cell) {
            const qint32 line = *cell - 1 - indexShift;
            if (line < 1 || size_t(line) >= colours.size())
                continue;
            const quint32 colour = colours[size_t(line)] | 0xff000000u;
            if (m_dpr == 1.0) {
                reinterpret_cast<quint32*>(bits + y * bytesPerLine)[x] = colour;
                continue;
            }
            for (int dy = edges.y[size_t(y)]; dy < edges.y[size_t(y) + 1]; ++dy) {
                quint32* row = reinterpret_cast<quint32*>(bits + dy * bytesPerLine);
                std::fill(row + edges.x[size_t(x)], row + edges.x[size_t(x) + 1], colour);
            }
        }
    }
    changed();
}

void PictureCanvas::point(double x, double y)
{
    m_currentX = x;
    m_currentY = y;
    const QPointF p = toPixel(x, y);
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || p.x() < -1.0 || p.y() < -1.0
        || p.x() > m_size.width() + 1.0 || p.y() > m_size.height() + 1.0)
        return;
    QPainter painter(&m_layer);
    painter.fillRect(QRect(floorPoint(p), QSize(1, 1)), m_foreColor);
    painter.end();
    changed();
}

QRect PictureCanvas::print(const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QPointF p = toPixel(m_currentX, m_currentY);
    QPainter painter(&m_layer);
    painter.setFont(m_font);
    const QFontMetricsF metrics = painter.fontMetrics();
    QRect touched;
    if (std::isfinite(p.x()) && std::isfinite(p.y()) && !line.isEmpty()) {
        painter.setPen(m_foreColor);
        const QPointF baseline(std::floor(p.x()), std::floor(p.y()) + metrics.ascent());
        painter.drawText(baseline, line);
        // Glyphs may reach a little beyond their advance (overhangs).
        const QRectF advance(baseline.x(), baseline.y() - metrics.ascent(), metrics.horizontalAdvance(line),
                             metrics.height());
        touched = advance.united(metrics.boundingRect(line).translated(baseline)).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    painter.end();
    m_currentX = m_left;
    m_currentY += metrics.height() * (m_bottom - m_top) / m_size.height();
    changed();
    return touched;
}

QSizeF PictureCanvas::textSize(const QString& text) const
{
    const QFontMetricsF metrics(m_font, &m_layer);
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

void PictureCanvas::setCurrentPosition(double x, double y)
{
    m_currentX = x;
    m_currentY = y;
}

void PictureCanvas::clear()
{
    m_layer.fill(Qt::transparent);
    m_currentX = m_left;
    m_currentY = m_top;
    changed();
}

void PictureCanvas::erase(const QRect& pixels)
{
    if (pixels.isEmpty())
        return;
    QPainter painter(&m_layer);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(pixels, Qt::transparent);
    painter.end();
    changed();
}

QImage PictureCanvas::image() const
{
    QImage out = m_background.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(m_dpr);
    QPainter painter(&out);
    painter.drawImage(QPoint(0, 0), m_layer);
    painter.end();
    QImage flat = out.convertToFormat(QImage::Format_RGB32);
    flat.setDevicePixelRatio(m_dpr);
    return flat;
}

void PictureCanvas::changed()
{
    if (m_changed)
        m_changed();
}
