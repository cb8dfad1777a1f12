/*
 * Builds the view of table log that the window redraws after an import, and the one-line read
 * summary the operator sees. summariseEventTable reads the smallest and largest rowid and splits
 * that range in two. When the span exceeds 10000 and a second connection opens, scanRows handles
 * the halves at once on two threads; otherwise it makes one scan. merge then joins the Partials in
 * row order, so first appearances match a single scan. countRecord fills ReadCounts one record at
 * a time, and readSummaryText turns those counts into text, appending lineSkipsText and
 * perSensorText.
 */
#include "ingest/import_cycle_summary.h"

#include "ingest/alert_log_parser.h"
#include "store/event_store.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace {

// Appends one column to a key so that NULL, an empty text and texts that only
// differ in where one column ends stay apart: a tag, then the length, then
// the bytes.
void appendColumn(std::string& key, sqlite3_stmt* stmt, int column)
{
    // NULL adds only 'N'; a text adds 'T', its byte count as raw int bytes, then the bytes. So
    // ("ab","c") and ("a","bc") give different keys, and NULL ("N") differs from an empty text
    // ('T' plus a zero length).
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) {
        key.push_back('N');
        return;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    key.push_back('T');
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key.append(bytes ? bytes : "", size_t(size));
}

// A coordinate that places nothing: NULL, or a text of blanks only.
bool isBlank(sqlite3_stmt* stmt, int column)
{
    // Only spaces and tabs count as blanks; an empty text is blank because the loop never runs.
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return true;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    for (int i = 0; i < size; ++i)
        if (bytes[i] != ' ' && bytes[i] != '\t')
            return false;
    return true;
}

// A NULL column gives a null QString, since sqlite3_column_text returns null for NULL.
QString columnText(sqlite3_stmt* stmt, int column)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(stmt, column)) : QString();
}

// What one scan over a range of rows found, in row order.
struct Partial {
    struct Seen {
        std::string key;
        EventTableSummary::Location location;
    };
    // Each entry keeps its key so merge can drop locations that both halves saw.
    std::vector<Seen> locations; // distinct, first appearance first
    std::unordered_map<std::string, qint64> textEvents;
    qint64 nullEvents = 0;
    qint64 unlocatedAlerts = 0;
    std::unordered_set<std::string> unlocatedSources;
    bool ok = false;
    QString error;
};

// Columns 0-2 (city, latitude, longitude) form the location key and column 3 is the event. out->ok
// is set only when stepping ends with SQLITE_DONE; any other code takes the store's last error.
void scanRows(EventStore& store, qint64 firstRow, qint64 lastRow, Partial* out)
{
    sqlite3_stmt* stmt = store.prepared(
        QStringLiteral("select city,latitude,longitude,event,sip from log where rowid between ? and ?"), &out->error);
    if (!stmt)
        return;
    sqlite3_bind_int64(stmt, 1, firstRow);
    sqlite3_bind_int64(stmt, 2, lastRow);

    // seen is local to this scan, so a triple present in both halves appears in both Partials
    // until merge removes the second.
    std::unordered_set<std::string> seen;
    std::string key; // reused: a row that adds nothing new allocates nothing
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        key.clear();
        for (int column = 0; column < 3; ++column)
            appendColumn(key, stmt, column);
        if (seen.find(key) == seen.end()) {
            seen.insert(key);
            out->locations.push_back({key, {columnText(stmt, 1), columnText(stmt, 2)}});
        }
        // A blank location is still recorded as a distinct location above; unlocatedAlerts counts
        // every such row, not distinct ones.
        if (isBlank(stmt, 1) || isBlank(stmt, 2)) {
            ++out->unlocatedAlerts;
            const auto* sip = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 4));
            // A NULL source becomes the empty string, so every NULL sip counts as one address.
            out->unlocatedSources.emplace(sip ? sip : "", size_t(sqlite3_column_bytes(stmt, 4)));
        }

        if (sqlite3_column_type(stmt, 3) == SQLITE_NULL) {
            ++out->nullEvents;
            continue;
        }
        // The key buffer is reused for the event text once the location checks no longer need it.
        key.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)), size_t(sqlite3_column_bytes(stmt, 3)));
        auto it = out->textEvents.find(key);
        if (it == out->textEvents.end())
            out->textEvents.emplace(key, 1);
        else
            ++it->second;
    }
    out->ok = rc == SQLITE_DONE;
    if (!out->ok)
        out->error = store.lastError();
    // The reset leaves the prepared statement ready to be bound again on a later call.
    sqlite3_reset(stmt);
}

