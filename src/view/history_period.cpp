#include "view/history_period.h"

#include "base/text_rules.h"
#include "base/values_by_id.h"
#include "geo/geoipcity.h"
#include "store/event_store.h"
#include "store/report_indexes.h"
#include "view/event_drill_down.h"
#include "view/unlocated_sources.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <QHash>

#include <algorithm>
#include <map>
#include <QElapsedTimer>
#include <cstdio>

namespace {

const QString kInsert = QStringLiteral(
    "insert into log (sip,dip,sport,dport,event,wtime,service_name,protocol,city,country,latitude,longitude) "
    "values (?,?,?,?,?,?,?,?,?,?,?,?)");

void bindText(sqlite3_stmt* stmt, int column, const QString& text)
{
    sqlite3_bind_text16(stmt, column, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
}

// Writes one history alert as an event-table row; its time in the shown zone.
bool insertRow(sqlite3_stmt* stmt, const HistoryAlert& a, const QString& wtime)
{
    static const QString blank = QStringLiteral(" ");
    sqlite3_reset(stmt);
    bindText(stmt, 1, a.sip);
    bindText(stmt, 2, a.dip);
    sqlite3_bind_int(stmt, 3, a.sport);
    sqlite3_bind_int(stmt, 4, a.dport);
    bindText(stmt, 5, a.event);
    bindText(stmt, 6, wtime);
    bindText(stmt, 7, blank);
    bindText(stmt, 8, a.protocol.isEmpty() ? blank : a.protocol);
    bindText(stmt, 9, a.city);
    bindText(stmt, 10, a.country);
    bindText(stmt, 11, a.latitude);
    bindText(stmt, 12, a.longitude);
    return sqlite3_step(stmt) == SQLITE_DONE;
}

QString tr(const char* text) { return QCoreApplication::translate("HistoryPeriod", text); }

} // namespace

QString periodDateText(ShownZone& zone, qint64 utcUs)
{
    const QString stamp = zone.stampText(utcUs);
    return QStringLiteral("%1 %2 %3").arg(stamp.left(10), stamp.mid(11, 5), zone.caption(utcUs));
}

QString leftOutCaption(qint64 leftOut)
{
    if (leftOut <= 0)
        return QString();
    return tr("地図には新しい %L1 件を表示（古い %L2 件は線なし）").arg(PointList::kCapacity).arg(leftOut);
}

namespace {

// A place's point on the map, parsed once per place the history names.
// Alerts per event: by the backend's key for the text when it gives one,
// which spares hashing the text of every alert, else by the text.
class EventTally {
public:
    void add(const HistoryPlot& plot)
    {
        if (plot.eventKey == 0) {
            ++m_byText[plot.event];
            return;
        }
        Keyed* known = m_byKey.find(plot.eventKey);
        if (!known)
            known = &m_byKey.insert(plot.eventKey, { plot.event, 0 });
        ++known->count;
    }
    QHash<QString, qint64> byText() const
    {
        QHash<QString, qint64> all = m_byText;
        m_byKey.forEach([&all](const Keyed& keyed) { all[keyed.text] += keyed.count; });
        return all;
    }

private:
    struct Keyed {
        QString text;
        qint64 count = 0;
    };
    ValuesById<Keyed> m_byKey;
    QHash<QString, qint64> m_byText;
};

// The event list as the store's "group by event" gives it: texts ascending
// in their UTF-8 bytes.
std::vector<EventCount> sortedEventCounts(const QHash<QString, qint64>& counts)
{
    std::vector<std::pair<QByteArray, EventCount>> keyed;
    keyed.reserve(size_t(counts.size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        keyed.push_back({ it.key().toUtf8(), EventCount { it.value(), it.key() } });
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<EventCount> out;
    out.reserve(keyed.size());
    for (auto& [key, entry] : keyed)
        out.push_back(std::move(entry));
    return out;
}

} // namespace

bool gatherPeriod(HistoryBackend& history, const HistoryFilter& filter, ShownZone zone, PeriodView* view,
                  QString* error)
{
    PeriodView out;
    out.filter = filter;
    UnlocatedSources unlocated;
    EventTally events;
    if (!history.plots(filter, [&](const HistoryPlot& a) {
            if (out.alerts++ == 0)
                out.firstUs = a.instantUs;
            out.lastUs = a.instantUs;
            out.histogram.countSlot(zone.minuteOfDay(a.instantUs));
            events.add(a);
            PeriodAlert p { a.instantUs, a.latitude, a.longitude, a.located, {} };
            if (!a.located) {
                unlocated.add(a.sip);
                p.source = a.sip;
            } else if (!out.points.append(p.latitude, p.longitude)) {
                ++out.leftOut;
            }
            out.timeline.push_back(std::move(p));
            return true;
        }, error))
        return false;
    out.eventCounts = sortedEventCounts(events.byText());
    out.unlocated = unlocated.count();
    out.zoneCaption = zone.caption(out.alerts > 0 ? out.lastUs : filter.fromUs);
    if (out.alerts > 0)
        out.histogram.setLastAlertDate(periodDateText(zone, out.lastUs));
    *view = std::move(out);
    return true;
}

bool writePeriodStore(HistoryBackend& history, const HistoryFilter& filter, const QString& templateStore,
                      const QString& periodStore, ShownZone zone, QString* error)
{
    QString reason;
    EventStore store;
    if (!EventStore::replaceWithTemplate(templateStore, periodStore, &reason) || !store.open(periodStore, &reason)
        || !store.exec(QStringLiteral("pragma synchronous=off"), {}, &reason)
        || !report_indexes::beginBulkWrite(store, true, &reason)) {
        *error = tr("期間の表 %1 を作れません。\n（%2）").arg(periodStore, reason);
        return false;
    }
    sqlite3_stmt* insert = store.prepared(kInsert, &reason);
    if (!insert) {
        *error = reason;
        return false;
    }
    bool written = true;
    const bool read = history.alerts(filter, [&](const HistoryAlert& a) {
        if (!insertRow(insert, a, zone.stampText(a.instantUs))) {
            written = false;
            reason = store.lastError();
        }
        return written;
    }, &reason);
    if (!read || !written) {
        store.rollback();
        *error = written ? reason : tr("期間の表 %1 に書けません。\n（%2）").arg(periodStore, reason);
        return false;
    }
    if (!report_indexes::finishBulkWrite(store, &reason)) {
        store.rollback();
        *error = tr("期間の表 %1 を仕上げられません。\n（%2）").arg(periodStore, reason);
        return false;
    }
    return true;
}

bool loadPeriod(HistoryBackend& history, const HistoryFilter& filter, const QString& templateStore,
                const QString& periodStore, ShownZone zone, PeriodView* view, QString* error)
{
    PeriodView out;
    if (!gatherPeriod(history, filter, zone, &out, error)
        || !writePeriodStore(history, filter, templateStore, periodStore, zone, error))
        return false;
    *view = std::move(out);
    return true;
}

bool narrowToMinutes(EventStore& store, int fromMinute, int toMinute, const QColor& colour, MinuteSpan* span,
                     QString* error)
{
    MinuteSpan out;
    UnlocatedSources unlocated;
    std::map<QString, qint64> events; // the event list's order: the texts ascending
    const QRgb rgb = colour.rgb();
    const bool ok = store.query(QStringLiteral("select sip,event,wtime,latitude,longitude from log order by rowid"), {},
                                [&](const QVariantList& row) {
        const int minute = minuteOfTimeStamp(row.value(2).toString());
        if (minute < fromMinute || minute > toMinute)
            return;
        ++out.alerts;
        ++events[row.value(1).toString()];
        const QString latitude = row.value(3).toString();
        const QString longitude = row.value(4).toString();
        if (!hasLocation(latitude, longitude))
            unlocated.add(row.value(0).toString());
        else if (!out.points.append(text_rules::val(latitude), text_rules::val(longitude), rgb))
            ++out.leftOut;
    }, error);
    if (!ok)
        return false;
    out.unlocated = unlocated.count();
    for (auto& [event, count] : events)
        out.eventCounts.push_back({ count, event });
    *span = std::move(out);
    return true;
}
