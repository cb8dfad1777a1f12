#include "store/event_writer.h"

#include "geo/geoipcity.h"
#include "ingest/text_rules.h"
#include "store/event_store.h"

#include <QHashFunctions>

#include <cmath>
#include <sqlite3.h>

namespace {

const QString kInsert = QStringLiteral(
    "insert into log (sip,dip,sport,dport,event,wtime,service_name,protocol,city,country,latitude,longitude) "
    "values(?,?,?,?,?,?,?,?,?,?,?,?)");
const QString kBlank = QStringLiteral(" ");

// Attackers repeat: a few thousand recent addresses cover almost every hit.
constexpr size_t kCacheSlots = 4096;

int bindText(sqlite3_stmt* stmt, int at, const QString& text)
{
    // SQLITE_STATIC: the strings outlive the step that reads them.
    return sqlite3_bind_text16(stmt, at, text.utf16(), int(text.size() * 2), SQLITE_STATIC);
}

// The port column holds the number the text starts with ("3345 " -> 3345).
int bindPort(sqlite3_stmt* stmt, int at, const QString& text)
{
    const double number = text_rules::val(text);
    if (number == std::trunc(number) && std::abs(number) < 9.0e18)
        return sqlite3_bind_int64(stmt, at, sqlite3_int64(number));
    return sqlite3_bind_double(stmt, at, number);
}

} // namespace

EventWriter::EventWriter(EventStore& store, geoipcity& geo)
    : m_store(store)
    , m_geo(geo)
    , m_cache(kCacheSlots)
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
    m_unlocatedAddresses.clear();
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

const EventWriter::Location& EventWriter::locate(const QString& sIP)
{
    Location& slot = m_cache[qHash(sIP) & (kCacheSlots - 1)];
    if (slot.sip == sIP && !slot.sip.isEmpty())
        return slot;
    m_geo.GeoIP_record_by_addr(sIP);
    slot.sip = sIP;
    slot.country = m_geo.country();
    slot.city = cleanCity(m_geo.city());
    slot.latitude = m_geo.latitude();
    slot.longitude = m_geo.longtude();
    slot.located = hasLocation(slot.latitude, slot.longitude);
    return slot;
}

bool EventWriter::addlist(const QString& sIP, const QString& sport, const QString& dip, const QString& dport,
    const QString& wmsg, const QString& wtime)
{
    if (sIP.isEmpty()) {
        ++m_skippedEmptySource;
        return true;
    }
    const Location& where = locate(sIP);
    m_country = where.country;
    m_city = where.city;

    sqlite3_stmt* stmt = m_store.prepared(kInsert, &m_lastError);
    if (!stmt)
        return false;
    int rc = SQLITE_OK;
    int at = 0;
    for (const QString* text : std::initializer_list<const QString*> { &sIP, &dip })
        rc |= bindText(stmt, ++at, *text);
    rc |= bindPort(stmt, ++at, sport);
    rc |= bindPort(stmt, ++at, dport);
    for (const QString* text : std::initializer_list<const QString*> {
             &wmsg, &wtime, &kBlank, &kBlank, &m_city, &m_country, &where.latitude, &where.longitude })
        rc |= bindText(stmt, ++at, *text);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    const bool ok = rc == SQLITE_DONE;
    if (!ok)
        m_lastError = m_store.lastError();
    sqlite3_reset(stmt);
    if (ok) {
        ++m_rowsStored;
        if (!where.located) {
            ++m_unlocatedAlerts;
            m_unlocatedAddresses.insert(sIP);
        }
    }
    return ok;
}