// On an empty table both aggregates are NULL, which toLongLong reads as 0. first and last are then
// both 0, and the scan of rowid 0..0 finds no rows.
bool rowidBound(EventStore& store, const char* aggregate, qint64* value, QString* error)
{
    *value = 0;
    return store.query(QStringLiteral("select %1(rowid) from log").arg(QLatin1String(aggregate)), {},
                       [&](const QVariantList& row) { *value = row.value(0).toLongLong(); }, error);
}

struct EventGroup {
    bool isNull;
    std::string text;
    qint64 count;
};

// Joins the partial scans, given in row order, into the summary.
EventTableSummary merge(std::vector<Partial>& parts, qsizetype maxLocations)
{
    EventTableSummary result;
    std::unordered_set<std::string> seen;
    std::unordered_map<std::string, qint64> textEvents;
    qint64 nullEvents = 0;
    std::unordered_set<std::string> unlocatedSources;
    for (Partial& part : parts) {
        result.unlocatedAlerts += part.unlocatedAlerts;
        // merge moves the nodes out of the part; keys already in the union stay behind in the
        // part.
        unlocatedSources.merge(part.unlocatedSources);
        for (Partial::Seen& s : part.locations) {
            // Parts come in rowid order, so a location's first appearance in the lower half beats
            // its appearance in the upper half.
            if (!seen.insert(std::move(s.key)).second)
                continue;
            ++result.distinctLocations;
            // distinctLocations counts every distinct triple, but only the first maxLocations are
            // kept in the list.
            if (qsizetype(result.locations.size()) < maxLocations)
                result.locations.push_back(std::move(s.location));
        }
        for (auto& [text, count] : part.textEvents)
            textEvents[text] += count;
        nullEvents += part.nullEvents;
    }

    result.unlocatedAddresses = qint64(unlocatedSources.size());

    // The order a grouping query gives: NULL first, then bytewise (std::string
    // compares as unsigned bytes, as SQLite's BINARY collation does).
    std::vector<EventGroup> groups;
    groups.reserve(textEvents.size() + 1);
    // All NULL events form one group, which the sort puts first.
    if (nullEvents > 0)
        groups.push_back({true, {}, nullEvents});
    for (auto& [text, count] : textEvents)
        groups.push_back({false, text, count});
    std::sort(groups.begin(), groups.end(), [](const EventGroup& a, const EventGroup& b) {
        if (a.isNull != b.isNull)
            return a.isNull;
        return a.text < b.text;
    });
    result.eventCounts.reserve(groups.size());
    for (const EventGroup& g : groups)
        result.eventCounts.emplace_back(g.count, QString::fromUtf8(g.text.data(), qsizetype(g.text.size())));
    return result;
}

} // namespace

bool summariseEventTable(EventStore& store, qsizetype maxLocations, EventTableSummary* summary, QString* error)
{
    qint64 first = 0, last = 0;
    if (!rowidBound(store, "min", &first, error) || !rowidBound(store, "max", &last, error))
        return false;

    // Two halves of the table, scanned at once on two connections when a
    // second one opens (the scan is what a big table costs); the halves are
    // joined in row order, so the result is that of one scan.
    std::vector<Partial> parts(2);
    // Example: first 1, last 20001 gives middle 10001, so the halves are 1..10001 and
    // 10002..20001.
    const qint64 middle = first + (last - first) / 2;
    EventStore second;
    // When the second connection does not open, the whole range is scanned on this one. parts[1]
    // stays empty, and it is marked ok so the check below passes.
    if (last - first > 10000 && second.open(store.path())) {
        // The lambda captures by reference; join must come before parts is read.
        std::thread other([&] { scanRows(second, middle + 1, last, &parts[1]); });
        scanRows(store, first, middle, &parts[0]);
        other.join();
    } else {
        scanRows(store, first, last, &parts[0]);
        parts[1].ok = true;
    }
    // The first failing part's error is reported, and *summary is left unchanged.
    for (const Partial& part : parts) {
        if (!part.ok) {
            if (error)
                *error = part.error;
            return false;
        }
    }
    *summary = merge(parts, maxLocations);
    return true;
}

