#pragma once

// ViewRefresher: coalesces redraw requests for the map, the activity chart
// and the event list. Requests may come thousands of times a second (a live
// feed); refresh() is emitted at most once per interval, carrying every view
// asked for since the last one. The first request after a quiet spell is
// served on the next turn of the event loop, so a single alert still shows
// at once. Lives on the user-interface thread.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class ViewRefresher : public QObject {
    Q_OBJECT
public:
    enum View { Map = 1, Chart = 2, EventList = 4, All = Map | Chart | EventList };

    explicit ViewRefresher(int intervalMs = 250, QObject* parent = nullptr);

    void request(int views);
    // Serves any pending request now (e.g. at the end of an import).
    void flush();
    int pending() const { return m_pending; }
    int intervalMs() const { return m_intervalMs; }

Q_SIGNALS:
    // views: the View bits asked for since the last refresh.
    void refresh(int views);

private:
    int m_intervalMs;
    int m_pending = 0;
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
};
