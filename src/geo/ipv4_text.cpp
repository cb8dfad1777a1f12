#include "geo/ipv4_text.h"

namespace geo {

bool parseIpv4(QStringView text, quint32* ipnum)
{
    // One pass: per part, blanks, digits (at least one), blanks, then a dot
    // (or the end after the fourth part). Only the low 8 bits of each number
    // are kept; they depend only on the low 8 bits of the running value, so
    // any number of digits is fine and nothing can overflow.
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    quint32 result = 0;
    for (int part = 0; part < 4; ++part) {
        while (p < end && (*p == u' ' || *p == u'\t'))
            ++p;
        if (p == end || *p < u'0' || *p > u'9')
            return false;
        quint32 octet = 0;
        for (; p < end && *p >= u'0' && *p <= u'9'; ++p)
            octet = (octet * 10 + quint32(*p - u'0')) & 0xFFu;
        while (p < end && (*p == u' ' || *p == u'\t'))
            ++p;
        if (part < 3) {
            if (p == end || *p != u'.')
                return false;
            ++p;
        } else if (p != end) {
            return false;
        }
        result = (result << 8) | octet;
    }
    *ipnum = result;
    return true;
}

} // namespace geo