// found counts every record passed in. A stored record also adds to the ipv6 and notInChart
// counts. An unstored record adds to a skip count only for the two named reasons; any other skip
// value adds to found alone.
void countRecord(ReadCounts& counts, const AlertRecord& record, bool stored)
{
    ++counts.found;
    if (stored) {
        ++counts.stored;
        counts.ipv6 += record.ipv6 ? 1 : 0;
        counts.notInChart += record.inChart ? 0 : 1;
        return;
    }
    if (record.skip == AlertRecord::Skip::NoTimeStamp)
        ++counts.skippedNoTimeStamp;
    else if (record.skip == AlertRecord::Skip::NotAnAddress)
        ++counts.skippedNotAddress;
}

namespace {

// The lines a reader passed over and the other EVE records, as the summary's
// closing parts ("" when there are none).
QString lineSkipsText(const LineSkips& skips)
{
    // Each part begins with "／" so the result appends straight onto the summary line, and the
    // result stays empty when nothing was skipped.
    const auto tr = [](const char* text) { return QCoreApplication::translate("ReadSummary", text); };
    QString text;
    if (skips.skippedLines() > 0) {
        QStringList why;
        if (skips.notAnAlert > 0)
            why << tr("警告でない行 %L1 行").arg(skips.notAnAlert);
        if (skips.brokenJson > 0)
            why << tr("JSON として読めない行 %L1 行（壊れた行、途中で切れた行）").arg(skips.brokenJson);
        if (skips.overlong > 0)
            why << tr("64 KiB を超える JSON 行 %L1 行").arg(skips.overlong);
        text += tr("／読まなかった行 %L1 行（%2）").arg(skips.skippedLines()).arg(why.join(QStringLiteral("、")));
    }
    if (skips.otherEventTotal() > 0) {
        QStringList types;
        for (const auto& [type, count] : skips.otherEvents)
            types << QStringLiteral("%1 %L2").arg(type.empty() ? tr("その他") : QString::fromStdString(type)).arg(count);
        text += tr("／警告以外の EVE レコード %L1 件（%2）").arg(skips.otherEventTotal()).arg(types.join(QStringLiteral("、")));
    }
    if (skips.notUtf8 > 0)
        text += tr("／UTF-8 でないバイトを置き換えて読んだ JSON 行 %L1 行").arg(skips.notUtf8);
    return text;
}

} // namespace

QString readSummaryText(const ReadCounts& counts)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("ReadSummary", text); };
    QString text = tr("アドレス行 %L1 件を検出、%L2 件を保存（うち IPv6 %L3 件）／位置不明 %L4 件（%L5 アドレス、地図に線なし）"
                      "／保存したがグラフ外 %L6 件（時刻を読めない行）／読み飛ばし %L7 件")
                       .arg(counts.found)
                       .arg(counts.stored)
                       .arg(counts.ipv6)
                       .arg(counts.unlocatedAlerts)
                       .arg(counts.unlocatedAddresses)
                       .arg(counts.notInChart)
                       .arg(counts.skipped());
    // The prefix goes on after formatting, so it stands before the whole line.
    if (counts.appendedOnly)
        text.prepend(tr("ログの追記分: "));
    QStringList reasons;
    if (counts.skippedNoTimeStamp > 0)
        reasons << tr("時刻で始まらないアドレス行 %L1 件").arg(counts.skippedNoTimeStamp);
    if (counts.skippedNotAddress > 0)
        reasons << tr("送信元がアドレスでない行 %L1 件").arg(counts.skippedNotAddress);
    if (!reasons.isEmpty())
        text += QStringLiteral("（%1）").arg(reasons.join(QStringLiteral("、")));
    text += lineSkipsText(counts.lineSkips);
    if (counts.linesCut > 0)
        text += tr("／64 KiB で切った長い行 %L1 行").arg(counts.linesCut);
    if (counts.portsOutOfRange > 0)
        text += tr("／ポート番号が 0～65535 の整数でない行 %L1 件（ポート 0 で保存）")
                    .arg(counts.portsOutOfRange);
    if (counts.historyOn)
        text += tr("／履歴に新規 %L1 件（保存済み %L2 件）").arg(counts.historyAdded).arg(counts.historyAlreadyKept);
    // An empty map means a read of one sensor, and no sensor is named.
    if (!counts.perSensor.isEmpty())
        text += QStringLiteral("／") + perSensorText(counts.perSensor);
    return text;
}

// QMap iterates in key order, so sensors appear sorted by name.
QString perSensorText(const QMap<QString, qint64>& counts)
{
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << QCoreApplication::translate("ReadSummary", "%1 %L2 件").arg(it.key()).arg(it.value());
    return QCoreApplication::translate("ReadSummary", "センサー別: %1").arg(parts.join(QStringLiteral("、")));
}
