#include "base/text_rules.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace text_rules {

qsizetype find(QStringView text, QStringView pattern, qsizetype from)
{
    if (pattern.isEmpty() || from < 1 || from > text.size() || pattern.size() > text.size())
        return 0;
    // A log line is searched many times over for markers it mostly lacks:
    // one tight pass over its characters, comparing the rest of the pattern
    // only where its first two characters stand, costs far less than a
    // general substring search (or a call per candidate character).
    const char16_t* chars = text.utf16();
    const char16_t* end = chars + (text.size() - pattern.size()) + 1;
    const char16_t first = pattern.utf16()[0];
    const qsizetype restSize = pattern.size() - 1;
    const char16_t* rest = pattern.utf16() + 1;
    for (const char16_t* at = chars + (from - 1); at < end; ++at) {
        if (*at != first)
            continue;
        if (restSize == 0
            || (at[1] == rest[0]
                && std::memcmp(at + 2, rest + 1, size_t(restSize - 1) * sizeof(char16_t)) == 0))
            return at - chars + 1;
    }
    return 0;
}

QStringView mid(QStringView text, qsizetype start, qsizetype length)
{
    if (start < 1)
        start = 1;
    if (start > text.size())
        return {};
    const qsizetype available = text.size() - (start - 1);
    if (length < 0 || length > available)
        length = available;
    return text.mid(start - 1, length);
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the longest number prefix of s: [sign] digits [. digits] [e [sign] digits].
size_t numberPrefix(const std::string& s)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        size_t expDigits = 0;
        while (j < s.size() && isDigit(s[j]))
            ++j, ++expDigits;
        if (expDigits > 0)
            i = j;
    }
    return i;
}

} // namespace

double val(QStringView text)
{
    // Plain digit strings (ports, addresses as numbers, clock fields) are
    // the common case: summed directly, with the same exact result strtod
    // gives for up to 15 digits.
    if (!text.isEmpty() && text.size() <= 15) {
        double n = 0;
        bool digits = true;
        for (QChar ch : text) {
            const char16_t u = ch.unicode();
            if (u < u'0' || u > u'9') {
                digits = false;
                break;
            }
            n = n * 10 + (u - u'0');
        }
        if (digits)
            return n;
    }
    std::string compact;
    compact.reserve(size_t(text.size()));
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == u' ' || u == u'\t' || u == u'\n')
            continue;
        // Only ASCII can take part in a number; anything else ends it.
        compact.push_back(u < 128 ? char(u) : '\x01');
    }
    const size_t n = numberPrefix(compact);
    if (n == 0)
        return 0.0;
    compact.resize(n);
    return std::strtod(compact.c_str(), nullptr);
}

double val(double number) { return number; }

QStringView leftChars(QStringView text, qsizetype count)
{
    if (text.size() <= count)
        return text;
    const qsizetype cut = count > 0 && text.at(count - 1).isHighSurrogate() ? count - 1 : count;
    return text.left(cut);
}

char* utf8Into(char* out, QStringView text)
{
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    auto byte = [&out](unsigned value) { *out++ = char(value); };
    for (; at < end; ++at) {
        const char32_t u = *at;
        if (u < 0x80) {
            byte(u);
        } else if (u < 0x800) {
            byte(0xc0 | (u >> 6));
            byte(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && at + 1 < end && QChar::isLowSurrogate(at[1])) {
            const char32_t c = QChar::surrogateToUcs4(char16_t(u), *++at);
            byte(0xf0 | (c >> 18));
            byte(0x80 | ((c >> 12) & 0x3f));
            byte(0x80 | ((c >> 6) & 0x3f));
            byte(0x80 | (c & 0x3f));
        } else if (QChar::isSurrogate(u)) {
            byte('?');
        } else {
            byte(0xe0 | (u >> 12));
            byte(0x80 | ((u >> 6) & 0x3f));
            byte(0x80 | (u & 0x3f));
        }
    }
    return out;
}

} // namespace text_rules
