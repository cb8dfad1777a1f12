#include "view/shown_zone.h"

#include <QDate>
#include <QDateTime>

namespace {

constexpr qint64 kSlotUs = 15 * kUsPerMinute;
constexpr qint64 kJulianDayOf1970 = 2440588;

void putDigits(QChar*& out, qint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = QChar(u'0' + char16_t(value % 10));
        value /= 10;
    }
    out += width;
}

} // namespace

ShownZone::ShownZone()
    : ShownZone(QTimeZone::systemTimeZone())
{
}

ShownZone::ShownZone(const QTimeZone& zone)
    : m_zone(zone.isValid() ? zone : QTimeZone::utc())
{
}

int ShownZone::offsetSeconds(qint64 utcUs)
{
    const qint64 slot = floorDiv(utcUs, kSlotUs);
    if (slot != m_cachedSlot) {
        m_cachedSlot = slot;
        m_cachedOffset = m_zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(slot * (kSlotUs / 1000), QTimeZone::utc()));
    }
    return m_cachedOffset;
}

int ShownZone::minuteOfDay(qint64 utcUs)
{
    const qint64 wall = wallUs(utcUs);
    return int((wall - floorDiv(wall, kUsPerDay) * kUsPerDay) / kUsPerMinute);
}

QString ShownZone::stampText(qint64 utcUs)
{
    const qint64 wall = wallUs(utcUs);
    const qint64 day = floorDiv(wall, kUsPerDay);
    qint64 rest = wall - day * kUsPerDay;
    const QDate date = QDate::fromJulianDay(day + kJulianDayOf1970);
    QString text(26, Qt::Uninitialized);
    QChar* out = text.data();
    putDigits(out, date.year(), 4);
    *out++ = u'/';
    putDigits(out, date.month(), 2);
    *out++ = u'/';
    putDigits(out, date.day(), 2);
    *out++ = u'-';
    putDigits(out, rest / kUsPerHour, 2);
    rest %= kUsPerHour;
    *out++ = u':';
    putDigits(out, rest / kUsPerMinute, 2);
    rest %= kUsPerMinute;
    *out++ = u':';
    putDigits(out, rest / kUsPerSecond, 2);
    *out++ = u'.';
    putDigits(out, rest % kUsPerSecond, 6);
    return text;
}

qint64 ShownZone::utcOfWall(qint64 wallUs) const
{
    const qint64 day = floorDiv(wallUs, kUsPerDay);
    const qint64 rest = wallUs - day * kUsPerDay;
    const QDate date = QDate::fromJulianDay(day + kJulianDayOf1970);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(rest / 1000));
    const QDateTime local(date, time, m_zone);
    return local.toMSecsSinceEpoch() * 1000 + rest % 1000;
}

qint64 ShownZone::startOfDay(qint64 utcUs)
{
    const qint64 wall = wallUs(utcUs);
    return utcOfWall(floorDiv(wall, kUsPerDay) * kUsPerDay);
}

QString ShownZone::caption(qint64 atUtcUs) const
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(atUtcUs / 1000, QTimeZone::utc());
    const QString id = QString::fromUtf8(m_zone.id());
    const QString abbreviation = m_zone.abbreviation(at);
    if (abbreviation.isEmpty() || abbreviation == id)
        return id;
    return QStringLiteral("%1（%2）").arg(abbreviation, id);
}
