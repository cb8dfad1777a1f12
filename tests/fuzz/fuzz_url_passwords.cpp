// Password stripping on arbitrary text around one "scheme://user:password@host"
// whose password is framed by a character found nowhere else: whatever the
// text around it, no character of the password may be left.

#include "ingest/url_passwords.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr char16_t kMark = u'\x7f';

// Splits data at the byte 0 into up to five parts: prefix, user, password,
// host, suffix (read as Latin-1, the mark dropped).
QString part(const uint8_t*& data, const uint8_t* end)
{
    QString out;
    while (data < end && *data != 0) {
        if (*data != 0x7f)
            out += QChar(char16_t(*data));
        ++data;
    }
    if (data < end)
        ++data;
    return out;
}

bool hasAny(const QString& text, const char* chars)
{
    for (const char* c = chars; *c; ++c)
        if (text.contains(QLatin1Char(*c)))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* end = data + size;
    const QString prefix = part(data, end);
    const QString user = part(data, end);
    const QString inner = part(data, end);
    const QString host = part(data, end);
    const QString suffix = part(data, end);

    // Text without any "@" has no password to strip and stays as it is.
    const QString plain = prefix + user + host;
    if (!plain.contains(u'@') && withoutUrlPasswords(plain) != plain)
        std::abort();

    // A user is what a URL can hold before its password; the password is one
    // line long.
    if (user.contains(u'\n') || user.contains(u':') || user.contains(u'/') || hasAny(user, " \t\r\f\v")
        || inner.contains(u'\n'))
        return 0;
    for (QChar c : user)
        if (c.isSpace())
            return 0;
    const QString password = QString(QChar(kMark)) + inner + QChar(kMark);
    const QString text = prefix + QStringLiteral("http://") + user + u':' + password + u'@' + host + suffix;
    if (withoutUrlPasswords(text).contains(QChar(kMark)))
        std::abort();
    return 0;
}
