#pragma once

// The map's point list: up to 50,000 locations with a colour each, numbered
// from 1 (entry 1 is the oldest). Latitude and longitude are kept as numbers,
// read from the stored texts with the leading-number rule when they enter the
// list, so an empty or non-numeric location is (0, 0).
//
// Invariant: 0 <= count() <= kCapacity. Entries live in a ring, so appending
// to a full list drops the oldest entry in constant time.
//
// revision() names the list's locations: it changes whenever the entries
// change other than by appends at the end (clear, assign), and is unique
// across all lists (a copy gets its own), so a drawing cache keyed on it is
// never fooled by a list copied or moved in from elsewhere. An append that
// drops the oldest entry keeps the revision and counts in dropped(): entry i
// is then the (dropped() + i)-th entry appended since the revision changed.
// Colours do not count.

#include <QColor>
#include <QStringView>
#include <QVariant>

#include <vector>

class EventStore;

class PointList {
public:
    static constexpr int kCapacity = 50000;

    PointList() = default;
    PointList(const PointList& other);
    PointList(PointList&& other) noexcept;
    PointList& operator=(const PointList& other);
    PointList& operator=(PointList&& other) noexcept;

    struct Entry {
        double latitude = 0;
        double longitude = 0;
        QRgb colour = 0xff000000;
    };

    int count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    // Entry i, 1 <= i <= count().
    const Entry& at(int i) const { return m_entries[slot(i)]; }
    void setColour(int i, QRgb colour) { m_entries[slot(i)].colour = colour; }
    quint64 revision() const { return m_revision; }
    // Entries dropped from the front by appends since the revision changed.
    qint64 dropped() const { return m_dropped; }

    void clear();
    // Adds an entry at the end. A full list first drops its oldest entry (a
    // live feed keeps showing the newest 50,000); returns false when it did.
    bool append(double latitude, double longitude, QRgb colour = 0xff000000);
    bool append(QStringView latitude, QStringView longitude, QRgb colour = 0xff000000);
    // Replaces the whole list; entries past kCapacity are left out.
    void assign(std::vector<Entry> entries);

private:
    size_t slot(int i) const { return (m_first + size_t(i - 1)) % kCapacity; }
    static quint64 nextRevision();

    std::vector<Entry> m_entries;
    size_t m_first = 0;
    int m_count = 0;
    qint64 m_dropped = 0;
    quint64 m_revision = nextRevision();
};

// The outcome of set_lat_long. On failure the point list is left as it was.
struct SetLatLongResult {
    bool ok = false;
    QString error;
    qsizetype rows = 0;  // rows the query returned
    bool capped = false; // more rows than kCapacity: the list holds the first 50,000
    // Rows left out because their latitude or longitude is empty (NULL or
    // blanks): the geo data had no location for the source.
    qint64 unlocatedRows = 0;
    qint64 unlocatedAddresses = 0; // distinct sources among them (set_event_lat_long)
};

// Every distinct stored location (the import's map); no parameters.
QString allLocationsQuery();
// The locations of every alert of one event; one parameter, the event text.
QString eventLocationsQuery();

// Replaces the point list with one entry per row of the query (run with its
// parameters bound), each with the colour wcolor. The query's last two
// columns are read as latitude and longitude; a row without a location (an
// empty or NULL latitude or longitude) gets no entry and is counted instead. The list is built aside and
// swapped in only when the query succeeded. The map is not redrawn here: the
// next plotting tick draws the new list.
SetLatLongResult set_lat_long(EventStore& store, const QString& sql, const QVariantList& params,
                              const QColor& wcolor, PointList& points);

// The drill-down's map: the locations of every alert of one event (the
// source address read too, so the alerts without a location are counted by
// address as well). Same contract as set_lat_long.
SetLatLongResult set_event_lat_long(EventStore& store, const QString& event, const QColor& wcolor,
                                    PointList& points);

// The leading-number reading of a stored value (text, number or NULL).
double coordinateOf(const QVariant& value);
