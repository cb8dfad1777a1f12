/*
 * Keeps the map's point list as a ring of at most kCapacity entries and fills it from location
 * queries. A process-wide atomic counter hands out revisions: every clear, assign, copy and
 * moved-from list takes a fresh one, while appends keep theirs. fillPoints runs a query, skips
 * rows without a location, counts them and collects the rest aside. It calls assign only when the
 * query and its column check succeed.
 */
#include "view/point_list.h"

#include "base/text_rules.h"
#include "store/event_store.h"

#include <QSet>

#include <atomic>

quint64 PointList::nextRevision()
{
    // Shared by every list and atomic, so no two lists, on any thread, ever get the same revision;
    // the first value handed out is 1.
    static std::atomic<quint64> counter { 0 };
    return ++counter;
}

// m_dropped and m_revision are left to their member initialisers, so the copy starts with no drops
// and a revision of its own.
PointList::PointList(const PointList& other)
    : m_entries(other.m_entries)
    , m_first(other.m_first)
    , m_count(other.m_count)
{
}

PointList::PointList(PointList&& other) noexcept
    : m_entries(std::move(other.m_entries))
    , m_first(other.m_first)
    , m_count(other.m_count)
    , m_dropped(other.m_dropped)
    , m_revision(other.m_revision)
{
    other.m_entries.clear();
    other.m_first = 0;
    other.m_count = 0;
    other.m_dropped = 0;
    // The emptied source gets a new revision so a cache keyed on the old one cannot match it.
    other.m_revision = nextRevision();
}

PointList& PointList::operator=(const PointList& other)
{
    if (this != &other) {
        m_entries = other.m_entries;
        m_first = other.m_first;
        m_count = other.m_count;
        // The drop count belongs to the old revision, so it restarts at zero with the fresh one.
        m_dropped = 0;
        m_revision = nextRevision();
    }
    return *this;
}

PointList& PointList::operator=(PointList&& other) noexcept
{
    if (this != &other) {
        m_entries = std::move(other.m_entries);
        m_first = other.m_first;
        m_count = other.m_count;
        m_dropped = other.m_dropped;
        m_revision = other.m_revision;
        other.m_entries.clear();
        other.m_first = 0;
        other.m_count = 0;
        other.m_dropped = 0;
        other.m_revision = nextRevision();
    }
    return *this;
}

void PointList::clear()
{
    // The storage is kept, so later appends reuse its slots instead of growing it again.
    m_first = 0;
    m_count = 0;
    m_dropped = 0;
    m_revision = nextRevision();
}

bool PointList::append(double latitude, double longitude, QRgb colour)
{
    const Entry entry { latitude, longitude, colour };
    if (m_count < kCapacity) {
        // The ring only starts turning once it is full, so until then the
        // entries run from the start of the storage.
        if (size_t(m_count) < m_entries.size())
            m_entries[slot(m_count + 1)] = entry;
        else
            m_entries.push_back(entry);
        ++m_count;
        return true;
    }
    // Full: the oldest slot is overwritten and the front moves one on. For example, with m_first 0
    // the new entry goes to index 0 and entry 1 becomes the one at index 1.
    m_entries[m_first] = entry;
    m_first = (m_first + 1) % kCapacity;
    ++m_dropped;
    return false;
}

bool PointList::append(QStringView latitude, QStringView longitude, QRgb colour)
{
    return append(text_rules::val(latitude), text_rules::val(longitude), colour);
}

void PointList::assign(std::vector<Entry> entries)
{
    // Truncation keeps the first kCapacity entries, the oldest in list order.
    if (entries.size() > size_t(kCapacity))
        entries.resize(size_t(kCapacity));
    m_entries = std::move(entries);
    m_first = 0;
    m_count = int(m_entries.size());
    m_dropped = 0;
    m_revision = nextRevision();
}

QString allLocationsQuery() { return QStringLiteral("select distinct city,latitude,longitude from log "); }

QString eventLocationsQuery() { return QStringLiteral("select sip,latitude,longitude from log where event=?"); }

double coordinateOf(const QVariant& value)
{
    // Numbers are taken as they are; any other valid value goes through the leading-number rule on
    // its text, and an invalid one reads as 0.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toDouble();
    default:
        return value.isValid() ? text_rules::val(value.toString()) : 0.0;
    }
}

namespace {

// A stored coordinate that places nothing: NULL, or an empty or blank text.
bool placesNothing(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    // Only a text can be blank; a stored number always places something, even 0.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return false;
    default:
        return value.toString().trimmed().isEmpty();
    }
}

// set_lat_long; addressColumn >= 0 names the column of the source address,
// by which the rows without a location are also counted.
SetLatLongResult fillPoints(EventStore& store, const QString& sql, const QVariantList& params,
                            const QColor& wcolor, PointList& points, int addressColumn)
{
    SetLatLongResult result;
    std::vector<PointList::Entry> entries;
    QSet<QString> unlocatedSources;
    const QRgb colour = wcolor.rgb();
    bool tooFewColumns = false;
    result.ok = store.query(sql, params, [&](const QVariantList& row) {
        ++result.rows;
        // A short row is noted and the whole call fails afterwards, but the query still runs to
        // its end and every row is counted.
        if (row.size() < 2) {
            tooFewColumns = true;
            return;
        }
        // Latitude and longitude are taken from the end of the row, so queries may put other
        // columns before them.
        const QVariant& latitude = row[row.size() - 2];
        const QVariant& longitude = row.back();
        // Unlocated rows are counted before the cap check, so they are counted even after the list
        // is full.
        if (placesNothing(latitude) || placesNothing(longitude)) {
            ++result.unlocatedRows;
            if (addressColumn >= 0 && addressColumn < row.size())
                unlocatedSources.insert(row[addressColumn].toString());
            return;
        }
        // Rows past the cap are still counted in rows, but they add no entry.
        if (entries.size() >= size_t(PointList::kCapacity)) {
            result.capped = true;
            return;
        }
        entries.push_back(PointList::Entry { coordinateOf(latitude), coordinateOf(longitude), colour });
    }, &result.error);
    result.unlocatedAddresses = unlocatedSources.size();
    if (result.ok && tooFewColumns) {
        result.ok = false;
        result.error = QStringLiteral("位置の問い合わせに緯度と経度の列がありません: %1").arg(sql);
    }
    // On any failure the collected entries are discarded and points keeps its old contents and
    // revision.
    if (result.ok)
        points.assign(std::move(entries));
    return result;
}

} // namespace

SetLatLongResult set_lat_long(EventStore& store, const QString& sql, const QVariantList& params,
                              const QColor& wcolor, PointList& points)
{
    return fillPoints(store, sql, params, wcolor, points, -1);
}

SetLatLongResult set_event_lat_long(EventStore& store, const QString& event, const QColor& wcolor,
                                    PointList& points)
{
    // Column 0 of eventLocationsQuery is sip, so unlocated alerts are also counted by distinct sip
    // text.
    return fillPoints(store, eventLocationsQuery(), {event},
                      wcolor, points, 0);
}
