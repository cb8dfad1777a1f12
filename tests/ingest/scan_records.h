#pragma once

// Every record the parser gives for a list of lines, including those it
// still held at the end (finish()).

#include "ingest/alert_log_parser.h"

#include <QStringList>

#include <vector>

inline std::vector<AlertRecord> scanRecords(const QStringList& lines, AlertLogParser& parser)
{
    std::vector<AlertRecord> out;
    AlertRecord r;
    for (const QString& line : lines)
        if (parser.scanLine(line, r))
            out.push_back(r);
    while (parser.finish(r))
        out.push_back(r);
    return out;
}
