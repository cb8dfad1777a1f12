#include "view/ui/report_grid.h"

#include "view/colour_value.h"
#include "view/ui/grid_surface.h"

#include <QHash>
#include <QTableWidget>

#include <algorithm>

namespace {

constexpr int kDesignRows = 2000;
constexpr int kReportShadedColumns = 5;

QColor colour(int r, int g, int b) { return colour_value::toColor(colour_value::rgb(r, g, b)); }

// Many rows are written at once: the table repaints once at the end.
class UpdatesPaused {
public:
    explicit UpdatesPaused(GridSurface& grid)
        : m_table(grid.table())
        , m_was(m_table->updatesEnabled())
    {
        m_table->setUpdatesEnabled(false);
    }
    ~UpdatesPaused() { m_table->setUpdatesEnabled(m_was); }

private:
    QTableWidget* m_table;
    bool m_was;
};

void resetGrid(GridSurface& grid, int dataRows)
{
    grid.clear();
    grid.setColCount(ReportTable::kGridWidth);
    grid.setRowCount(std::max(kDesignRows, dataRows + 1));
}

void writeLeftTop(GridSurface& grid, int row, int col, const QString& text)
{
    grid.setCurrentCell(row, col);
    grid.setText(text);
    grid.setCellAlignmentLeftTop();
}

void shadeEvenRows(GridSurface& grid, int columns)
{
    const QColor shade = colour(200, 200, 200);
    for (int i = 2; i < grid.rowCount(); i += 2) {
        for (int c = 0; c < columns; ++c) {
            grid.setCurrentCell(i, c);
            grid.setCellBackColor(shade);
        }
    }
}

} // namespace

void fillReportGrid(GridSurface& grid, const ReportDefinition& report, const report_query::ReportRows& rows,
                    const QString& flagFolder)
{
    UpdatesPaused paused(grid);
    const bool hours = rows.number == ReportTable::kLastReport;
    resetGrid(grid, int(rows.rows.size()));
    grid.setBackColor(colour(230, 230, 230));
    const int widths[] = { 1, 700, 5000, 1000 };
    for (int c = 0; c < 4; ++c)
        grid.setColWidth(c, widths[c]);
    grid.setTextAt(0, 2, report.title);

    int r = 0;
    if (hours) {
        for (r = 1; r <= 24; ++r) {
            grid.setTextAt(r, 2, report_query::hourLabel(r - 1));
            writeLeftTop(grid, r, 1, QString::number(rows.hours.counts[size_t(r - 1)]));
        }
    } else {
        QHash<QString, QString> flagFiles; // code -> picture file ("" when none)
        for (const QVariantList& row : rows.rows) {
            ++r;
            for (int j = 1; j <= rows.columns; ++j)
                writeLeftTop(grid, r, j, report_query::fieldText(row.value(j - 1)));
            if (rows.number != 4)
                continue;
            const QString code = grid.textAt(r, 2);
            if (!report_query::showsFlag(code))
                continue;
            auto it = flagFiles.find(code);
            if (it == flagFiles.end())
                it = flagFiles.insert(code, report_query::flagPictureFile(flagFolder, code));
            grid.setCurrentCell(r, 3);
            // A picture that will not load leaves the cell empty, like a missing one.
            if (!it->isEmpty() && !grid.loadCellPicture(*it))
                *it = QString();
        }
    }
    grid.setRowCount(r + 1);
    shadeEvenRows(grid, kReportShadedColumns);
}

void fillDetailGrid(GridSurface& grid, const std::vector<QStringList>& rows)
{
    UpdatesPaused paused(grid);
    resetGrid(grid, int(rows.size()));
    const int widths[] = { 1, 1300, 1300, 500, 600, 4000, 2000, 1, 1, 400, 1000 };
    for (int c = 0; c < 11; ++c)
        grid.setColWidth(c, widths[c]);
    const char* const headers[] = { "sip", "dip", "spodt", "dport", "イベント", "日時", "", "", "国", "市", "緯度", "経度" };
    for (int c = 1; c <= report_query::kDetailFields; ++c)
        grid.setTextAt(0, c, QString::fromUtf8(headers[c - 1]));

    int r = 0;
    for (const QStringList& fields : rows) {
        ++r;
        for (int k = 1; k <= report_query::kDetailFields; ++k)
            writeLeftTop(grid, r, k, fields.value(k - 1));
    }
    grid.setRowCount(r + 1);
    shadeEvenRows(grid, ReportTable::kGridWidth);
}
