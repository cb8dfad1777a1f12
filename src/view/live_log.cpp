#include "view/live_log.h"

#include "base/text_rules.h"

namespace {

QString shortened(const QString& field)
{
    if (field.size() <= LiveLog::kMaxFieldChars)
        return field;
    return text_rules::leftChars(field, LiveLog::kMaxFieldChars).toString() + QChar(0x2026);
}

} // namespace

void LiveLog::log_udp(const QString& sIP, const QString& msg)
{
    if (++m_counter > 20) {
        m_counter = 0;
        m_text.clear();
    }
    m_text = shortened(sIP) + u':' + shortened(msg) + QStringLiteral("\r\n") + m_text;
}
