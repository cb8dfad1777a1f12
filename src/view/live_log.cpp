#include "view/live_log.h"

void LiveLog::log_udp(const QString& sIP, const QString& msg)
{
    if (++m_counter > 20) {
        m_counter = 0;
        m_text.clear();
    }
    m_text = sIP + u':' + msg + QStringLiteral("\r\n") + m_text;
}
