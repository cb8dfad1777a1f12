#pragma once

// AlertReader: one log format's reader, line by line.
//   std::unique_ptr<AlertReader> reader = makeAlertReader(format, histogram, clock);
//   for each line (raw bytes, no line end): if (reader->readLine(line, r)) writer.addlist(r...);
//   while (reader->finish(r)) writer.addlist(r...);
//   reader->skips()  // the lines passed over, by reason
//
// Every format gives its alerts as the full-format log's address lines do:
// source address (IPv6 in canonical compressed text), port ("0" where the
// protocol has none), destination address with one leading blank, event text
// with a blank on either side, wtime "MM/DD-hh:mm:ss" (the sensor's local
// stamp), the facts for the history, and one count in the minute histogram
// per time-stamped alert. An alert whose source is no address comes out with
// an empty source (the writer then stores nothing; skip says why).
//
// State: whatever a format keeps between lines (the full format's event text
// and held IPv6 line; the JSON readers keep none). One reader per read; not
// thread-safe. Never fails: a line that does not read is counted in skips().

#include "ingest/alert_log_parser.h"
#include "ingest/line_skips.h"

#include <QByteArrayView>
#include <QStringView>

class StampClock;

class AlertReader {
public:
    virtual ~AlertReader() = default;

    // One line's bytes. True when out holds an alert to store.
    virtual bool readLine(QByteArrayView line, AlertRecord& out) = 0;
    // The end of the log: hands out what is still held, one per call.
    virtual bool finish(AlertRecord& out)
    {
        Q_UNUSED(out);
        return false;
    }
    // Alerts whose stamp gave no minute of the day (stored, not charted).
    virtual qint64 minutesOutOfRange() const { return 0; }
    // Whether a line read is still held back (finish() would hand it out):
    // a read may go on later from this point only when nothing is.
    virtual bool holding() const { return false; }

    const LineSkips& skips() const { return m_skips; }

protected:
    LineSkips m_skips;
};

// The pieces every reader fills a record with, the same way.
namespace alert_fields {

// "MM/DD-hh:mm:ss" from a sensor stamp "MM/DD-hh:mm:ss[.u]",
// "YY/MM/DD-hh:mm:ss[.u]" or "MM/DD/YYYY-hh:mm:ss[.u]" (the year dropped).
// Empty when the text is none of these.
QString wallTime(QStringView stamp);

// Sets out.wtime and counts it into the histogram (date and minute) when it
// is a stamp; out.inChart tells whether it was counted.
void chart(MinuteHistogram& histogram, const QString& wtime, AlertRecord& out);

// An address as the row keeps it: IPv6 in canonical text, IPv4 as written
// (it must hold a "."), anything else empty. *ipv6 is set for an IPv6 one.
QString address(QStringView text, bool* ipv6);

// Fills the four address texts of out as the full format's cut gives them:
// the destination with its leading blank; ports "0" when the protocol has
// none or the source's port is not given (an IPv4 source then keeps a
// trailing blank), a port that is no decimal number reads "0"; and out.ipv6
// and out.skip. protocol may be empty (unknown): the ports then decide.
void setEndpoints(AlertRecord& out, QStringView protocol, QStringView source, QStringView sourcePort,
    QStringView destination, QStringView destinationPort);

// The event text as the row keeps it: " message " (Snort 3's double quotes
// around it removed), or the rule "gid:sid:rev" when there is no message;
// "Portscan" for a Snort 2 portscan2 alert, as the full format has it.
void setEventText(AlertRecord& out, QStringView message, const QString& rule);

// The instant of a sensor's stamp through clock, or AlertFacts::kNoInstant
// (no clock, or a stamp it cannot read).
qint64 instant(StampClock* clock, QStringView stamp);

// Whether a protocol's packets carry ports (TCP, UDP, SCTP).
bool hasPorts(QStringView protocol);

} // namespace alert_fields
