/*
 * Replays a period's time-ordered alerts into a point list and a minute histogram as a replay
 * position moves forward. showUntil is the single path that shows alerts: each alert strictly
 * before the new position is counted in the histogram, then appended to the points or, without a
 * location, added to the unlocated count. advance, step and seek only work out a target position
 * and hand it to showUntil. seek first clears everything and counts the oldest alerts without
 * drawing them.
 */
#include "view/replay_player.h"

#include <algorithm>
#include <cmath>
#include <limits>

ReplayPlayer::ReplayPlayer(ShownZone zone)
    : m_zone(std::move(zone))
{
}

void ReplayPlayer::load(std::vector<PeriodAlert> alerts, qint64 fromUs, qint64 toUs)
{
    m_alerts = std::move(alerts);
    // A period without bounds plays from its first to just past its last alert.
    const bool empty = m_alerts.empty();
    // The min and max sentinels mean an open bound. An empty period becomes 0 to 0, so isLoaded is
    // false, atEnd is true and play does nothing.
    m_fromUs = fromUs == std::numeric_limits<qint64>::min() ? (empty ? 0 : m_alerts.front().instantUs) : fromUs;
    // One microsecond past the last alert, because alerts are shown only while strictly before the
    // position.
    m_toUs = toUs == std::numeric_limits<qint64>::max() ? (empty ? 0 : m_alerts.back().instantUs + 1) : toUs;
    m_position = m_fromUs;
    m_next = 0;
    m_playing = false;
    m_unlocated.clear();
}

void ReplayPlayer::play()
{
    if (!atEnd())
        m_playing = true;
}

void ReplayPlayer::show(const PeriodAlert& alert, PointList& points, MinuteHistogram& histogram)
{
    histogram.countSlot(m_zone.minuteOfDay(alert.instantUs));
    if (alert.located)
        points.append(alert.latitude, alert.longitude);
    else
        m_unlocated.add(alert.source);
}

qsizetype ReplayPlayer::showUntil(qint64 positionUs, PointList& points, MinuteHistogram& histogram)
{
    const qsizetype before = m_next;
    const qsizetype end = qsizetype(m_alerts.size());
    // The loop relies on m_alerts being sorted by instantUs, as the lower_bound in seek does too.
    while (m_next < end && m_alerts[size_t(m_next)].instantUs < positionUs)
        show(m_alerts[size_t(m_next++)], points, histogram);
    m_position = positionUs;
    // The date changes only when something appeared, so an empty advance keeps the previous
    // last-alert date.
    if (m_next > before)
        histogram.setLastAlertDate(periodDateText(m_zone, m_alerts[size_t(m_next - 1)].instantUs));
    return m_next - before;
}

qsizetype ReplayPlayer::advance(qint64 elapsedWallMs, PointList& points, MinuteHistogram& histogram)
{
    if (!m_playing || elapsedWallMs <= 0)
        return 0;
    const double stepUs = double(elapsedWallMs) * 1000.0 * m_speed;
    // Example: 100 ms at speed 3600 moves 360,000,000 µs, six minutes. A step that reaches the end
    // is cut to m_toUs, and this comparison is made before the step is rounded to an integer.
    const qint64 target = stepUs >= double(m_toUs - m_position) ? m_toUs : m_position + qint64(std::llround(stepUs));
    const qsizetype appeared = showUntil(target, points, histogram);
    if (atEnd())
        m_playing = false;
    return appeared;
}

bool ReplayPlayer::step(PointList& points, MinuteHistogram& histogram)
{
    m_playing = false;
    if (m_next >= qsizetype(m_alerts.size()))
        return false;
    // Going one microsecond past the next alert also shows every other alert at that same instant.
    showUntil(m_alerts[size_t(m_next)].instantUs + 1, points, histogram);
    return true;
}

void ReplayPlayer::seek(qint64 positionUs, PointList& points, MinuteHistogram& histogram)
{
    positionUs = std::clamp(positionUs, m_fromUs, m_toUs);
    points.clear();
    histogram.clear();
    m_unlocated.clear();
    m_next = 0;
    // Only the newest kCapacity located alerts before the position stay on
    // the list; the older ones are only counted.
    const auto end = std::lower_bound(m_alerts.begin(), m_alerts.end(), positionUs,
                                      [](const PeriodAlert& a, qint64 us) { return a.instantUs < us; });
    qsizetype located = 0;
    auto firstDrawn = end;
    // Walks back from the position until kCapacity located alerts are found; unlocated ones on the
    // way do not count toward the limit.
    while (firstDrawn != m_alerts.begin() && located < PointList::kCapacity)
        located += (--firstDrawn)->located ? 1 : 0;
    // These older alerts would be dropped from the full list anyway, so they are only counted in
    // the histogram and the unlocated count.
    for (auto it = m_alerts.begin(); it != firstDrawn; ++it) {
        histogram.countSlot(m_zone.minuteOfDay(it->instantUs));
        if (!it->located)
            m_unlocated.add(it->source);
    }
    m_next = firstDrawn - m_alerts.begin();
    // Cleared first, so it stays empty when no alert lies before the position.
    histogram.setLastAlertDate(QString());
    showUntil(positionUs, points, histogram);
}
