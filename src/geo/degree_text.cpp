#include "geo/degree_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace geo {

namespace {

constexpr int kDigits = 15;
constexpr quint64 kLow = 100000000000000ull;   // 10^14: smallest 15-digit number
constexpr quint64 kHigh = 1000000000000000ull; // 10^15

constexpr quint64 kPowersOfTen[20] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
    10000000ull, 100000000ull, 1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull,
    10000000000000ull, 100000000000000ull, 1000000000000000ull, 10000000000000000ull,
    100000000000000000ull, 1000000000000000000ull, 10000000000000000000ull};

// Writes the 15 digits of n (10^14 <= n < 10^15) as a plain decimal whose
// first digit has the place value 10^exponent, without trailing zeros.
int layOut(bool negative, quint64 n, int exponent, char* out)
{
    // Drop trailing zeros in four steps (8, 4, 2, 1 digits); n keeps at
    // least its first digit since it has 15.
    int count = kDigits;
    for (int step : {8, 4, 2, 1}) {
        if (n % kPowersOfTen[step] == 0) {
            n /= kPowersOfTen[step];
            count -= step;
        }
    }
    char digits[kDigits + 1];
    std::to_chars(digits, digits + sizeof digits, n); // exactly count digits

    char* p = out;
    if (negative)
        *p++ = '-';
    if (exponent < 0) {
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', size_t(-exponent - 1));
        p += -exponent - 1;
        std::memcpy(p, digits, size_t(count));
        p += count;
    } else if (count > exponent + 1) {
        std::memcpy(p, digits, size_t(exponent + 1));
        p += exponent + 1;
        *p++ = '.';
        std::memcpy(p, digits + exponent + 1, size_t(count - exponent - 1));
        p += count - exponent - 1;
    } else {
        std::memcpy(p, digits, size_t(count));
        p += count;
        std::memset(p, '0', size_t(exponent + 1 - count));
        p += exponent + 1 - count;
    }
    return int(p - out);
}

// Exact rounding to 15 significant digits with 128-bit integers, for
// 1e-5 <= |value| < 1e15 (every coordinate): value = m * 2^-shift exactly,
// so value * 10^p = m * 10^p / 2^shift, which fits in 128 bits for p <= 19.
// Ties go to even, as in correctly rounded printing. Returns 0 when the value
// is outside that range.
int fastFifteenDigits(double value, char* out)
{
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-5 && magnitude < 1e15))
        return 0;
    quint64 bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int biased = int(bits >> 52);
    const quint64 mantissa = (bits & ((1ull << 52) - 1)) | (1ull << 52);
    const int shift = 1075 - biased; // magnitude = mantissa * 2^-shift
    if (shift <= 0 || shift >= 120)
        return 0;

    // Decimal exponent from the binary one (log10(2) = 0.30103); it may be
    // one off, which the loop corrects.
    int exponent = ((biased - 1023) * 30103) / 100000;
    if (biased < 1023)
        --exponent; // integer division rounds toward zero
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int p = kDigits - 1 - exponent;
        if (p < 0 || p > 19)
            return 0;
        const unsigned __int128 scaled = (unsigned __int128)mantissa * kPowersOfTen[p];
        quint64 n = quint64(scaled >> shift);
        if (n < kLow) { // log10 was one too high
            --exponent;
            continue;
        }
        if (n >= kHigh) { // one too low
            ++exponent;
            continue;
        }
        const unsigned __int128 remainder = scaled & ((((unsigned __int128)1) << shift) - 1);
        const unsigned __int128 half = ((unsigned __int128)1) << (shift - 1);
        if (remainder > half || (remainder == half && (n & 1)))
            ++n;
        if (n == kHigh) { // rounded up into the next power of ten
            n = kLow;
            ++exponent;
        }
        return layOut(value < 0, n, exponent, out);
    }
    return 0;
}

// Any finite value: the digits from the library's correctly rounded
// scientific form, laid out without an exponent.
int slowFifteenDigits(double value, char* out)
{
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, kDigits - 1);
    const std::string_view text(sci, res.ptr - sci);
    const std::size_t ePos = text.find('e');
    int exponent = 0;
    const char* expBegin = text.data() + ePos + 1;
    if (*expBegin == '+')
        ++expBegin;
    std::from_chars(expBegin, text.data() + text.size(), exponent);
    quint64 n = 0;
    for (std::size_t i = value < 0 ? 1 : 0; i < ePos; ++i) {
        if (text[i] != '.')
            n = n * 10 + quint64(text[i] - '0');
    }
    return layOut(value < 0, n, exponent, out);
}

} // namespace

void writeLatin1(const char* bytes, qsizetype length, QString* out)
{
    // resize() keeps an unshared buffer that is large enough; a shared one
    // (a caller kept a copy) is detached first, leaving the copy intact.
    out->resize(length);
    QChar* data = out->data();
    for (qsizetype i = 0; i < length; ++i)
        data[i] = QLatin1Char(bytes[i]);
}

void writeDegreeText(double degrees, QString* out)
{
    if (!std::isfinite(degrees)) {
        out->clear();
        return;
    }
    char text[400]; // room for any double: 15 digits, up to 324 zeros, sign, point
    int len = 1;
    text[0] = '0';
    if (degrees != 0) {
        len = fastFifteenDigits(degrees, text);
        if (len == 0)
            len = slowFifteenDigits(degrees, text);
    }
    writeLatin1(text, len, out);
}

QString degreeText(double degrees)
{
    QString text;
    writeDegreeText(degrees, &text);
    return text;
}

void writeFloatDegreeText(float degrees, QString* out)
{
    if (!std::isfinite(degrees)) {
        out->clear();
        return;
    }
    char text[64];
    int len = 1;
    text[0] = '0';
    if (degrees != 0)
        len = int(std::to_chars(text, text + sizeof text, degrees, std::chars_format::fixed).ptr - text);
    writeLatin1(text, len, out);
}

QString floatDegreeText(float degrees)
{
    QString text;
    writeFloatDegreeText(degrees, &text);
    return text;
}

} // namespace geo
