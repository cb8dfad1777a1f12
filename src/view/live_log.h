#pragma once

// The realtime link's live log: the newest alert lines on top, the address,
// ":" and the message of each, lines ended by CR LF. After 20 lines the 21st
// empties it and stands alone; from then on it grows to 21 lines before the
// next emptying (the counter restarts at 0 with the line that emptied it).
// Counter and text survive switching the link off and on.

#include <QString>

class LiveLog {
public:
    void log_udp(const QString& sIP, const QString& msg);
    const QString& text() const { return m_text; }
    int lineCounter() const { return m_counter; }

private:
    QString m_text;
    int m_counter = 0;
};
