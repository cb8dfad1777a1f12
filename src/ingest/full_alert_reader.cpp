#include "ingest/full_alert_reader.h"

FullAlertReader::FullAlertReader(MinuteHistogram& histogram)
    : m_parser(histogram)
{
}

bool FullAlertReader::readLine(QByteArrayView line, AlertRecord& out)
{
    // Most lines of a log hold neither marker; they are skipped undecoded
    // (unless a held IPv6 line waits for this one's protocol).
    if (!AlertLogParser::mayMatter(line) && !m_parser.holding())
        return false;
    m_decoder.decode(line, m_line);
    return m_parser.scanLine(m_line, out);
}

bool FullAlertReader::finish(AlertRecord& out) { return m_parser.finish(out); }
