#pragma once

// The report CSV file: the four count reports and the hour-of-day counts,
// section after section, as the console's export and the orvanta-report tool
// write it.
//   write_report_csv(store, table, "/home/op/20040512.csv", &error);
//
// Layout: each section opens with its export caption on a line of its own;
// then one line per result row (in the order the query gives), every value
// followed by ","; the hour section has 24 lines "count,hour", and when the
// table holds more alerts than the hours count, a last line says so. Values
// are written the way a formatted print writes them: a text unchanged, a
// number with a leading blank (or its minus sign) and a trailing blank, an
// empty value as nothing, a NULL as the word Null. A stored text is kept from
// breaking the file or becoming a formula (see csvField). Text is CP932 (a
// character without a CP932 form becomes its closest letters, or "?"), lines
// end in CR LF.

#include "view/report_table.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

class EventStore;

namespace report_csv {

// One value by the formatted-print rule above.
QString printValue(const QVariant& value);

// One value as the CSV writes it: printValue, and for a text: NULs dropped; a
// leading "=", "+", "-" or "@" (which a spreadsheet reads as a formula)
// guarded by a "'"; a text holding a comma or a line break, or opening with a
// double quote, enclosed in double quotes with its inner ones doubled.
QString csvField(const QVariant& value);

// The whole file's bytes; nothing (and *error set) when a report query fails.
// hourNote, when given, gets the line that says the hours cover only the
// first alerts (empty when they cover them all).
std::optional<QByteArray> reportCsvBytes(
    EventStore& store, const ReportTable& table, QString* error = nullptr, QString* hourNote = nullptr);

} // namespace report_csv

// Writes the report CSV to fileName, replacing an existing file as
// export_files::replaceFileWith does (whole or not at all, in place where no
// temporary file can be made, never over a FIFO, device or folder); a failing
// report query leaves the file as it was. Fails with *error in Japanese, the
// system's reason in brackets. hourNote: as for reportCsvBytes.
bool write_report_csv(EventStore& store, const ReportTable& table, const QString& fileName,
                      QString* error = nullptr, QString* hourNote = nullptr);
