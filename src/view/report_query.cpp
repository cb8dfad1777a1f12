#include "view/report_query.h"

#include "base/text_rules.h"
#include "store/event_store.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace report_query {

namespace {

// A column as text: NULL as empty, numbers in their decimal form.
QString columnText(sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return QString::number(sqlite3_column_double(stmt, column), 'g', 15);
    default: {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(stmt, column));
    }
    }
}

// The texts of one report column, one QString per distinct value. A report
// of tens of thousands of rows repeats the same few counts, cities and
// countries over and over; sharing their texts spares an allocation per cell
// here, in the grid that shows them and when both let go. A column of mostly
// distinct values (the source addresses) is noticed once the pool is full
// with few values met twice; from then on its texts are made without a
// lookup.
class ColumnTexts {
public:
    QString text(sqlite3_stmt* stmt, int column)
    {
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER: {
            const qint64 value = sqlite3_column_int64(stmt, column);
            if (value < 0 || value >= kSmallNumbers)
                return QString::number(value);
            if (m_numbers.empty())
                m_numbers.resize(size_t(kSmallNumbers));
            QString& known = m_numbers[size_t(value)];
            if (known.isNull())
                known = QString::number(value);
            return known;
        }
        case SQLITE_TEXT: {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            const int size = sqlite3_column_bytes(stmt, column);
            if (m_distinct)
                return QString::fromUtf8(bytes, size);
            const std::string_view key(bytes, size_t(size));
            const auto known = m_texts.find(key);
            if (known != m_texts.end()) {
                ++m_repeats;
                return known->second;
            }
            QString made = QString::fromUtf8(bytes, size);
            if (m_texts.size() < kMaxTexts)
                m_texts.emplace(key, made);
            else if (m_repeats < kMaxTexts)
                m_distinct = true;
            return made;
        }
        default:
            return columnText(stmt, column);
        }
    }

private:
    // Looked up by the bytes SQLite hands out, without copying them first.
    struct BytesHash {
        using is_transparent = void;
        size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>()(bytes); }
    };

    static constexpr qint64 kSmallNumbers = 4096;
    static constexpr size_t kMaxTexts = 4096;
    std::vector<QString> m_numbers; // index: the number
    std::unordered_map<std::string, QString, BytesHash, std::equal_to<>> m_texts; // UTF-8 bytes -> text
    size_t m_repeats = 0; // lookups that found their text
    bool m_distinct = false;
};

// A report reads a whole index of the table: with the file mapped into
// memory SQLite reads its pages in place instead of copying each one out of
// the system's cache. Per connection, and it changes nothing for writers; a
// connection that cannot map reads as before.
void mapStoreFile(EventStore& store)
{
    if (sqlite3* db = store.handle())
        sqlite3_exec(db, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
}

// A column's text as UTF-8, the way columnText reads it, appended to the
// row list without a text object in between.
void appendColumn(ReportRowList& rows, sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        rows.appendField({});
        return;
    case SQLITE_INTEGER: {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(stmt, column)).ptr;
        rows.appendField(std::string_view(digits, size_t(end - digits)));
        return;
    }
    case SQLITE_FLOAT:
        rows.appendField(columnText(stmt, column).toStdString());
        return;
    default: {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        rows.appendField(std::string_view(bytes, size_t(sqlite3_column_bytes(stmt, column))));
        return;
    }
    }
}

} // namespace

ReportRowList::ReportRowList(std::initializer_list<ReportRow> rows)
{
    for (const ReportRow& row : rows)
        push_back(row);
}

std::string_view ReportRowList::field(size_t row, int col) const
{
    const size_t k = row * size_t(m_columns) + size_t(col);
    const size_t begin = k == 0 ? 0 : m_ends[k - 1];
    return std::string_view(m_bytes).substr(begin, m_ends[k] - begin);
}

