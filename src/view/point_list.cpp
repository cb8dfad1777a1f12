#include "view/point_list.h"

#include "ingest/text_rules.h"
#include "store/event_store.h"

#include <atomic>

quint64 PointList::nextRevision()
{
    static std::atomic<quint64> counter { 0 };
    return ++counter;
}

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
    , m_revision(other.m_revision)
{
    other.m_entries.clear();
    other.m_first = 0;
    other.m_count = 0;
    other.m_revision = nextRevision();
}

PointList& PointList::operator=(const PointList& other)
{
    if (this != &other) {
        m_entries = other.m_entries;
        m_first = other.m_first;
        m_count = other.m_count;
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
        m_revision = other.m_revision;
        other.m_entries.clear();
        other.m_first = 0;
        other.m_count = 0;
        other.m_revision = nextRevision();
    }
    return *this;
}

void PointList::clear()
{
    m_first = 0;
    m_count = 0;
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
    m_entries[m_first] = entry;
    m_first = (m_first + 1) % kCapacity;
    m_revision = nextRevision();
    return false;
}

bool PointList::append(QStringView latitude, QStringView longitude, QRgb colour)
{
    return append(text_rules::val(latitude), text_rules::val(longitude), colour);
}

void PointList::assign(std::vector<Entry> entries)
{
    if (entries.size() > size_t(kCapacity))
        entries.resize(size_t(kCapacity));
    m_entries = std::move(entries);
    m_first = 0;
    m_count = int(m_entries.size());
    m_revision = nextRevision();
}

QString allLocationsQuery() { return QStringLiteral("select distinct city,latitude,longitude from log "); }

QString eventLocationsQuery() { return QStringLiteral("select latitude,longitude from log where event=?"); }

double coordinateOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toDouble();
    default:
        return value.isValid() ? text_rules::val(value.toString()) : 0.0;
    }
}

SetLatLongResult set_lat_long(EventStore& store, const QString& sql, const QVariantList& params,
                              const QColor& wcolor, PointList& points)
{
    SetLatLongResult result;
    std::vector<PointList::Entry> entries;
    const QRgb colour = wcolor.rgb();
    bool tooFewColumns = false;
    result.ok = store.query(sql, params, [&](const QVariantList& row) {
        ++result.rows;
        if (row.size() < 2) {
            tooFewColumns = true;
            return;
        }
        if (entries.size() >= size_t(PointList::kCapacity)) {
            result.capped = true;
            return;
        }
        entries.push_back(PointList::Entry { coordinateOf(row[row.size() - 2]), coordinateOf(row.back()), colour });
    }, &result.error);
    if (result.ok && tooFewColumns) {
        result.ok = false;
        result.error = QStringLiteral("位置の問い合わせに緯度と経度の列がありません: %1").arg(sql);
    }
    if (result.ok)
        points.assign(std::move(entries));
    return result;
}
