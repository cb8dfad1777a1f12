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

// Whether every character of text has a CP932 form.
bool encodable(const QString& text);

// Splits text into lines at CR LF, and also at a lone LF or CR (files edited
// on this platform). A line end at the very end does not start another line.
QStringList splitLines(const QString& text);

} // namespace ansi_text