QString ReportRowList::text(size_t row, int col) const
{
    if (row >= size() || col < 0 || col >= m_columns)
        return {};
    const std::string_view bytes = field(row, col);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

ReportRow ReportRowList::operator[](size_t row) const
{
    ReportRow made { count(row), {} };
    made.texts.reserve(m_columns);
    for (int c = 0; c < m_columns; ++c)
        made.texts << text(row, c);
    return made;
}

void ReportRowList::push_back(const ReportRow& row)
{
    if (empty() && m_columns == 0)
        m_columns = int(row.texts.size());
    startRow(row.count);
    for (int c = 0; c < m_columns; ++c)
        appendField(c < row.texts.size() ? row.texts[c].toStdString() : std::string());
}

void ReportRowList::startRow(qint64 count) { m_counts.push_back(count); }

void ReportRowList::appendField(std::string_view utf8)
{
    m_bytes.append(utf8);
    m_ends.push_back(m_bytes.size());
}

void ReportRowList::sortLargestFirst()
{
    // Sorts (count, position) pairs, then copies each row's bytes once.
    std::vector<std::pair<qint64, size_t>> order;
    order.reserve(size());
    for (size_t i = 0; i < size(); ++i)
        order.emplace_back(m_counts[i], i);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    ReportRowList sorted;
    sorted.m_columns = m_columns;
    sorted.m_counts.reserve(size());
    sorted.m_bytes.reserve(m_bytes.size());
    sorted.m_ends.reserve(m_ends.size());
    for (const auto& entry : order) {
        sorted.startRow(entry.first);
        for (int c = 0; c < m_columns; ++c)
            sorted.appendField(field(entry.second, c));
    }
    *this = std::move(sorted);
}

int hourOfTimeStamp(QStringView stamp)
{
    const qsizetype p = text_rules::find(stamp, u"-");
    const double hour = text_rules::val(text_rules::mid(stamp, p + 1, 2));
    // Two characters read at most "99" or "-9"; anything odd lands outside 0..23.
    return (hour >= -99 && hour <= 99) ? int(hour) : -1;
}

void countHour(HourCounts& hours, QStringView stamp)
{
    const int hour = hourOfTimeStamp(stamp);
    if (hour >= 0 && hour < 24)
        ++hours.counts[size_t(hour)];
    else
        ++hours.uncounted;
}

QString hourLabel(int hour) { return QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')); }

QString countAlertsStatement() { return QStringLiteral("select count(*) from log"); }

bool countAlerts(EventStore& store, qint64* count, QString* error)
{
    return store.query(countAlertsStatement(), {},
                       [&](const QVariantList& row) { *count = row.value(0).toLongLong(); }, error);
}

QString hourSampleNote(qint64 alertsInTable)
{
    if (alertsInTable <= ReportTable::kHourSample)
        return {};
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    return QStringLiteral("時間別は記録順で先頭の %1 件だけを数えています（全 %2 件）。")
        .arg(japanese.toString(ReportTable::kHourSample), japanese.toString(alertsInTable));
}

bool showsFlag(const QString& code)
{
    return !code.isEmpty() && code != QLatin1String(" ") && code != QLatin1String("A2")
        && code != QLatin1String("unknown");
}

QString flagPictureFile(const QString& folder, const QString& code)
{
    for (const QChar c : code) {
        if (!c.isLetterOrNumber())
            return {};
    }
    if (code.isEmpty())
        return {};
    const QDir flags(QDir(folder).filePath(QStringLiteral("images/flags")));
    for (const QString& name : { code, code.toUpper(), code.toLower() }) {
        const QString path = flags.filePath(name + QStringLiteral(".gif"));
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

QString fieldText(const QVariant& value) { return value.isValid() ? value.toString() : QString(); }

bool runReport(EventStore& store, const ReportTable& table, int number, ReportRows* out, QString* error)
{
    const ReportDefinition& report = table.report(number);
    if (number < ReportTable::kFirstReport || number > ReportTable::kLastReport || report.statement.isEmpty()) {
        if (error)
            *error = QStringLiteral("レポート %1 はありません").arg(number);
        return false;
    }
    ReportRows result;
    result.number = number;
    result.columns = report.columns;
    const bool hours = number == ReportTable::kLastReport;
    // Stepped by hand: a big report (one row per attacking host) is read
    // straight into the texts the grid shows.
    mapStoreFile(store);
    sqlite3_stmt* stmt = store.prepared(report.statement, error);
    if (!stmt)
        return false;
    const int columns = std::max(0, std::min(report.columns, sqlite3_column_count(stmt)));
    result.rows.setColumns(columns);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (hours) {
            countHour(result.hours, columnText(stmt, 0));
            continue;
        }
        result.rows.startRow(sqlite3_column_int64(stmt, 0));
        for (int j = 0; j < columns; ++j)
            appendColumn(result.rows, stmt, j);
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) {
        if (error)
            *error = store.lastError();
        return false;
    }
    if (hours && !countAlerts(store, &result.alertsInTable, error))
        return false;
    result.rows.sortLargestFirst();
    *out = std::move(result);
    return true;
}

DetailQuery detailQuery(int reportNumber, const QString& key)
{
    // The columns by name, so each stands under its own header whatever the
    // table's physical order.
    static const QString head = QStringLiteral(
        "select sip,dip,sport,dport,event,wtime,service_name,protocol,country,city,latitude,longitude from log ");
    static const QString newestFirst = QStringLiteral(" order by wtime DESC limit 1000");
    static const char* const columns[] = { "event", "sip", "dport", "country" };
    if (reportNumber >= 1 && reportNumber <= 4) {
        const QLatin1String column(columns[reportNumber - 1]);
        // A row without the field: the grid shows NULL and empty alike.
        if (key.isEmpty())
            return { head + QStringLiteral("where (%1='' or %1 is null)").arg(column) + newestFirst, {} };
        // The port as the number it is stored as; a key that is no whole
        // number matches no stored port.
        bool isNumber = false;
        const qlonglong port = reportNumber == 3 ? key.trimmed().toLongLong(&isNumber) : 0;
        return { head + QStringLiteral("where %1=?").arg(column) + newestFirst,
                 { isNumber ? QVariant(port) : QVariant(key) } };
    }
    // An empty hour would match every stamp.
    if (reportNumber != 5 || key.isEmpty())
        return {};
    // The hour after the first "-" (month/day-hh:mm:ss), or at the start of a
    // stamp without one (hh:mm:ss from the SQL source): the same stamps the
    // hour report counted under this hour.
    return { head + QStringLiteral("where wtime like ? or (instr(wtime,'-')=0 and wtime like ?) limit 1000"),
             { QStringLiteral("%-") + key + QStringLiteral("%"), key + QStringLiteral("%") } };
}

bool runEventDetail(EventStore& store, int reportNumber, const QString& key, std::vector<QStringList>* rows,
                    QString* error)
{
    const DetailQuery query = detailQuery(reportNumber, key);
    std::vector<QStringList> result;
    if (!query.sql.isEmpty()) {
        // The alerts of one row share most of their fields (the event, the
        // target, often the country): read straight into shared texts.
        std::vector<ColumnTexts> texts(static_cast<size_t>(kDetailFields));
        const bool ok = store.queryRows(query.sql, query.params, [&](sqlite3_stmt* stmt) {
            QStringList fields;
            fields.reserve(kDetailFields);
            for (int k = 0; k < kDetailFields; ++k) {
                if (sqlite3_column_type(stmt, k) == SQLITE_FLOAT)
                    fields << fieldText(sqlite3_column_double(stmt, k));
                else
                    fields << texts[size_t(k)].text(stmt, k);
            }
            result.push_back(std::move(fields));
        }, error);
        if (!ok)
            return false;
    }
    *rows = std::move(result);
    return true;
}

} // namespace report_query
