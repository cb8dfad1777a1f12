#include "net/product_site.h"

namespace product_site {

namespace {
    QString& base()
    {
        static QString value = QStringLiteral("http://orvanta.example");
        return value;
    }
}

QString version() { return QStringLiteral(ORVANTA_VERSION_TEXT); }

QString siteBase() { return base(); }

void setSiteBase(const QString& b)
{
    base() = b;
    while (base().endsWith(u'/'))
        base().chop(1);
}

QUrl versionFileUrl() { return QUrl(base() + QStringLiteral("/orvanta/version.txt")); }

QUrl homePageUrl() { return QUrl(base() + QStringLiteral("/orvanta/")); }

} // namespace product_site
