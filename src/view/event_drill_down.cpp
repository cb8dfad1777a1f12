#include "view/event_drill_down.h"

#include "base/text_rules.h"
#include "store/event_store.h"

#include <sqlite3.h>

#include <QSet>

#include <utility>

namespace {

// Stops the connection's statements once *cancelled turns true: SQLite asks
// every few thousand steps, so even one long statement ends soon after.
class CancelWatch {
public:
    CancelWatch(EventStore& store, const std::atomic<bool>* cancelled)
        : m_db(cancelled ? store.handle() : nullptr)
    {
        if (m_db)
            sqlite3_progress_handler(m_db, 4096, &CancelWatch::stop, const_cast<std::atomic<bool>*>(cancelled));
    }
    ~CancelWatch()
    {
        if (m_db)
            sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

private:
    static int stop(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; }
    sqlite3* m_db;
};

// A stored coordinate as the map reads it, straight from the statement:
// nothing when NULL or a blank text, else the number (a text by the
// leading-number rule). Short ASCII texts, the usual kind, are read without
// making a text object.
struct Coordinate {
    bool places = false;
    double value = 0;
};

Coordinate coordinateAt(sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return { true, sqlite3_column_double(stmt, column) };
    default:
        break;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    char16_t wide[64];
    bool ascii = size <= int(std::size(wide));
    bool blank = true;
    for (int i = 0; ascii && i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        ascii = c < 0x80;
        blank = blank && (c == ' ' || (c >= '\t' && c <= '\r'));
        wide[i] = char16_t(c);
    }
    if (ascii)
        return blank ? Coordinate {} : Coordinate { true, text_rules::val(QStringView(wide, size)) };
    const QString text = QString::fromUtf8(bytes, size);
    if (text.trimmed().isEmpty())
        return {};
    return { true, text_rules::val(text) };
}

QString textAt(sqlite3_stmt* stmt, int column)
{
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

bool readTimes(EventStore& store, const QString& event, DrillDownData& data)
{
    DrillDownResult& result = data.result;
    return store.queryRows(eventTimesQuery(), { event }, [&](sqlite3_stmt* row) {
        const QString stamp = textAt(row, 0);
        ++result.times;
        if (!stamp.isEmpty())
            data.lastAlertDate = stamp;
        const int minute = minuteOfTimeStamp(stamp);
        if (minute < 0 || minute >= MinuteHistogram::kSlots)
            ++result.uncounted;
        else
            data.minutes.push_back(minute);
    }, &result.error);
}

// Every alert of the event: a point per located alert while the list has
// room, the rest counted; alerts without a location are counted by row and
// by source address.
bool readLocations(EventStore& store, const QString& event, const QColor& colour, DrillDownData& data)
{
    SetLatLongResult& locations = data.result.locations;
    QSet<QString> unlocatedSources;
    const QRgb rgb = colour.rgb();
    locations.ok = store.queryRows(eventLocationsQuery(), { event }, [&](sqlite3_stmt* row) {
        ++locations.rows;
        const Coordinate latitude = coordinateAt(row, 1);
        const Coordinate longitude = coordinateAt(row, 2);
        if (!latitude.places || !longitude.places) {
            ++locations.unlocatedRows;
            unlocatedSources.insert(textAt(row, 0));
            return;
        }
        if (data.points.size() >= size_t(PointList::kCapacity)) {
            locations.capped = true;
            ++data.result.leftOut;
            return;
        }
        data.points.push_back(PointList::Entry { latitude.value, longitude.value, rgb });
    }, &locations.error);
    locations.unlocatedAddresses = unlocatedSources.size();
    return locations.ok;
}

} // namespace

QString eventTimesQuery() { return QStringLiteral("select wtime from log where event=? limit 1000"); }

int minuteOfTimeStamp(QStringView stamp)
{
    const qsizetype p = text_rules::find(stamp, u"-");
    const double hours = text_rules::val(text_rules::mid(stamp, p + 1, 2));
    const double minutes = text_rules::val(text_rules::mid(stamp, p + 4, 2));
    return int(hours) * 60 + int(minutes);
}

DrillDownData gatherDrillDown(EventStore& store, const QString& event, const QColor& colour,
                              const std::atomic<bool>* cancelled)
{
    DrillDownData data;
    DrillDownResult& result = data.result;
    const CancelWatch watch(store, cancelled);
    result.ok = readTimes(store, event, data) && readLocations(store, event, colour, data);
    if (!result.ok && result.error.isEmpty())
        result.error = result.locations.error;
    if (cancelled && cancelled->load()) {
        // Whatever was read is incomplete: none of it may be shown.
        data = DrillDownData();
        data.result.cancelled = true;
    }
    return data;
}

DrillDownResult applyDrillDown(DrillDownData data, MinuteHistogram& histogram, PointList& points)
{
    if (!data.result.ok)
        return data.result;
    histogram.clear();
    for (const int minute : data.minutes)
        histogram.countSlot(minute);
    if (!data.lastAlertDate.isEmpty())
        histogram.setLastAlertDate(data.lastAlertDate);
    points.assign(std::move(data.points));
    return data.result;
}

DrillDownResult drill_down(EventStore& store, const QString& event, MinuteHistogram& histogram, PointList& points,
                           const QColor& colour)
{
    return applyDrillDown(gatherDrillDown(store, event, colour), histogram, points);
}
