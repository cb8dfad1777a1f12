#include "geo/geoipcity.h"

#include <QFileInfo>
#include <QDir>

struct geoipcity::Impl {
    QString city, latitude, longtude, country;
    QStringList countryNames{QString()};
};

geoipcity::geoipcity() : m_impl(std::make_unique<Impl>()) {}
geoipcity::~geoipcity() = default;

bool geoipcity::geoip_open(const QString&, const QVariant&, const QString&, QString* error)
{
    if (error)
        *error = QStringLiteral("not implemented yet");
    return false;
}

int geoipcity::GeoIP_record_by_addr(QStringView) { return 1; }
const QString& geoipcity::city() const { return m_impl->city; }
const QString& geoipcity::latitude() const { return m_impl->latitude; }
const QString& geoipcity::longtude() const { return m_impl->longtude; }
const QString& geoipcity::country() const { return m_impl->country; }
const QStringList& geoipcity::countryNames() const { return m_impl->countryNames; }

QString geoDataFile(const QString& folder)
{
    const QString legacy = QStringLiteral("geoipcity-532.dat");
    const QString mmdb = QStringLiteral("GeoLite2-City.mmdb");
    const QString base = folder.isEmpty() ? QString() : QDir(folder).filePath(QString());
    if (QFileInfo::exists(folder.isEmpty() ? legacy : QDir(folder).filePath(legacy)))
        return folder.isEmpty() ? legacy : QDir(folder).filePath(legacy);
    return folder.isEmpty() ? mmdb : QDir(folder).filePath(mmdb);
}
