#include "base/stamp_clock.h"

#include <QDate>
#include <QDateTime>

namespace {

constexpr qint64 kMicrosPerSecond = 1000000;
constexpr qint64 kDaySeconds = 86400;

// Reads a run of exactly n digits at pos; -1 when there is none.
int digits(QStringView s, qsizetype pos, int n)
{
    if (pos + n > s.size())
        return -1;
    int value = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = s[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool at(QStringView s, qsizetype pos, char16_t c) { return pos < s.size() && s[pos] == c; }

struct WallStamp {
    int year = 0; // 0: none written
    int month = 0;
    int day = 0;
    qint64 secondOfDay = 0;
    qint64 micros = 0;
};

// "hh:mm:ss[.frac]" at pos, up to the end or a blank.
bool readTime(QStringView s, qsizetype pos, WallStamp& out)
{
    const int h = digits(s, pos, 2), m = digits(s, pos + 3, 2), sec = digits(s, pos + 6, 2);
    if (h < 0 || m < 0 || sec < 0 || !at(s, pos + 2, u':') || !at(s, pos + 5, u':'))
        return false;
    if (h > 23 || m > 59 || sec > 59)
        return false;
    out.secondOfDay = h * 3600 + m * 60 + sec;
    qsizetype p = pos + 8;
    if (at(s, p, u'.')) {
        ++p;
        qint64 scale = 100000;
        const qsizetype start = p;
        while (p < s.size() && s[p].isDigit()) {
            if (scale > 0)
                out.micros += (s[p].unicode() - u'0') * scale;
            scale /= 10;
            ++p;
        }
        if (p == start)
            return false;
    }
    return p == s.size() || s[p].isSpace();
}

// MM/DD-…, YY/MM/DD-…, MM/DD/YYYY-…
bool readStamp(QStringView s, WallStamp& out)
{
    const int a = digits(s, 0, 2), b = digits(s, 3, 2);
    if (a < 0 || b < 0 || !at(s, 2, u'/'))
        return false;
    if (at(s, 5, u'-')) {
        out.month = a;
        out.day = b;
        return readTime(s, 6, out);
    }
    if (!at(s, 5, u'/'))
        return false;
    const int c2 = digits(s, 6, 2);
    if (c2 >= 0 && at(s, 8, u'-')) {
        out.year = 2000 + a;
        out.month = b;
        out.day = c2;
        return readTime(s, 9, out);
    }
    const int c4 = digits(s, 6, 4);
    if (c4 >= 0 && at(s, 10, u'-')) {
        out.month = a;
        out.day = b;
        out.year = c4;
        return readTime(s, 11, out);
    }
    return false;
}

// Seconds of the wall-clock time as if it were UTC; nothing for no real date.
std::optional<qint64> wallSeconds(int year, int month, int day, qint64 secondOfDay)
{
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * kDaySeconds + secondOfDay;
}

int offsetAt(const QTimeZone& zone, qint64 utcSeconds)
{
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utcSeconds, QTimeZone::utc()));
}

} // namespace

StampClock::StampClock(const QTimeZone& zone, qint64 referenceUtcUs)
    : m_zone(zone.isValid() ? zone : QTimeZone::utc())
    , m_referenceUs(referenceUtcUs)
{
}

void StampClock::setYear(int year)
{
    m_year = year;
    m_fixedYear = true;
}

std::optional<qint64> StampClock::instant(QStringView stamp)
{
    WallStamp w;
    if (!readStamp(stamp, w))
        return std::nullopt;
    if (w.year != 0) {
        const auto wall = wallSeconds(w.year, w.month, w.day, w.secondOfDay);
        if (!wall)
            return std::nullopt;
        return toInstant(*wall, w.micros);
    }
    int year = m_year;
    if (year == 0)
        year = QDateTime::fromMSecsSinceEpoch(m_referenceUs / 1000, m_zone).date().year();
    else if (w.month < m_lastMonth)
        ++year;
    auto wall = wallSeconds(year, w.month, w.day, w.secondOfDay);
    // Written more than a day after the log was last touched: last year's.
    if (!m_fixedYear && wall && toInstant(*wall, w.micros, false) > m_referenceUs + kDaySeconds * kMicrosPerSecond) {
        --year;
        wall = wallSeconds(year, w.month, w.day, w.secondOfDay);
    }
    if (!wall) // 02/29 in a year without it
        return std::nullopt;
    m_year = year;
    m_lastMonth = w.month;
    return toInstant(*wall, w.micros);
}

