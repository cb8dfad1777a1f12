#include "base/log_text_decoder.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

// glibc's iconv carries the Microsoft CP932 table; Qt 6.4 only reaches it
// through ICU, which is an optional build feature.
struct LogTextDecoder::Iconv {
    iconv_t handle = iconv_t(-1);
    Iconv() { handle = iconv_open("UTF-16LE", "CP932"); }
    ~Iconv()
    {
        if (handle != iconv_t(-1))
            iconv_close(handle);
    }
};

LogTextDecoder::LogTextDecoder()
    : m_iconv(std::make_unique<Iconv>())
{
}

LogTextDecoder::~LogTextDecoder() = default;

namespace {

bool isAscii(const unsigned char* p, qsizetype n)
{
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < n; ++i)
        if (p[i] & 0x80)
            return false;
    return true;
}

} // namespace

bool LogTextDecoder::isValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        unsigned int lowest; // smallest code point for this length: rejects overlong forms
        unsigned int cp;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1, lowest = 0x80, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, lowest = 0x800, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, lowest = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i <= more)
            return false;
        for (int k = 1; k <= more; ++k) {
            const unsigned char t = p[i + k];
            if ((t & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

void LogTextDecoder::decode(QByteArrayView bytes, QString& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (isAscii(p, bytes.size())) {
        out.resize(bytes.size());
        char16_t* dst = reinterpret_cast<char16_t*>(out.data());
        for (qsizetype i = 0; i < bytes.size(); ++i)
            dst[i] = p[i];
        return;
    }
    if (isValidUtf8(bytes)) {
        out = QString::fromUtf8(bytes);
        return;
    }
    ++m_cp932Lines;
    decodeCp932(bytes, out);
}

QString LogTextDecoder::decode(QByteArrayView bytes)
{
    QString out;
    decode(bytes, out);
    return out;
}

void LogTextDecoder::decodeCp932(QByteArrayView bytes, QString& out)
{
    // CP932 never yields more UTF-16 units than bytes.
    out.resize(bytes.size());
    if (m_iconv->handle == iconv_t(-1)) {
        out = QString::fromLatin1(bytes);
        return;
    }
    iconv(m_iconv->handle, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char* base = reinterpret_cast<char*>(out.data());
    char* dst = base;
    size_t dstLeft = size_t(bytes.size()) * 2;
    while (inLeft > 0) {
        if (iconv(m_iconv->handle, &in, &inLeft, &dst, &dstLeft) != size_t(-1))
            break;
        if (errno == E2BIG || dstLeft < 2)
            break; // cannot happen with one unit per byte; stop rather than overrun
        // Not CP932 here (EILSEQ) or cut off at the end (EINVAL): one
        // replacement character for the byte, then go on after it.
        const char16_t replacement = u'\uFFFD';
        std::memcpy(dst, &replacement, 2);
        dst += 2, dstLeft -= 2;
        ++in, --inLeft;
        iconv(m_iconv->handle, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize((dst - base) / 2);
}
