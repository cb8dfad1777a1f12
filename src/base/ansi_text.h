#pragma once

// Text files of the console (settings, security links, country names) are kept in the
// Japanese ANSI code page, Windows-31J (CP932), with CR LF line ends.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace ansi_text {

// Bytes in CP932 to text. A byte sequence with no CP932 meaning becomes a
// substitute character; decoding never fails.
QString decode(const QByteArray& bytes);

// Text to CP932; nothing when a character has no CP932 form (it would come
// back as a different character).
std::optional<QByteArray> encode(const QString& text);

// Text to CP932 for a file read elsewhere (the report CSV): a character
// without a CP932 form is written as the closest letters it has, its
// compatibility form without accents ("São" -> "Sao", "ﬁ" -> "fi") or a plain
// spelling of a letter that has none ("ø" -> "o", "ß" -> "ss"), and as "?"
// where there are none.
QByteArray encodeClosest(const QString& text);

// Whether every character of text has a CP932 form.
bool encodable(const QString& text);

// Splits text into lines at CR LF, and also at a lone LF or CR (files edited
// on this platform). A line end at the very end does not start another line.
QStringList splitLines(const QString& text);

} // namespace ansi_text
