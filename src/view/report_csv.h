#pragma once

// The report CSV file: the four count reports and the hour-of-day counts,
// section after section, as the console's export and the orvanta-report tool
// write it.
//   write_report_csv(store, table, "/home/op/20040512.csv", &error);
//
// Layout: each section opens with its export caption on a line of its own;
// then one line per result row (in the order the query gives), every value
// followed by ","; the hour section has 24 lines "count,hour". Values are
// written the way a formatted print writes them: a text unchanged, a number
// with a leading blank (or its minus sign) and a trailing blank, an empty
// value as nothing, a NULL as the word Null. Text is CP932 (a character
// without a CP932 form becomes "?"), lines end in CR LF.

#include "view/report_table.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

class EventStore;

namespace report_csv {

// One value by the formatted-print rule above.
QString printValue(const QVariant& value);

// The whole file's bytes; nothing (and *error set) when a report query fails.
std::optional<QByteArray> reportCsvBytes(EventStore& store, const ReportTable& table, QString* error = nullptr);

} // namespace report_csv

// Writes the report CSV to fileName, replacing an existing file. The bytes go
// to a temporary file beside it that is renamed over fileName only when
// complete, so a failure (query, disk full, no right to write) leaves no
// partial file under that name. Fails with *error in Japanese, the system's
// reason in brackets.
bool write_report_csv(EventStore& store, const ReportTable& table, const QString& fileName,
                      QString* error = nullptr);
