#include "base/stamp_clock.h"

// Placeholder until the stamp rules land: reads nothing.
StampClock::StampClock(const QTimeZone& zone, qint64 referenceUtcUs)
    : m_zone(zone)
    , m_referenceUs(referenceUtcUs)
{
}

std::optional<qint64> StampClock::instant(QStringView) { return std::nullopt; }
void StampClock::setYear(int year)
{
    m_year = year;
    m_fixedYear = true;
}
std::optional<QTimeZone> StampClock::zoneFromSetting(const QString&) { return QTimeZone::systemTimeZone(); }
QString isoUtcMicros(qint64) { return QString(); }
std::optional<qint64> parseIsoInstant(const QString&) { return std::nullopt; }
