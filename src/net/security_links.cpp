#include "net/security_links.h"

#include "base/ansi_text.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>

SecurityLinksLoad loadSecurityLinks(const QString& path)
{
    SecurityLinksLoad result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.exists()
            ? QStringLiteral("セキュリティリンクのファイル %1 を開けません（%2）。")
                  .arg(path, file.errorString())
            : QStringLiteral("セキュリティリンクのファイル %1 がありません。").arg(path);
        return result;
    }
    const QStringList lines = ansi_text::splitLines(ansi_text::decode(file.readAll()));
    for (int k = 0; k < SecurityLinks::count; ++k) {
        const qsizetype titleLine = 2 * k;
        if (titleLine < lines.size())
            result.links.titles[k] = lines.at(titleLine);
        if (titleLine + 1 < lines.size()) {
            result.links.addresses[k] = lines.at(titleLine + 1);
            ++result.pairs;
        }
    }
    return result;
}

QUrl securityLinkUrl(const QString& address)
{
    const QString a = address.trimmed();
    if (a.isEmpty())
        return {};
    return QUrl::fromUserInput(a, QDir::currentPath());
}

bool openSecurityLink(const QString& address)
{
    const QUrl url = securityLinkUrl(address);
    return url.isValid() && QDesktopServices::openUrl(url);
}
