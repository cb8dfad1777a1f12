#pragma once

// ReplayPlayer: plays a period's alerts on the map in time order, at real
// time or faster, the way the realtime link brings them in.
//   ReplayPlayer player;
//   player.load(view.timeline, view.filter.fromUs, view.filter.toUs); // at the period's start
//   player.setSpeed(3600); player.play();
//   every tick: player.advance(elapsedWallMs, points, histogram);  // then the map's plotting tick
//
// Position: the replay time, from the period's start to its end. Every
// alert before the position is shown: its location appended to the point
// list (which keeps the newest kCapacity and drops the oldest, as a live feed
// does; the plotting tick fades them by age while the replay runs), its
// minute counted in the histogram, or, without a location, counted in
// unlocated(). The histogram's last alert date is the last shown alert's
// time, in the shown zone.
//
// States: paused (after load, step, seek and at the end) or playing. advance
// moves the position only while playing, by the wall time elapsed times the
// speed, and pauses at the end. step shows the next alert and pauses. seek
// jumps anywhere and rebuilds points and histogram as of that position.
//
// Thread: the owner's; not thread-safe. No failure: an empty period plays
// from start to end showing nothing.

#include "ingest/minute_histogram.h"
#include "view/history_period.h"
#include "view/point_list.h"
#include "view/shown_zone.h"
#include "view/unlocated_sources.h"

#include <vector>

class ReplayPlayer {
public:
    // The speeds the controls offer: real time, a minute, an hour, a day per second.
    static constexpr double kSpeeds[] = { 1, 60, 3600, 86400 };
    // How often the console moves a playing replay on and draws what came
    // in: five frames to one of the map's 500 ms flashes, so a fast replay
    // brings its lines in small batches.
    static constexpr int kTickMs = 100;

    explicit ReplayPlayer(ShownZone zone = ShownZone());

    // A new period, paused at its start with nothing shown.
    void load(std::vector<PeriodAlert> alerts, qint64 fromUs, qint64 toUs);
    bool isLoaded() const { return m_toUs > m_fromUs; }

    void setSpeed(double factor) { m_speed = factor > 0 ? factor : 1; }
    double speed() const { return m_speed; }
    void play();
    void pause() { m_playing = false; }
    bool isPlaying() const { return m_playing; }

    qint64 fromUs() const { return m_fromUs; }
    qint64 toUs() const { return m_toUs; }
    qint64 position() const { return m_position; }
    bool atEnd() const { return m_position >= m_toUs; }
    // Alerts shown so far (those before the position).
    qsizetype shown() const { return m_next; }
    qsizetype total() const { return qsizetype(m_alerts.size()); }
    UnlocatedCount unlocated() const { return m_unlocated.count(); }
    // The position's minute of the day in the shown zone (the chart's now-line).
    int positionMinute() { return m_zone.minuteOfDay(m_position); }

    // Moves on by elapsedWallMs at the speed (while playing); returns the
    // number of alerts that appeared.
    qsizetype advance(qint64 elapsedWallMs, PointList& points, MinuteHistogram& histogram);
    // Shows the next alert (the position moves just past it) and pauses;
    // at the end it only pauses. Returns whether an alert appeared.
    bool step(PointList& points, MinuteHistogram& histogram);
    // Jumps to positionUs (clamped to the period) and rebuilds points,
    // histogram and unlocated count as of that time.
    void seek(qint64 positionUs, PointList& points, MinuteHistogram& histogram);

private:
    qsizetype showUntil(qint64 positionUs, PointList& points, MinuteHistogram& histogram);
    void show(const PeriodAlert& alert, PointList& points, MinuteHistogram& histogram);

    ShownZone m_zone;
    std::vector<PeriodAlert> m_alerts;
    qint64 m_fromUs = 0;
    qint64 m_toUs = 0;
    qint64 m_position = 0;
    qsizetype m_next = 0; // the first alert not shown yet
    double m_speed = 1;
    bool m_playing = false;
    UnlocatedSources m_unlocated;
};
