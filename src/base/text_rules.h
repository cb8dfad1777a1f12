#pragma once

// The text operations every alert source cuts fields with. Positions count
// characters from 1, as the cutting rules are written.

#include <QString>
#include <QStringView>

namespace text_rules {

// Position of the first occurrence of pattern in text at or after position
// from (1-based); 0 when there is none, or when pattern is empty. Case-sensitive.
qsizetype find(QStringView text, QStringView pattern, qsizetype from = 1);

// The characters of text from position start (1-based) on, at most length of
// them (all to the end when length < 0); empty when start lies beyond the end.
QStringView mid(QStringView text, qsizetype start, qsizetype length = -1);

// The leading-number rule: blanks, tabs and line feeds are removed, then the
// longest prefix that forms a decimal number (sign, digits, point, digits,
// exponent) is read; a text without one gives 0.
double val(QStringView text);
double val(double number);

// The first at most count characters of text, never half of a surrogate
// pair; the whole text when it is no longer. For excerpts of outside text.
QStringView leftChars(QStringView text, qsizetype count);

// Writes text as UTF-8 from out on and returns the end: the same bytes as
// QString::toUtf8(), a surrogate without its pair as "?". out must hold three
// bytes for every UTF-16 unit of text.
char* utf8Into(char* out, QStringView text);

// target made a copy of text in its own buffer, reused when it is not shared:
// a record filled again field by field, line after line, allocates nothing.
inline void assign(QString& target, QStringView text)
{
    target.setUnicode(reinterpret_cast<const QChar*>(text.utf16()), text.size());
}

} // namespace text_rules
