#include "view/history_timeline.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr qint64 kBaseForDaysUs = 15 * kUsPerMinute; // every zone's offset is whole quarter-hours

qint64 grainUs(HistoryTimeline::Grain grain)
{
    switch (grain) {
    case HistoryTimeline::Grain::Day:
        return kUsPerDay;
    case HistoryTimeline::Grain::Hour:
        return kUsPerHour;
    case HistoryTimeline::Grain::Minute:
        break;
    }
    return kUsPerMinute;
}

} // namespace

HistoryTimeline::HistoryTimeline(ShownZone zone)
    : m_zone(std::move(zone))
{
}

void HistoryTimeline::setRange(qint64 fromUs, qint64 toUs)
{
    toUs = std::max(toUs, fromUs + 1);
    const qint64 span = toUs - fromUs;
    m_grain = span > 2 * kUsPerDay ? Grain::Day : span > 3 * kUsPerHour ? Grain::Hour : Grain::Minute;
    const qint64 size = grainUs(m_grain);
    m_edges.clear();
    // Edges at the zone's wall-clock boundaries: day by day (a day is not
    // always 24 hours long), hour or minute by whole steps from the first.
    const qint64 firstWall = floorDiv(m_zone.wallUs(fromUs), size) * size;
    for (qint64 wall = firstWall;; wall += size) {
        const qint64 edge = m_grain == Grain::Day || m_edges.empty() ? m_zone.utcOfWall(wall) : m_edges.back() + size;
        if (!m_edges.empty() && edge <= m_edges.back())
            continue; // a repeated wall-clock boundary
        m_edges.push_back(edge);
        if (edge >= toUs)
            break;
    }
    if (m_edges.size() < 2)
        m_edges.push_back(m_edges.front() + size);
    m_counts.assign(m_edges.size() - 1, 0);
}

qint64 HistoryTimeline::total() const { return std::accumulate(m_counts.begin(), m_counts.end(), qint64(0)); }

qint64 HistoryTimeline::baseBucketUs() const { return m_grain == Grain::Minute ? kUsPerMinute : kBaseForDaysUs; }

bool HistoryTimeline::load(HistoryBackend& history, const QString& sensor, QString* error)
{
    std::fill(m_counts.begin(), m_counts.end(), 0);
    std::vector<HistoryBackend::Bucket> buckets;
    if (!history.buckets({ fromUs(), toUs(), sensor }, baseBucketUs(), false, &buckets, error))
        return false;
    setBuckets(buckets);
    return true;
}

void HistoryTimeline::setBuckets(const std::vector<HistoryBackend::Bucket>& buckets)
{
    std::fill(m_counts.begin(), m_counts.end(), 0);
    m_sensorCounts.clear();
    for (const HistoryBackend::Bucket& b : buckets) {
        const auto next = std::upper_bound(m_edges.begin(), m_edges.end(), b.startUs);
        if (next == m_edges.begin() || next == m_edges.end())
            continue;
        const size_t i = size_t(next - m_edges.begin() - 1);
        m_counts[i] += b.count;
        if (b.sensor.isEmpty())
            continue;
        std::vector<qint64>& line = m_sensorCounts[b.sensor];
        line.resize(m_counts.size());
        line[i] += b.count;
    }
}

qint64 HistoryTimeline::sensorTotal(const QString& sensor) const
{
    const auto line = m_sensorCounts.find(sensor);
    return line == m_sensorCounts.end() ? 0 : std::accumulate(line->second.begin(), line->second.end(), qint64(0));
}

namespace {

// A colour per line, told apart on white.
QColor lineColour(int i)
{
    static const QColor colours[] = { QColor(0, 0, 255), QColor(220, 0, 0),   QColor(0, 150, 0),
                                      QColor(200, 120, 0), QColor(150, 0, 150), QColor(0, 150, 150) };
    return colours[size_t(i) % std::size(colours)];
}

} // namespace

void HistoryTimeline::drawSensorLines(QPainter& painter, const QRectF& bars, qint64 most)
{
    const double perBucket = bars.width() / bucketCount();
    const QFontMetrics metrics = painter.fontMetrics();
    int i = 0;
    for (const auto& [sensor, counts] : m_sensorCounts) {
        QPolygonF line;
        for (size_t b = 0; b < counts.size(); ++b)
            line << QPointF(bars.left() + (double(b) + 0.5) * perBucket,
                            bars.bottom() - bars.height() * double(counts[b]) / double(most));
        const QColor colour = lineColour(i);
        painter.setPen(QPen(colour, 1.5));
        painter.drawPolyline(line);
        painter.drawText(QPointF(bars.left() + 4, bars.top() + (i + 1) * metrics.height()), sensor);
        ++i;
    }
}

