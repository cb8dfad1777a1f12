#include "net/whois_page.h"

namespace whois_page {

QUrl whoisUrl(const QString& address)
{
    const QByteArray value = QUrl::toPercentEncoding(address.trimmed(), QByteArrayLiteral(":"));
    return QUrl(QString::fromLatin1(kServiceBase) + QLatin1String(kSearchPath) + QLatin1Char('?')
                    + QLatin1String(kQueryKey) + QLatin1Char('=') + QString::fromLatin1(value),
                QUrl::StrictMode);
}

} // namespace whois_page