qint64 StampClock::toInstant(qint64 wall, qint64 micros, bool advance)
{
    const qint64 hour = wall / 3600 - (wall % 3600 < 0 ? 1 : 0);
    if (hour == m_cachedHour) {
        if (advance)
            m_lastWall = wall;
        return (wall - m_cachedOffset) * kMicrosPerSecond + micros;
    }
    // The offsets a day either side bound every offset this wall time can have.
    const int before = offsetAt(m_zone, wall - kDaySeconds);
    const int after = offsetAt(m_zone, wall + kDaySeconds);
    int valid[2];
    int n = 0;
    for (int offset : {before, after})
        if ((n == 0 || valid[0] != offset) && offsetAt(m_zone, wall - offset) == offset)
            valid[n++] = offset;
    int offset = 0;
    if (n == 0) {
        // An hour the change skips: read as standard time.
        offset = m_zone.standardTimeOffset(QDateTime::fromSecsSinceEpoch(wall, QTimeZone::utc()));
        if (advance)
            ++m_skippedHour;
    } else if (n == 1) {
        offset = valid[0];
        if (before == after && advance) {
            m_cachedHour = hour;
            m_cachedOffset = offset;
        }
    } else {
        // An hour the change repeats: the larger offset is the earlier pass;
        // once the log's wall clock goes back inside it, the later pass.
        if (advance && wall < m_lastWall)
            m_secondPass = true;
        const int first = std::max(valid[0], valid[1]);
        const int second = std::min(valid[0], valid[1]);
        offset = m_secondPass ? second : first;
    }
    if (advance) {
        if (n != 2)
            m_secondPass = false;
        m_lastWall = wall;
    }
    return (wall - offset) * kMicrosPerSecond + micros;
}

std::optional<QTimeZone> StampClock::zoneFromSetting(const QString& setting)
{
    const QString name = setting.trimmed();
    if (name.isEmpty() || name.compare(QLatin1String("local"), Qt::CaseInsensitive) == 0)
        return QTimeZone::systemTimeZone();
    if (name.compare(QLatin1String("UTC"), Qt::CaseInsensitive) == 0)
        return QTimeZone::utc();
    const QTimeZone zone(name.toUtf8());
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

QString isoUtcMicros(qint64 utcUs)
{
    qint64 seconds = utcUs / kMicrosPerSecond;
    qint64 micros = utcUs % kMicrosPerSecond;
    if (micros < 0) {
        micros += kMicrosPerSecond;
        --seconds;
    }
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral(".%1Z").arg(micros, 6, 10, QLatin1Char('0'));
}

std::optional<qint64> parseIsoInstant(const QString& text)
{
    const QStringView s = QStringView(text).trimmed();
    const int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    if (year < 0 || month < 0 || day < 0 || !at(s, 4, u'-') || !at(s, 7, u'-')
        || !(at(s, 10, u'T') || at(s, 10, u't') || at(s, 10, u' ')))
        return std::nullopt;
    const int h = digits(s, 11, 2), m = digits(s, 14, 2);
    if (h < 0 || m < 0 || !at(s, 13, u':') || h > 23 || m > 59)
        return std::nullopt;
    qsizetype p = 16;
    qint64 sec = 0, micros = 0;
    if (at(s, p, u':')) {
        sec = digits(s, p + 1, 2);
        if (sec < 0 || sec > 59)
            return std::nullopt;
        p += 3;
        if (at(s, p, u'.') || at(s, p, u',')) {
            ++p;
            qint64 scale = 100000;
            const qsizetype start = p;
            for (; p < s.size() && s[p].isDigit(); ++p, scale /= 10)
                micros += scale > 0 ? (s[p].unicode() - u'0') * scale : 0;
            if (p == start)
                return std::nullopt;
        }
    }
    qint64 offset = 0;
    if (at(s, p, u'Z') || at(s, p, u'z')) {
        ++p;
    } else if (at(s, p, u'+') || at(s, p, u'-')) {
        const int sign = s[p] == u'-' ? -1 : 1;
        const int oh = digits(s, p + 1, 2);
        const qsizetype mPos = at(s, p + 3, u':') ? p + 4 : p + 3;
        const int om = digits(s, mPos, 2);
        if (oh < 0 || om < 0 || oh > 23 || om > 59)
            return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
        p = mPos + 2;
    } else {
        return std::nullopt; // no zone: which instant is meant is unknown
    }
    if (p != s.size())
        return std::nullopt;
    const auto wall = wallSeconds(year, month, day, h * 3600 + m * 60 + sec);
    if (!wall)
        return std::nullopt;
    return (*wall - offset) * kMicrosPerSecond + micros;
}
