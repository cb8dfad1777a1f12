#include "view/ui/report_grid.h"

#include "view/colour_value.h"
#include "view/ui/grid_surface.h"

#include <QHash>

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

namespace {

constexpr int kReportShadedColumns = 5;

QColor colour(int r, int g, int b) { return colour_value::toColor(colour_value::rgb(r, g, b)); }

// Column widths: the design width in twips, widened to what a sample of the
// widest usual text needs in the grid's font (an empty sample: the design
// width alone).
struct ColumnWidth {
    int twips;
    const char* sample;
};

void setColumnWidths(GridSurface& grid, std::span<const ColumnWidth> widths)
{
    for (int c = 0; c < int(widths.size()); ++c) {
        const QString sample = QString::fromLatin1(widths[size_t(c)].sample);
        const int needed = sample.isEmpty() ? 0 : grid.twipsForText(sample);
        grid.setColWidth(c, std::max(widths[size_t(c)].twips, needed));
    }
}

constexpr char kAddress[] = "255.255.255.255";
constexpr char kPort[] = "65535";
constexpr char kCount[] = "0000000";

// The rows of a count report: count and key columns from column 1 on.
class ReportRowsSource final : public GridRowSource {
public:
    explicit ReportRowsSource(report_query::ReportRowList rows)
        : m_rows(std::move(rows))
    {
    }
    int rowCount() const override { return int(m_rows.size()); }
    bool covers(int col) const override { return col >= 1 && col <= m_rows.columns(); }
    QString text(int row, int col) const override { return m_rows.text(size_t(row), col - 1); }

private:
    report_query::ReportRowList m_rows;
};

// Rows of texts from column 1 on: the hour report, the event detail list.
class TextRowsSource final : public GridRowSource {
public:
    TextRowsSource(std::vector<QStringList> rows, int columns)
        : m_rows(std::move(rows))
        , m_columns(columns)
    {
    }
    int rowCount() const override { return int(m_rows.size()); }
    bool covers(int col) const override { return col >= 1 && col <= m_columns; }
    QString text(int row, int col) const override { return m_rows[size_t(row)].value(col - 1); }

private:
    std::vector<QStringList> m_rows;
    int m_columns;
};

const QColor& shade()
{
    static const QColor grey = colour(200, 200, 200);
    return grey;
}

// The grid laid out for a new view: the header row empty, the columns' widths
// as given; the rows come from source.
void resetGrid(GridSurface& grid, std::shared_ptr<const GridRowSource> source, int shadedColumns,
               std::span<const ColumnWidth> widths)
{
    grid.clear();
    grid.setColCount(ReportTable::kGridWidth);
    grid.setRowSource(std::move(source), shade(), shadedColumns);
    setColumnWidths(grid, widths);
}

// Flags beside the country codes in column 2 of rows 1 to rows.
void showFlags(GridSurface& grid, int rows, const QString& flagFolder)
{
    QHash<QString, QString> flagFiles; // code -> picture file ("" when none)
    for (int r = 1; r <= rows; ++r) {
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

// The hour report's rows: 24 hours and the row under them, empty or saying
// that the hours cover only the first alerts stored.
std::vector<QStringList> hourRows(const report_query::ReportRows& rows)
{
    std::vector<QStringList> texts;
    for (int hour = 0; hour < 24; ++hour)
        texts.push_back({ QString::number(rows.hours.counts[size_t(hour)]), report_query::hourLabel(hour) });
    texts.push_back({ QString(), report_query::hourSampleNote(rows.alertsInTable) });
    return texts;
}

} // namespace

void fillReportGrid(GridSurface& grid, const ReportDefinition& report, report_query::ReportRows rows,
                    const QString& flagFolder)
{
    const ColumnWidth widths[] = { { 1, "" }, { 700, kCount }, { 5000, kAddress }, { 1000, "" } };
    std::shared_ptr<const GridRowSource> source;
    if (rows.number == ReportTable::kLastReport)
        source = std::make_shared<TextRowsSource>(hourRows(rows), 2);
    else
        source = std::make_shared<ReportRowsSource>(std::move(rows.rows));
    const int dataRows = source->rowCount();
    resetGrid(grid, std::move(source), kReportShadedColumns, widths);
    grid.setBackColor(colour(230, 230, 230));
    grid.setTextAt(0, 2, report.title);
    if (rows.number == 4)
        showFlags(grid, dataRows, flagFolder);
}

void fillDetailGrid(GridSurface& grid, std::vector<QStringList> rows)
{
    const ColumnWidth widths[] = { { 1, "" },    { 1300, kAddress }, { 1300, kAddress }, { 500, kPort },
                                   { 600, kPort }, { 4000, "" },       { 2000, "" },       { 1, "" },
                                   { 1, "" },     { 400, "" },        { 1000, "" } };
    resetGrid(grid, std::make_shared<TextRowsSource>(std::move(rows), report_query::kDetailFields),
              ReportTable::kGridWidth, widths);
    const char* const headers[] = { "sip", "dip", "spodt", "dport", "イベント", "日時", "", "", "国", "市", "緯度", "経度" };
    for (int c = 1; c <= report_query::kDetailFields; ++c)
        grid.setTextAt(0, c, QString::fromUtf8(headers[c - 1]));
}
