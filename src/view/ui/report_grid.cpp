#include "view/ui/report_grid.h"

#include "view/colour_value.h"
#include "view/ui/grid_surface.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

namespace {

constexpr int kDesignRows = 2000;
constexpr int kReportShadedColumns = 5;
constexpr Qt::Alignment kLeftTop = Qt::AlignLeft | Qt::AlignTop;

QColor colour(int r, int g, int b) { return colour_value::toColor(colour_value::rgb(r, g, b)); }

// Many cells are written at once: the view reads them when the batch ends.
class CellBatch {
public:
    explicit CellBatch(GridSurface& grid)
        : m_grid(grid)
    {
        m_grid.beginCellBatch();
    }
    ~CellBatch() { m_grid.endCellBatch(); }

private:
    GridSurface& m_grid;
};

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

void resetGrid(GridSurface& grid, int dataRows)
{
    grid.clear();
    grid.setColCount(ReportTable::kGridWidth);
    grid.setRowCount(std::max(kDesignRows, dataRows + 1));
}

// One data row: texts[k] moves to column firstCol + k with left-top
// alignment; every second row (2, 4, ...) is shaded in columns 0 to
// shadedColumns - 1, written cells and empty ones alike. The texts move
// rather than being shared: a big report then never touches them again,
// neither here nor when its rows are dropped.
void writeRow(GridSurface& grid, int row, int firstCol, QStringList& texts, int shadedColumns)
{
    static const QColor shade = colour(200, 200, 200);
    const bool shaded = row % 2 == 0;
    const QColor background = shaded ? shade : QColor();
    const int lastText = firstCol + int(texts.size()) - 1;
    for (int c = 0; c < std::max(shaded ? shadedColumns : 0, lastText + 1); ++c) {
        if (c >= firstCol && c <= lastText)
            grid.setCellAt(row, c, std::move(texts[c - firstCol]), kLeftTop, c < shadedColumns ? background : QColor());
        else if (shaded && c < shadedColumns)
            grid.setCellAt(row, c, QString(), {}, background);
    }
}

} // namespace

void fillReportGrid(GridSurface& grid, const ReportDefinition& report, report_query::ReportRows rows,
                    const QString& flagFolder)
{
    const bool hours = rows.number == ReportTable::kLastReport;
    resetGrid(grid, int(rows.rows.size()));
    grid.setBackColor(colour(230, 230, 230));
    const ColumnWidth widths[] = { { 1, "" }, { 700, kCount }, { 5000, kAddress }, { 1000, "" } };
    setColumnWidths(grid, widths);
    grid.setTextAt(0, 2, report.title);

    int r = 0;
    std::optional<CellBatch> batch(std::in_place, grid);
    if (hours) {
        for (r = 1; r <= 24; ++r) {
            QStringList count { QString::number(rows.hours.counts[size_t(r - 1)]) };
            writeRow(grid, r, 1, count, kReportShadedColumns);
            grid.setTextAt(r, 2, report_query::hourLabel(r - 1));
        }
        // The row under the hours: empty, or the note that they cover only
        // the first alerts stored.
        QStringList none;
        writeRow(grid, r, 1, none, kReportShadedColumns);
        const QString note = report_query::hourSampleNote(rows.alertsInTable);
        if (!note.isEmpty())
            grid.setTextAt(r, 2, note);
    } else {
        QHash<QString, QString> flagFiles; // code -> picture file ("" when none)
        for (report_query::ReportRow& row : rows.rows) {
            ++r;
            writeRow(grid, r, 1, row.texts, kReportShadedColumns);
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
    batch.reset(); // the row count changes outside the batch
    grid.setRowCount(r + 1);
}

void fillDetailGrid(GridSurface& grid, std::vector<QStringList> rows)
{
    resetGrid(grid, int(rows.size()));
    const ColumnWidth widths[] = { { 1, "" },    { 1300, kAddress }, { 1300, kAddress }, { 500, kPort },
                                   { 600, kPort }, { 4000, "" },       { 2000, "" },       { 1, "" },
                                   { 1, "" },     { 400, "" },        { 1000, "" } };
    setColumnWidths(grid, widths);
    const char* const headers[] = { "sip", "dip", "spodt", "dport", "イベント", "日時", "", "", "国", "市", "緯度", "経度" };
    for (int c = 1; c <= report_query::kDetailFields; ++c)
        grid.setTextAt(0, c, QString::fromUtf8(headers[c - 1]));

    int r = 0;
    {
        CellBatch batch(grid);
        for (QStringList& fields : rows) {
            fields.resize(std::min<qsizetype>(fields.size(), report_query::kDetailFields));
            writeRow(grid, ++r, 1, fields, ReportTable::kGridWidth);
        }
    }
    grid.setRowCount(r + 1);
}
