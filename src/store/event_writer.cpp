#include "store/event_writer.h"

#include "geo/geoipcity.h"
#include "base/text_rules.h"
#include "base/stamp_clock.h"
#include "store/event_store.h"
#include "store/history_appender.h"

#include <QHashFunctions>
#include <QStringEncoder>

#include <algorithm>

#include <cmath>
#include <sqlite3.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

const QString kInsert = QStringLiteral(
    "insert into log (sip,dip,sport,dport,event,wtime,service_name,protocol,city,country,latitude,longitude) "
    "values(?,?,?,?,?,?,?,?,?,?,?,?)");

// Attackers repeat: a few thousand recent addresses cover almost every hit.
constexpr size_t kCacheSlots = 4096;
// Longer than any address text: such a source is never cached, so thousands
// of long made-up sources cannot fill the cache with megabytes.
constexpr qsizetype kLongestCachedSource = 64;
// The list of unlocated lookups is reduced to distinct addresses from this length on.
constexpr qsizetype kCompactAtLeast = 65536;

// The text as UTF-8 in a buffer reused from row to row: ASCII (addresses,
// ports, times, most events) is narrowed in one pass, anything else goes
// through Qt's encoder, much faster than SQLite's own translation of UTF-16
// into the store's UTF-8; the reused buffer spares an allocation per column.
void toUtf8(const QString& text, QByteArray& buffer)
{
    const qsizetype size = text.size();
    if (buffer.capacity() < size)
        buffer.reserve(std::max(size, qsizetype(256)));
    buffer.resize(size);
    char* out = buffer.data();
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight characters a step while they are all ASCII.
    const __m128i nonAscii = _mm_set1_epi16(short(0xff80));
    for (; i + 8 <= size; i += 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(chars, nonAscii), _mm_setzero_si128())) != 0xffff)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(chars, chars));
    }
#endif
    for (; i < size && in[i] < 0x80; ++i)
        out[i] = char(in[i]);
    if (i == size)
        return;
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    buffer.resize(utf8.requiredSpace(size));
    buffer.truncate(utf8.appendToBuffer(buffer.data(), text) - buffer.constData());
}

// SQLITE_STATIC: the bytes are not touched again before the step has read them.
int bindUtf8(sqlite3_stmt* stmt, int at, const QByteArray& utf8)
{
    return sqlite3_bind_text(stmt, at, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
}

int bindText(sqlite3_stmt* stmt, int at, const QString& text, QByteArray& buffer)
{
    toUtf8(text, buffer);
    return bindUtf8(stmt, at, buffer);
}

// The port column holds the number the text starts with ("3345 " -> 3345),
// when that is a port number at all: a fraction, a negative number, one above
// 65535 or one beyond any double ("Inf") is stored as 0, and *outOfRange set.
int portNumber(const QString& text, bool* outOfRange)
{
    // Trailing blanks (a source port keeps the one before "->") are no part
    // of the number; without them the common plain digits are read directly.
    QStringView digits(text);
    while (digits.endsWith(u' '))
        digits.chop(1);
    const double number = text_rules::val(digits);
    const bool port = number >= 0 && number <= 65535 && number == std::trunc(number);
    *outOfRange = *outOfRange || !port;
    return port ? int(number) : 0;
}

} // namespace

EventWriter::EventWriter(EventStore& store, geoipcity& geo)
    : m_store(store)
    , m_geo(geo)
    , m_cache(kCacheSlots)
    , m_compactAt(kCompactAtLeast)
{
}

void EventWriter::setCurrent(const QString& city, const QString& country)
{
    m_city = city;
    m_country = country;
}

void EventWriter::resetCounts()
{
    m_rowsStored = 0;
    m_skippedEmptySource = 0;
    m_unlocatedAlerts = 0;
    m_portsOutOfRange = 0;
    m_unlocatedLookups.clear();
    m_compactAt = kCompactAtLeast;
    // A cached address would not be noted again after the reset.
    for (Location& slot : m_cache)
        slot.sip.clear();
}

void EventWriter::noteUnlocated(const QString& sIP)
{
    if (!m_keepUnlocated)
        return;
    m_unlocatedLookups.push_back(sIP);
    // A long-running feed meets evicted addresses again and again: keep the
    // list near its distinct count.
    if (m_unlocatedLookups.size() >= m_compactAt) {
        std::sort(m_unlocatedLookups.begin(), m_unlocatedLookups.end());
        m_unlocatedLookups.erase(
            std::unique(m_unlocatedLookups.begin(), m_unlocatedLookups.end()), m_unlocatedLookups.end());
        m_compactAt = std::max(kCompactAtLeast, 2 * m_unlocatedLookups.size());
    }
}

qint64 EventWriter::unlocatedAddresses() const
{
    // Counted once when asked rather than kept in a set row by row: growing
    // a set of thousands of addresses costs more than the inserts themselves.
    return QSet<QString>(m_unlocatedLookups.begin(), m_unlocatedLookups.end()).size();
}

QString EventWriter::cleanCity(const QString& city)
{
    QString cleaned = city;
    cleaned.replace(QChar(u'\0'), QLatin1Char('-'));
    // Blanks only, as the stored text is trimmed of spaces and nothing else.
    qsizetype start = 0;
    qsizetype end = cleaned.size();
    while (start < end && cleaned.at(start) == u' ')
        ++start;
    while (end > start && cleaned.at(end - 1) == u' ')
        --end;
    return cleaned.mid(start, end - start);
}

