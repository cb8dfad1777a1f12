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

namespace {

    // Letters that no decomposition takes apart, with their plain spelling.
    QString plainSpelling(char32_t letter)
    {
        static const struct {
            char32_t letter;
            const char* plain;
        } spellings[] = {
            { U'ß', "ss" },
            { U'æ', "ae" },
            { U'Æ', "AE" },
            { U'œ', "oe" },
            { U'Œ', "OE" },
            { U'ø', "o" },
            { U'Ø', "O" },
            { U'đ', "d" },
            { U'Đ', "D" },
            { U'ð', "d" },
            { U'Ð', "D" },
            { U'ł', "l" },
            { U'Ł', "L" },
            { U'ħ', "h" },
            { U'Ħ', "H" },
            { U'ı', "i" },
            { U'þ', "th" },
            { U'Þ', "Th" },
        };
        for (const auto& s : spellings) {
            if (s.letter == letter)
                return QString::fromLatin1(s.plain);
        }
        return {};
    }

    // The compatibility decomposition of one character without its
    // combining marks, or its plain spelling.
    QString closestLetters(const QString& character)
    {
        QString letters;
        for (const QChar c : character.normalized(QString::NormalizationForm_KD)) {
            if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_SpacingCombining
                && c.category() != QChar::Mark_Enclosing)
                letters += c;
        }
        if (letters == character)
            return plainSpelling(character.toUcs4().value(0));
        return letters;
    }

    // Encodes piece after piece with one converter, made afresh only after a
    // piece it could not encode (its error state stays once set).
    class PieceEncoder {
    public:
        std::optional<QByteArray> operator()(QStringView piece)
        {
            if (!m_encoder || m_encoder->hasError())
                m_encoder.emplace(codecName, QStringConverter::Flag::Stateless);
            QByteArray bytes = m_encoder->encode(piece);
            if (m_encoder->hasError())
                return std::nullopt;
            return bytes;
        }

    private:
        std::optional<QStringEncoder> m_encoder;
    };

} // namespace

QByteArray encodeClosest(const QString& text)
{
    if (std::optional<QByteArray> bytes = encode(text))
        return *bytes;
    PieceEncoder encodePiece;
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QStringView character = QStringView(text).mid(i, width);
        i += width;
        if (std::optional<QByteArray> one = encodePiece(character)) {
            out += *one;
            continue;
        }
        const QString letters = closestLetters(character.toString());
        const std::optional<QByteArray> closest = letters.isEmpty() ? std::nullopt : encodePiece(letters);
        out += closest ? *closest : QByteArrayLiteral("?");
    }
    return out;
}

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
