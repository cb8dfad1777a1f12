#include "geo/degree_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace geo {

QString degreeText(double degrees)
{
    if (!std::isfinite(degrees))
        return QString();
    if (degrees == 0)
        return QStringLiteral("0");

    // Round to 15 significant digits in scientific form, then lay the digits
    // out around the decimal point ourselves so no exponent ever shows.
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, degrees, std::chars_format::scientific, 14);
    const std::string_view text(sci, res.ptr - sci);
    const bool negative = text.front() == '-';
    const std::size_t ePos = text.find('e');
    int exponent = 0;
    const char* expBegin = text.data() + ePos + 1;
    if (*expBegin == '+')
        ++expBegin;
    std::from_chars(expBegin, text.data() + text.size(), exponent);

    char digits[16];
    int count = 0;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i) {
        if (text[i] != '.')
            digits[count++] = text[i];
    }
    while (count > 1 && digits[count - 1] == '0')
        --count;

    char out[400]; // room for any double: 15 digits, up to 324 zeros, sign, point
    int n = 0;
    if (negative)
        out[n++] = '-';
    if (exponent < 0) {
        out[n++] = '0';
        out[n++] = '.';
        for (int i = 0; i < -exponent - 1; ++i)
            out[n++] = '0';
        for (int i = 0; i < count; ++i)
            out[n++] = digits[i];
    } else {
        for (int i = 0; i <= exponent; ++i)
            out[n++] = i < count ? digits[i] : '0';
        if (count > exponent + 1) {
            out[n++] = '.';
            for (int i = exponent + 1; i < count; ++i)
                out[n++] = digits[i];
        }
    }
    return QString::fromLatin1(out, n);
}

QString floatDegreeText(float degrees)
{
    if (!std::isfinite(degrees))
        return QString();
    if (degrees == 0)
        return QStringLiteral("0");
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, degrees, std::chars_format::fixed);
    return QString::fromLatin1(buf, res.ptr - buf);
}

} // namespace geo
