#pragma once

// The five statistics reports and the number of the one on show.
//
// Slots 0 to 9; 1 to 5 are filled, the others stay empty. The statements run
// on the SQLite event store: they keep the bracketed column names (SQLite
// accepts them) and report 5 limits its rows with "limit 1000", the SQLite
// form of a top-1000 select, taking the first alerts in the order they were
// stored (without an order SQLite would read them from whichever index holds
// wtime, the lowest ports' earliest alerts).

#include <QString>

#include <array>

struct ReportDefinition {
    QString title;         // header of the report grid's key column
    int columns = 0;       // result columns the report grid reads, from the first
    QString statement;     // the query; takes no parameters
    QString exportCaption; // first line of the report's CSV section
};

class ReportTable {
public:
    static constexpr int kSlots = 10;
    static constexpr int kFirstReport = 1;
    static constexpr int kLastReport = 5;
    // The column count of the report grid.
    static constexpr int kGridWidth = 13;
    // The most time stamps the hour report counts.
    static constexpr int kHourSample = 1000;

    // Fills slots 1 to 5 (every call writes the same values).
    void fill();
    bool isFilled() const { return !m_reports[kFirstReport].statement.isEmpty(); }

    // Slot number; an empty definition outside 0..9 and for the unused slots.
    const ReportDefinition& report(int number) const;
    int gridWidth() const { return m_gridWidth; }

    // 1 to 5 while a report is shown, 10 for the event detail list, 0 before
    // any report was shown.
    int reportNumber() const { return m_reportNumber; }
    void setReportNumber(int number) { m_reportNumber = number; }

private:
    std::array<ReportDefinition, kSlots> m_reports;
    int m_gridWidth = 0;
    int m_reportNumber = 0;
};

// The icon file of the report with the given index (report number - 1, 0..4)
// relative to the program folder, e.g. "images/event.gif", or
// "images/event2.gif" when selected. Empty for another index.
QString reportIconFile(int index, bool selected);
