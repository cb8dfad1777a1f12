// The dotted address split, against a plain reference on arbitrary text (read
// once as Latin-1 and once as UTF-16).

#include "geo/ipv4_text.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Four parts between dots, each blanks/tabs, one or more ASCII digits,
// blanks/tabs; the number's low 8 bits.
bool reference(const QString& text, quint32* out)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    quint32 result = 0;
    for (const QString& part : parts) {
        int begin = 0;
        int end = int(part.size());
        while (begin < end && (part[begin] == u' ' || part[begin] == u'\t'))
            ++begin;
        while (end > begin && (part[end - 1] == u' ' || part[end - 1] == u'\t'))
            --end;
        if (begin == end)
            return false;
        unsigned low = 0;
        for (int i = begin; i < end; ++i) {
            if (part[i] < u'0' || part[i] > u'9')
                return false;
            low = (low * 10 + unsigned(part[i].unicode() - u'0')) % 256;
        }
        result = result << 8 | low;
    }
    *out = result;
    return true;
}

void check(const QString& text)
{
    quint32 ours = 0x12345678;
    quint32 expected = 0;
    const bool ok = geo::parseIpv4(text, &ours);
    if (ok != reference(text, &expected) || (ok && ours != expected) || (!ok && ours != 0x12345678))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check(QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size)));
    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < utf16.size(); ++i)
        utf16[i] = QChar(char16_t(data[2 * i] | data[2 * i + 1] << 8));
    check(utf16);
    return 0;
}
