#pragma once

// EventTally: the event list's rows kept up to date alert by alert, for a
// live feed that stores every alert itself: the alerts per event text, in the
// order the event list query (count per event, grouped by event) returns
// them from the table, so the list shows exactly what the query would without
// scanning a growing table for every refresh.
//
//   EventTally tally;
//   tally.add(alert.message);           // once per stored alert
//   fillEventList(grid, tally.rows());  // the list as the table would give it
//
// Bounds: a sender controls the texts, so what the tally keeps is bounded:
// at most kMaxEvents distinct texts, none longer than kMaxTextBytes (UTF-8),
// and at most kMaxTotalBytes of text in all. An alert whose text is too long,
// or new once a bound is reached, is not listed but counted (leftOut()), so
// the list says honestly what it leaves out. Ordinary sensors (a few thousand
// rules, texts of a few hundred bytes) never come near the bounds.

#include "view/event_list.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

class EventTally {
public:
    static constexpr int kMaxEvents = 50000;
    static constexpr int kMaxTextBytes = 4096;
    static constexpr qint64 kMaxTotalBytes = 16 * 1024 * 1024;

    // Counts count alerts of event; false when the event is left out.
    bool add(const QString& event, qint64 count = 1);
    void clear();
    // One row per listed event text, ordered as the table's grouping orders
    // them (by the text's UTF-8 bytes).
    std::vector<EventCount> rows() const;
    int events() const { return int(m_counts.size()); }

    // Alerts not listed: their text is longer than kMaxTextBytes, or it was
    // new when the tally already held kMaxEvents texts or kMaxTotalBytes.
    qint64 leftOut() const { return m_leftOutAlerts; }

private:
    std::map<QByteArray, qint64> m_counts;
    qint64 m_bytes = 0;
    qint64 m_leftOutAlerts = 0;
};
