#pragma once

// FullAlertReader: Snort's full-format alert log (alert.ids) behind the
// reader interface: the line scanner as it is, fed only the lines that can
// matter, decoded from UTF-8 or CP932.
//   FullAlertReader reader(histogram); reader.readLine(bytes, record) ...
// State, thread and failure: those of AlertLogParser (alert_log_parser.h).

#include "base/log_text_decoder.h"
#include "ingest/alert_reader.h"

class FullAlertReader : public AlertReader {
public:
    explicit FullAlertReader(MinuteHistogram& histogram);

    bool readLine(QByteArrayView line, AlertRecord& out) override;
    bool finish(AlertRecord& out) override;
    qint64 minutesOutOfRange() const override { return m_parser.minutesOutOfRange(); }
    bool holding() const override { return m_parser.holding(); }

private:
    AlertLogParser m_parser;
    LogTextDecoder m_decoder;
    QString m_line;
};
