#include "net/whois_page.h"

namespace whois_page {

QUrl whoisUrl(const QString& address)
{
    const QByteArray query = QByteArrayLiteral("q=") + QUrl::toPercentEncoding(address);
    return QUrl(QString::fromLatin1(kServiceBase) + QStringLiteral("/whois/cgi/whois.html?")
                    + QString::fromLatin1(query),
                QUrl::StrictMode);
}

} // namespace whois_page
