#include "geo/site_location.h"

#include "geo/geoipcity.h"
#include "base/text_rules.h"

#include <cmath>

bool SiteLocation::isEmpty() const
{
    return country.isEmpty() && city.isEmpty() && latitude.isEmpty() && longitude.isEmpty();
}

SiteLocation lookupSite(geoipcity& reader, const QString& ownHost)
{
    SiteLocation site;
    if (ownHost.trimmed().isEmpty())
        return site;
    reader.GeoIP_record_by_addr(ownHost.trimmed());
    site.country = reader.country();
    site.city = reader.city();
    site.latitude = reader.latitude();
    site.longitude = reader.longtude();
    return site;
}

namespace {

QString wholeDegrees(const QString& coordinate)
{
    const double degrees = std::floor(text_rules::val(coordinate));
    if (!std::isfinite(degrees))
        return QStringLiteral("0");
    return QString::number(static_cast<long long>(degrees));
}

} // namespace

QString siteCaptionSuffix(const SiteLocation& site)
{
    if (site.isEmpty())
        return QString();
    return QStringLiteral("  | You are on ") + site.country + QLatin1Char(' ') + wholeDegrees(site.latitude)
        + QStringLiteral(" /") + wholeDegrees(site.longitude);
}
