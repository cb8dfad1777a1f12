#pragma once

// The report layer: runs the statistics reports and the event detail lists
// on the event store and hands back plain rows for a grid, a file or a tool.
//   ReportRows r; runReport(store, table, 4, &r, &error);   // (count, key, ...) largest first
//   std::vector<QStringList> d; runEventDetail(store, 3, "80", &d, &error);
// Keys and event texts reach the statements only as bound parameters. Runs
// on the thread that owns the store; failures come back as false with a text.

#include "view/report_table.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantList>

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class EventStore;

namespace report_query {

// Alerts per hour of the day, counted from stored time stamps.
struct HourCounts {
    std::array<qint64, 24> counts {};
    qint64 uncounted = 0; // time stamps whose hour part reads outside 0..23
};

// The hour of a stored time stamp: the two characters after its first "-"
// (the first two when there is none), read by the leading-number rule. So
// "12/05-14:23:45" and "14:59:01" both give 14; a hour part that is no number
// gives 0. The result may lie outside 0..23 for a malformed stamp.
int hourOfTimeStamp(QStringView stamp);
void countHour(HourCounts& hours, QStringView stamp);

// The hour label of the hour report, "00" to "23".
QString hourLabel(int hour);

// The number of alerts in the event table, and the statement that counts them
// (the hour report runs it besides its own, for hourSampleNote).
QString countAlertsStatement();
bool countAlerts(EventStore& store, qint64* count, QString* error = nullptr);
// What the hour report says when the table holds more alerts than it counts:
// that the hours cover the first 1,000 stored of alertsInTable. Empty when
// they cover them all.
QString hourSampleNote(qint64 alertsInTable);

// One result row of a count report: its count, and every field of the row
// as the grid shows it (count first; NULL as empty).
struct ReportRow {
    qint64 count = 0;
    QStringList texts;
};

// The result rows of a count report, kept compactly: the counts in one array
// and every field's UTF-8 bytes in one buffer, so a report of 400,000 hosts
// holds a few bytes per field and no text object per cell. A row's texts are
// made when asked for (operator[], text). Every row has columns() fields: a
// row given with fewer is padded with empty texts, one with more is cut.
class ReportRowList {
public:
    ReportRowList() = default;
    ReportRowList(std::initializer_list<ReportRow> rows);

    size_t size() const { return m_counts.size(); }
    bool empty() const { return m_counts.empty(); }
    int columns() const { return m_columns; }
    qint64 count(size_t row) const { return m_counts[row]; }
    QString text(size_t row, int col) const;
    // Row row as a plain value (made on demand).
    ReportRow operator[](size_t row) const;

    void push_back(const ReportRow& row);
    // The fast way in: a row's count, then exactly columns() fields.
    void setColumns(int columns) { m_columns = columns; }
    void startRow(qint64 count);
    void appendField(std::string_view utf8);

    // Largest count first; equal counts keep their order.
    void sortLargestFirst();

private:
    std::string_view field(size_t row, int col) const;

    int m_columns = 0;
    std::vector<qint64> m_counts;
    std::string m_bytes;
    std::vector<size_t> m_ends; // end of each field in m_bytes, row by row
};

struct ReportRows {
    int number = 0;
    int columns = 0; // fields per row (reports 1 to 4)
    // Reports 1 to 4: the result rows sorted by count, largest first (rows of
    // equal count keep the order the query gave).
    ReportRowList rows;
    // Report 5: the hours of the time stamps it returned, and the alerts the
    // table holds (the hours cover only the first 1,000 of them).
    HourCounts hours;
    qint64 alertsInTable = 0;
};

// Runs report number (1 to 5) of table. Report 5 reads at most 1,000 time
// stamps, as its statement says.
bool runReport(EventStore& store, const ReportTable& table, int number, ReportRows* out, QString* error = nullptr);

// The event detail list of a report row, newest first and at most 1,000
// alerts: report 1 by event text, 2 by source address, 3 by destination port,
// 4 by country code, 5 by hour (stored stamps whose hour is the key, in either
// time form; unordered). An empty key of reports 1 to 4 is the row of alerts
// without that field (empty or NULL, both shown empty); an empty hour matches
// nothing. The statement and its parameters, for the benchmark and the tests;
// an empty sql means the key matches nothing.
struct DetailQuery {
    QString sql;
    QVariantList params;
};
DetailQuery detailQuery(int reportNumber, const QString& key);

// The columns of one detail row, in the order of the list's headers: sip, dip,
// sport, dport, event, wtime, service_name, protocol, country, city, latitude,
// longitude. NULL reads as empty.
constexpr int kDetailFields = 12;
bool runEventDetail(EventStore& store, int reportNumber, const QString& key, std::vector<QStringList>* rows,
                    QString* error = nullptr);

// Whether the country report shows a flag beside this code: not for an empty
// code, a single blank, "A2" (satellite provider) or "unknown".
bool showsFlag(const QString& code);
// The flag picture of a country code under folder: folder/images/flags/CODE.gif,
// matched whatever the letter case of the code; empty when there is none (or
// the code could name a file elsewhere).
QString flagPictureFile(const QString& folder, const QString& code);

// A stored value as the grid shows it (NULL as empty).
QString fieldText(const QVariant& value);

} // namespace report_query