int HistoryTimeline::bucketAt(double x, int width) const
{
    const int n = bucketCount();
    if (width <= 0)
        return 0;
    return std::clamp(int(std::floor(x * n / width)), 0, n - 1);
}

HistoryFilter HistoryTimeline::pick(double x1, double x2, int width) const
{
    const int a = bucketAt(std::min(x1, x2), width);
    const int b = bucketAt(std::max(x1, x2), width);
    HistoryFilter filter;
    filter.fromUs = edge(a);
    filter.toUs = edge(b + 1);
    return filter;
}

double HistoryTimeline::xOf(qint64 utcUs, int width) const
{
    const int n = bucketCount();
    if (utcUs <= fromUs())
        return 0;
    if (utcUs >= toUs())
        return width;
    const int i = int(std::upper_bound(m_edges.begin(), m_edges.end(), utcUs) - m_edges.begin() - 1);
    const double within = double(utcUs - edge(i)) / double(edge(i + 1) - edge(i));
    return (i + within) * width / n;
}

void HistoryTimeline::setSelection(qint64 fromUs, qint64 toUs)
{
    m_selectionFrom = fromUs;
    m_selectionTo = toUs;
}

QString HistoryTimeline::label(int i)
{
    const QString stamp = m_zone.stampText(edge(i)); // "yyyy/MM/dd-hh:mm:ss.uuuuuu"
    switch (m_grain) {
    case Grain::Day:
        return stamp.mid(5, 5);
    case Grain::Hour:
        return QCoreApplication::translate("HistoryTimeline", "%1時").arg(stamp.mid(11, 2));
    case Grain::Minute:
        break;
    }
    return stamp.mid(11, 5);
}

void HistoryTimeline::draw(QPainter& painter, const QRect& area, const TimelineColours& colours)
{
    painter.save();
    painter.fillRect(area, colours.background);
    const QFontMetrics metrics = painter.fontMetrics();
    const int labelHeight = metrics.height() + 2;
    const QRect bars = area.adjusted(0, 2, 0, -labelHeight);
    const int n = bucketCount();
    const qint64 most = std::max<qint64>(1, *std::max_element(m_counts.begin(), m_counts.end()));
    const double perBucket = double(area.width()) / n;

    painter.setPen(Qt::NoPen);
    painter.setBrush(colours.bar);
    for (int i = 0; i < n && !(m_perSensor && !m_sensorCounts.empty()); ++i) {
        if (m_counts[size_t(i)] == 0)
            continue;
        const double h = double(bars.height()) * double(m_counts[size_t(i)]) / double(most);
        const double left = area.left() + i * perBucket;
        painter.drawRect(QRectF(left + (perBucket > 3 ? 0.5 : 0), bars.bottom() + 1 - h,
                                std::max(1.0, perBucket - (perBucket > 3 ? 1 : 0)), h));
    }

    if (m_perSensor)
        drawSensorLines(painter, bars, most);

    // A label every few buckets, as many as fit side by side.
    painter.setPen(colours.grid);
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral("00/00")) + 8;
    const int every = std::max(1, int(std::ceil(labelWidth / std::max(perBucket, 0.01))));
    for (int i = 0; i < n; i += every) {
        const int x = area.left() + int(i * perBucket);
        painter.setPen(colours.grid);
        painter.drawLine(x, bars.top(), x, bars.bottom() + 2);
        painter.setPen(colours.text);
        painter.drawText(x + 2, area.bottom() - metrics.descent(), label(i));
    }
    painter.setPen(colours.grid);
    painter.drawLine(area.left(), bars.bottom() + 1, area.right(), bars.bottom() + 1);

    if (m_selectionTo > m_selectionFrom) {
        const double x1 = xOf(m_selectionFrom, area.width());
        const double x2 = xOf(m_selectionTo, area.width());
        painter.fillRect(QRectF(area.left() + x1, area.top(), std::max(1.0, x2 - x1), area.height()),
                         colours.selection);
    }
    if (m_marker != std::numeric_limits<qint64>::min()) {
        painter.setPen(QPen(colours.marker, 2));
        const double x = area.left() + xOf(m_marker, area.width());
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    painter.restore();
}
