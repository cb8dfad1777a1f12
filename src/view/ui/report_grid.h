#pragma once

// The report window's grid: one statistics report with country flags, or the
// event detail list behind one report row. The grid shows what the report
// layer (view/report_query) returns; it runs no query itself.

#include "view/report_query.h"

#include <QString>
#include <QStringList>

#include <vector>

class GridSurface;

// Column widths start at their design widths in twips, widened where the
// grid's font needs more for a count of seven digits, an IPv4 address or a
// port, so none of these is cut.
//
// Fill the report grid: 13 columns, background RGB(230, 230, 230), widths
// 1/700/5,000/1,000 twips for columns 0 to 3, the title over the key column.
// Reports 1 to 4: one row per result row (count, key, ...), largest count
// first; the country report puts the flag of each code (from
// flagFolder/images/flags) beside it, and a code without a picture leaves the
// cell empty. Report 5: 24 hour rows "00" to "23" with their counts and one
// row under them, empty or saying that the hours cover only the first 1,000
// alerts stored. Every second data row (2, 4, ...) is shaded RGB(200, 200, 200)
// in columns 0 to 4. The grid has one row per report row, however many.
// The rows are taken by value (pass them with std::move) and stay with the
// grid, which makes a cell's text only while its row is on screen: filling
// costs the same for 40 or 400,000 rows.
void fillReportGrid(GridSurface& grid, const ReportDefinition& report, report_query::ReportRows rows,
                    const QString& flagFolder);

// The event detail list: 13 columns with the headers sip, dip, spodt, dport,
// イベント, 日時, (two hidden), 国, 市, 緯度, 経度 over columns 1 to 12, widths
// 1/1,300/1,300/500/600/4,000/2,000/1/1/400/1,000 twips for columns 0 to 10,
// one row per alert, every second row shaded across all 13 columns. The rows
// stay with the grid, as for fillReportGrid.
void fillDetailGrid(GridSurface& grid, std::vector<QStringList> rows);
