#pragma once

// The realtime link's live log: the newest alert lines on top, the address,
// ":" and the message of each, lines ended by CR LF. After 20 lines the 21st
// empties it and stands alone; from then on it grows to 21 lines before the
// next emptying (the counter restarts at 0 with the line that emptied it).
// Counter and text survive switching the link off and on.
//
// The log is drawn over the map: an address or message longer than
// kMaxFieldChars (only a made-up one is) shows its beginning and "…", so a
// sender of huge texts cannot make every redraw of the label slow.

#include <QString>

class LiveLog {
public:
    static constexpr qsizetype kMaxFieldChars = 200;

    void log_udp(const QString& sIP, const QString& msg);
    const QString& text() const { return m_text; }
    int lineCounter() const { return m_counter; }

private:
    QString m_text;
    int m_counter = 0;
};
