#pragma once

// HistoryTimeline: the history window's timeline as data and drawing, alerts
// per day over the kept period, per hour or per minute when zoomed in.
//   HistoryTimeline t;                    // in this computer's zone
//   t.setRange(keptFromUs, nowUs);        // days; a span of a day shows hours
//   t.load(history, sensor, &error);      // one bucket query
//   t.draw(painter, rect);
//   HistoryFilter period = t.pick(pressX, releaseX, rect.width());  // a drag
//   t.setPerSensor(true);                 // one line per sensor instead of bars
//
// Buckets are whole days, hours or minutes of the shown zone (a day that a
// daylight-saving change shortens or lengthens is one bucket all the same);
// the grain follows the range: more than two days -> days, more than three
// hours -> hours, else minutes. Bucket i covers [edge(i), edge(i + 1)) and
// takes the i-th equal share of the width.
//
// Thread: the owner's. load fails with the backend's error and leaves the
// counts at zero.

#include "store/history_backend.h"
#include "view/shown_zone.h"

#include <QColor>
#include <QRect>

#include <map>
#include <vector>

class QPainter;

struct TimelineColours {
    QColor background = Qt::white;
    QColor bar = QColor(0, 0, 255);
    QColor grid = QColor(150, 150, 150);
    QColor selection = QColor(255, 160, 0, 90);
    QColor marker = QColor(0, 200, 0);
    QColor text = Qt::black;
};

class HistoryTimeline {
public:
    enum class Grain { Day, Hour, Minute };

    explicit HistoryTimeline(ShownZone zone = ShownZone());

    // Shows the whole buckets covering [fromUs, toUs); the counts are zero
    // until load or setBuckets.
    void setRange(qint64 fromUs, qint64 toUs);
    Grain grain() const { return m_grain; }
    int bucketCount() const { return int(m_counts.size()); }
    qint64 edge(int i) const { return m_edges[size_t(i)]; }
    qint64 fromUs() const { return m_edges.front(); }
    qint64 toUs() const { return m_edges.back(); }
    qint64 count(int i) const { return m_counts[size_t(i)]; }
    qint64 total() const;
    ShownZone& zone() { return m_zone; }

    // Counts the history's alerts (of sensor; empty: every sensor) per bucket.
    bool load(HistoryBackend& history, const QString& sensor, QString* error);
    // The same from bucket counts of baseUs each (aligned to the epoch);
    // buckets that name their sensor are also counted per sensor.
    void setBuckets(const std::vector<HistoryBackend::Bucket>& buckets);
    // Per sensor, the count of each bucket (empty unless setBuckets had buckets per sensor).
    const std::map<QString, std::vector<qint64>>& sensorCounts() const { return m_sensorCounts; }
    qint64 sensorTotal(const QString& sensor) const;
    // Draws one line per sensor (from sensorCounts) instead of the bars.
    void setPerSensor(bool on) { m_perSensor = on; }
    bool perSensor() const { return m_perSensor; }
    // The bucket size load asks the history for.
    qint64 baseBucketUs() const;

    // The bucket under x on a timeline width pixels wide (clamped to the ends).
    int bucketAt(double x, int width) const;
    // The period a drag from x1 to x2 picks: every bucket it touches, whole.
    HistoryFilter pick(double x1, double x2, int width) const;
    // The x of an instant (interpolated within its bucket; clamped).
    double xOf(qint64 utcUs, int width) const;

    // The picked period, drawn over the bars (none: fromUs >= toUs).
    void setSelection(qint64 fromUs, qint64 toUs);
    qint64 selectionFrom() const { return m_selectionFrom; }
    qint64 selectionTo() const { return m_selectionTo; }
    // A marker for the replay's position (none: the minimum).
    void setMarker(qint64 utcUs) { m_marker = utcUs; }

    // A bucket's label: "12/05" for a day, "14時" for an hour, "14:23" for a minute.
    QString label(int i);

    // Draws the whole timeline into area: bars (or one line per sensor) scaled to the largest count,
    // bucket labels along the bottom, the selection and the marker.
    void draw(QPainter& painter, const QRect& area, const TimelineColours& colours = {});

private:
    void drawSensorLines(QPainter& painter, const QRectF& bars, qint64 most);

    ShownZone m_zone;
    Grain m_grain = Grain::Day;
    std::vector<qint64> m_edges { 0, 0 };
    std::vector<qint64> m_counts { 0 };
    std::map<QString, std::vector<qint64>> m_sensorCounts;
    bool m_perSensor = false;
    qint64 m_selectionFrom = 0;
    qint64 m_selectionTo = 0;
    qint64 m_marker = std::numeric_limits<qint64>::min();
};
