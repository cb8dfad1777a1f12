#include "base/ansi_text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace ansi_text {

namespace {
    // ICU's Windows-31J: the Microsoft variant of Shift_JIS (NEC and IBM
    // extensions, FULLWIDTH TILDE for 0x8160), as Windows writes it.
    constexpr const char* codecName = "windows-31j";
}

QString decode(const QByteArray& bytes)
{
    QStringDecoder decoder(codecName);
    return decoder.decode(bytes);
}

std::optional<QByteArray> encode(const QString& text)
{
    QStringEncoder encoder(codecName, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

bool encodable(const QString& text) { return encode(text).has_value(); }

QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

} // namespace ansi_text
