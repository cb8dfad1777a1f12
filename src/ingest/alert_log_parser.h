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
//
// IPv6 address lines: an address in canonical compressed text, its port a
// number. Where the text alone cannot tell whether the last group is a port,
// the line is held until the next line, whose protocol decides; so a record
// may come out one call late. At the end of a file call
//   while (p.finish(r)) writer.addlist(...);
// to hand out a line still held. IPv4-only logs never hold a line.

#include "ingest/ipv6_side.h"
#include "ingest/minute_histogram.h"
#include "store/alert_facts.h"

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
    // For the history: instant, stamp, rule, priority, ... as far as the log tells.
    AlertFacts facts;

    // Not stored; for the read's summary.
    enum class Skip { None, NoTimeStamp, NotAnAddress };
    bool ipv6 = false;     // the source or the destination is an IPv6 address
    bool inChart = false;  // the line's time stamp was counted into the histogram
    Skip skip = Skip::None; // why the source is empty: the line starts with the
                            // address (no time stamp before it), or it is no address
};

class AlertLogParser {
public:
    explicit AlertLogParser(MinuteHistogram& histogram);

    // Scans one line (without its line end). Returns true and fills out when
    // an address line (one holding " -> ") is ready to store: normally the
    // line itself, but a held IPv6 line comes out with the line after it.
    // Header and other lines only update the state. Never fails: any text is
    // accepted.
    bool scanLine(QStringView line, AlertRecord& out);
    // The end of the file: hands out what is still held, one per call
    // (false when nothing is). A held line without a following protocol line
    // reads its addresses whole (no ports).
    bool finish(AlertRecord& out);
    // Whether a line is held, so the next line must be scanned even when
    // mayMatter() says it holds no marker (its protocol decides the ports).
    bool holding() const { return m_held || m_queued; }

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
    void scanRuleFacts(QStringView line);
    void scanTimeStamp(QStringView line);
    // Cuts an address line into out; false when its IPv6 ports wait for the
    // next line (m_heldSides then tells how to finish it).
    bool scanAddressLine(QStringView line, qsizetype arrow, AlertRecord& out);
    bool readIpv6Sides(QStringView s, QStringView d, bool sourceColon, bool destinationColon, AlertRecord& out);
    static void applyPorts(AlertRecord& out, const ipv6_side::Side& source, const ipv6_side::Side& destination,
                           ipv6_side::Port ports);
    void releaseHeld(ipv6_side::Port ports);
    void hold(AlertRecord& record);

    MinuteHistogram& m_histogram;
    QString m_event;
    QString m_time;
    QString m_stamp; // the last time stamp whole, with its fraction of a second
    AlertFacts m_facts; // the current alert's rule, priority and classification
    qint64 m_minutesOutOfRange = 0;

    // An IPv6 line waiting for its protocol line, and a finished line waiting
    // to be handed out (never both at once).
    bool m_held = false;
    AlertRecord m_heldRecord;
    ipv6_side::Side m_lineSource, m_lineDestination;
    ipv6_side::Side m_heldSource, m_heldDestination;
    bool m_queued = false;
    AlertRecord m_queuedRecord;
    AlertRecord m_scratch;
};