const EventWriter::Location& EventWriter::locate(const QString& sIP, bool* fresh)
{
    const bool cacheable = sIP.size() <= kLongestCachedSource;
    Location& slot = cacheable ? m_cache[qHash(sIP) & (kCacheSlots - 1)] : m_uncached;
    *fresh = slot.sip != sIP; // sIP is never empty here; an uncached slot holds none
    if (!*fresh)
        return slot;
    m_geo.GeoIP_record_by_addr(sIP);
    slot.sip = cacheable ? sIP : QString();
    slot.country = m_geo.country();
    slot.city = cleanCity(m_geo.city());
    slot.latitude = m_geo.latitude();
    slot.longitude = m_geo.longtude();
    slot.located = hasLocation(slot.latitude, slot.longitude);
    const QString* texts[] = { &slot.city, &slot.country, &slot.latitude, &slot.longitude };
    for (int i = 0; i < 4; ++i)
        toUtf8(*texts[i], slot.utf8[i]);
    return slot;
}

bool EventWriter::addlist(const QString& sIP, const QString& sport, const QString& dip, const QString& dport,
    const QString& wmsg, const QString& wtime)
{
    if (sIP.isEmpty()) {
        ++m_skippedEmptySource;
        return true;
    }
    bool fresh = false;
    const Location& where = locate(sIP, &fresh);
    m_country = where.country;
    m_city = where.city;

    sqlite3_stmt* stmt = m_store.prepared(kInsert, &m_lastError);
    if (!stmt)
        return false;
    int rc = SQLITE_OK;
    int at = 0;
    QByteArray* utf8 = m_utf8;
    for (const QString* text : std::initializer_list<const QString*> { &sIP, &dip })
        rc |= bindText(stmt, ++at, *text, *utf8++);
    bool portOutOfRange = false;
    m_ports[0] = portNumber(sport, &portOutOfRange);
    m_ports[1] = portNumber(dport, &portOutOfRange);
    rc |= sqlite3_bind_int(stmt, ++at, m_ports[0]);
    rc |= sqlite3_bind_int(stmt, ++at, m_ports[1]);
    for (const QString* text : { &wmsg, &wtime })
        rc |= bindText(stmt, ++at, *text, *utf8++);
    for (int blank = 0; blank < 2; ++blank) // service_name, protocol
        rc |= sqlite3_bind_text(stmt, ++at, " ", 1, SQLITE_STATIC);
    for (const QByteArray& text : where.utf8) // encoded once, when looked up
        rc |= bindUtf8(stmt, ++at, text);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    const bool ok = rc == SQLITE_DONE;
    if (!ok)
        m_lastError = m_store.lastError();
    sqlite3_reset(stmt);
    if (ok) {
        m_stored = &where;
        ++m_rowsStored;
        m_portsOutOfRange += portOutOfRange ? 1 : 0;
        if (!where.located) {
            ++m_unlocatedAlerts;
            // An address not yet in the cache may be new; one served from
            // the cache was noted when it was looked up.
            if (fresh)
                noteUnlocated(sIP);
        }
    }
    return ok;
}

bool set_cityinfo(EventStore& store, const QString& sIP, const QString& wcity, const QString& wcountry,
                  const QString& wlatitude, const QString& wlongitude, QString* error)
{
    // Longitude is assigned before latitude, as the statement always was.
    return store.exec(QStringLiteral("update log set city=?,country=?,longitude=?,latitude=? where sip=?"),
                      {wcity, wcountry, wlongitude, wlatitude, sIP}, error);
}

bool EventWriter::addlist(const QString& sIP, const QString& sport, const QString& dip, const QString& dport,
    const QString& wmsg, const QString& wtime, const AlertFacts& facts)
{
    return addlist(QString(sIP), sport, QString(dip), dport, QString(wmsg), QString(wtime), AlertFacts(facts));
}

bool EventWriter::addlist(QString&& sIP, const QString& sport, QString&& dip, const QString& dport,
    QString&& wmsg, QString&& wtime, AlertFacts&& facts)
{
    const qint64 before = m_rowsStored;
    if (!addlist(sIP, sport, dip, dport, wmsg, wtime))
        return false;
    return !m_history || m_rowsStored == before
        || addToHistory(std::move(sIP), std::move(dip), std::move(wmsg), std::move(wtime), std::move(facts));
}

bool EventWriter::addToHistory(QString sIP, QString dip, QString wmsg, QString wtime, AlertFacts facts)
{
    HistoryAlert alert;
    alert.instantUs = facts.instantUs;
    if (!facts.hasInstant() && m_clock && !facts.stamp.isEmpty())
        alert.instantUs = m_clock->instant(facts.stamp).value_or(AlertFacts::kNoInstant);
    alert.stamp = facts.stamp.isEmpty() ? wtime : std::move(facts.stamp);
    alert.wtime = std::move(wtime);
    alert.sensor = std::move(facts.sensor);
    alert.sip = std::move(sIP).trimmed();
    alert.dip = std::move(dip).trimmed();
    alert.sport = m_ports[0]; // as the row has them
    alert.dport = m_ports[1];
    alert.protocol = std::move(facts.protocol);
    alert.event = std::move(wmsg);
    alert.rule = std::move(facts.rule);
    alert.priority = facts.priority;
    alert.classification = std::move(facts.classification);
    alert.city = m_stored->city;
    alert.country = m_stored->country;
    alert.latitude = m_stored->latitude;
    alert.longitude = m_stored->longitude;
    if (m_history->add(std::move(alert)))
        return true;
    m_lastError = m_history->error();
    return false;
}
