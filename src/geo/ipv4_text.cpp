#include "geo/ipv4_text.h"

namespace geo {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// One part between dots: blanks, digits, blanks. Keeps only the low 8 bits,
// which depend only on the low 8 bits of the running value, so any number of
// digits is fine and nothing can overflow.
bool parseOctet(QStringView part, quint32* octet)
{
    qsizetype begin = 0;
    qsizetype end = part.size();
    while (begin < end && isBlank(part[begin]))
        ++begin;
    while (end > begin && isBlank(part[end - 1]))
        --end;
    if (begin == end)
        return false;
    quint32 value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = part[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = (value * 10 + (c - u'0')) & 0xFFu;
    }
    *octet = value;
    return true;
}

} // namespace

bool parseIpv4(QStringView text, quint32* ipnum)
{
    quint32 result = 0;
    qsizetype start = 0;
    for (int part = 0; part < 4; ++part) {
        qsizetype dot = text.indexOf(u'.', start);
        if (part < 3 && dot < 0)
            return false;
        if (part == 3) {
            if (dot >= 0)
                return false;
            dot = text.size();
        }
        quint32 octet = 0;
        if (!parseOctet(text.mid(start, dot - start), &octet))
            return false;
        result = (result << 8) | octet;
        start = dot + 1;
    }
    *ipnum = result;
    return true;
}

} // namespace geo
