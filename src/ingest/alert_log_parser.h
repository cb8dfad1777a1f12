#pragma once

// AlertLogParser: the alertlog line scanner for Snort's full alert text form.
//   AlertLogParser p(histogram); AlertRecord r;
//   for each line: if (p.scanLine(line, r)) writer.addlist(r.sip, r.sport, r.dip, r.dport, r.wmsg, r.wtime);
// Pure decoding: it never touches the store or the geo reader. It counts each
// time-stamped address line into the histogram and sets its last alert date.
//
// State between lines of one file: the event text (message of the last header
// line, "unkown" for a header without its closing "[**]", "Portscan" after a
// portscan2 header) and the time of the last time-stamped address line. Both
// start empty; reset() empties them for the next file (the histogram is not reset).

#include "ingest/minute_histogram.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// One address line, as the writer takes it. Texts are cut by position and keep
// their blanks ("3345 ", " 198.51.100.20"); a port missing from the line is
// "0"; an address without a "." is empty (the writer then stores nothing).
struct AlertRecord {
    QString sip;
    QString sport;
    QString dip;
    QString dport;
    QString wmsg;
    QString wtime;
};

class AlertLogParser {
public:
    explicit AlertLogParser(MinuteHistogram& histogram);

    // Scans one line (without its line end). Returns true and fills out when
    // the line holds " -> " (an address line); header and other lines only
    // update the state and return false. Never fails: any text is accepted.
    bool scanLine(QStringView line, AlertRecord& out);

    // Whether the raw bytes of a line (UTF-8 or CP932) can hold either marker
    // the scanner acts on. A false answer is final: scanning that line would
    // change nothing, so a reader may skip decoding it. May answer true for
    // lines that turn out to be nothing.
    static bool mayMatter(QByteArrayView bytes);
    void reset();

    const QString& eventText() const { return m_event; }
    const QString& time() const { return m_time; }
    // Time-stamped address lines whose hours and minutes gave no slot 0..1440
    // (or no whole number); they are stored but not counted.
    qint64 minutesOutOfRange() const { return m_minutesOutOfRange; }

private:
    void scanHeader(QStringView line);
    void scanTimeStamp(QStringView line);

    MinuteHistogram& m_histogram;
    QString m_event;
    QString m_time;
    qint64 m_minutesOutOfRange = 0;
};
