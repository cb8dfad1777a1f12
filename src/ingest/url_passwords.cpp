#include "ingest/url_passwords.h"

QString withoutUrlPasswords(const QString& text)
{
    // By text, not through a URL parser: a password that a strict parser
    // rejects (a blank, a "/" or an "@" in it) must go as well. After
    // "scheme://user:" (a user without ":", "/" or blanks) the password runs to
    // the last "@" on the same line; without such an "@" there is none.
    QString shown;
    qsizetype done = 0;
    qsizetype at = 0;
    while ((at = text.indexOf(QLatin1String("://"), at)) >= 0) {
        qsizetype colon = at + 3;
        while (colon < text.size() && text[colon] != u':' && text[colon] != u'/' && !text[colon].isSpace())
            ++colon;
        if (colon >= text.size() || text[colon] != u':') {
            at = colon;
            continue;
        }
        qsizetype lineEnd = text.indexOf(u'\n', colon);
        if (lineEnd < 0)
            lineEnd = text.size();
        const qsizetype lastAt = text.lastIndexOf(u'@', lineEnd - 1);
        if (lastAt <= colon) {
            at = colon;
            continue;
        }
        shown += QStringView(text).sliced(done, colon - done);
        done = lastAt; // the "@" stays
        at = lastAt;
    }
    shown += QStringView(text).sliced(done);
    return shown;
}
