#include "geo/country_list.h"

#include "base/ansi_text.h"

#include <QDir>
#include <QFile>

namespace geo {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r';
}

} // namespace

QStringList splitCountryList(QStringView text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool afterComma = false; // an item follows a comma even when it is empty
    while (i < n || afterComma) {
        while (i < n && isBlank(text[i]))
            ++i;
        if (i == n || isLineEnd(text[i])) {
            if (afterComma)
                items.append(QString());
            afterComma = false;
            if (i < n)
                ++i;
            continue;
        }
        if (text[i] == u'"') {
            const qsizetype close = text.indexOf(u'"', i + 1);
            const qsizetype stop = close < 0 ? n : close;
            items.append(text.mid(i + 1, stop - i - 1).toString());
            i = qMin(stop + 1, n);
            while (i < n && text[i] != u',' && !isLineEnd(text[i]))
                ++i; // anything between the closing quote and the separator
        } else {
            const qsizetype begin = i;
            while (i < n && text[i] != u',' && !isLineEnd(text[i]))
                ++i;
            QStringView item = text.mid(begin, i - begin);
            while (!item.isEmpty() && isBlank(item.back()))
                item.chop(1);
            items.append(item.toString());
        }
        afterComma = i < n && text[i] == u',';
        if (i < n)
            ++i; // the separator
    }
    return items;
}

bool readCountryList(const QString& folder, QStringList* names, QString* error)
{
    const QString path = QDir(folder).filePath(QStringLiteral("country.txt"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("国名ファイル %1 を読めません（%2）。").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    const QStringList items = splitCountryList(ansi_text::decode(file.readAll()));
    if (items.size() > kMaxCountryNames) {
        *error = QStringLiteral("国名ファイル %1 の国名が %2 個あります。入るのは %3 個までです。")
                     .arg(QDir::toNativeSeparators(path))
                     .arg(items.size())
                     .arg(kMaxCountryNames);
        return false;
    }
    QStringList table;
    table.reserve(items.size() + 1);
    table.append(QString());
    table.append(items);
    *names = table;
    return true;
}

} // namespace geo
