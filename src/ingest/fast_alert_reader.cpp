// alert_fast: one line per alert, as Snort 2 (-A fast), Snort 3 (alert_fast)
// and Suricata (fast.log) write it:
//   12/05-14:23:45.123456  [**] [1:2000111:3] ET SCAN probe [**] [Classification: Attempted Information Leak]
//   [Priority: 2] {TCP} 192.0.2.10:3345 -> 198.51.100.20:80 12/05-14:23:45.123456 [drop] [**] [1:2000111:3]
//   "ET SCAN probe" [**] ...        Snort 3: action, quotes 12/05/2026-14:23:45.123456  [Drop] [**]
//   [1:2000111:3] ET SCAN probe [**] ...    Suricata: with the year
// IPv6 sides are compressed (the port after the last colon for TCP and UDP),
// fully written with the port as a ninth group, or bracketed.

#include "base/log_text_decoder.h"
#include "ingest/alert_readers.h"
#include "ingest/ipv6_side.h"

#include <cstring>

namespace {

const QStringView kMarker = u"[**]";

// One side "address[:port]" given whether the protocol carries ports.
void splitSide(QStringView token, bool ports, QString& address, QString& port)
{
    const ipv6_side::Side side = ipv6_side::read(token);
    if (side.isIpv6) {
        const bool withPort
            = side.port == ipv6_side::Port::Present || (side.port == ipv6_side::Port::Maybe && ports);
        address = withPort ? side.addressLessPort : side.address;
        port = withPort ? side.portText : QString();
        return;
    }
    const qsizetype colon = token.indexOf(u':');
    address = (colon < 0 ? token : token.first(colon)).toString();
    port = colon < 0 ? QString() : token.sliced(colon + 1).toString();
}

// The text of "[Name: text]" in line from `from`, or empty.
QStringView bracketed(QStringView line, QStringView name, qsizetype from)
{
    const qsizetype at = line.indexOf(name, from);
    if (at < 0)
        return {};
    const qsizetype end = line.indexOf(u']', at);
    return end < 0 ? QStringView() : line.sliced(at + name.size(), end - at - name.size()).trimmed();
}

// The parts of one alert line; false when the line is no alert.
struct FastLine {
    QStringView stamp, rule, message, classification, priority, protocol, source, destination;
    QString wtime;

    bool parse(QStringView line)
    {
        line = line.trimmed();
        const qsizetype stampEnd = line.indexOf(u' ');
        if (stampEnd < 0)
            return false;
        stamp = line.first(stampEnd);
        wtime = alert_fields::wallTime(stamp);
        const qsizetype open = line.indexOf(kMarker, stampEnd);
        if (wtime.isEmpty() || open < 0)
            return false;
        // Between the stamp and the first marker only an action ("[drop]").
        qsizetype at = open + kMarker.size();
        while (at < line.size() && line[at] == u' ')
            ++at;
        rule = {};
        if (at < line.size() && line[at] == u'[') {
            const qsizetype end = line.indexOf(u']', at);
            if (end < 0)
                return false;
            rule = line.sliced(at + 1, end - at - 1);
            at = end + 1;
        }
        const qsizetype close = line.indexOf(kMarker, at);
        if (close < 0)
            return false;
        message = line.sliced(at, close - at);
        const qsizetype brace = line.indexOf(u'{', close);
        const qsizetype braceEnd = brace < 0 ? -1 : line.indexOf(u'}', brace);
        if (braceEnd < 0)
            return false;
        classification = bracketed(line.first(brace), u"[Classification:", close);
        priority = bracketed(line.first(brace), u"[Priority:", close);
        protocol = line.sliced(brace + 1, braceEnd - brace - 1).trimmed();
        const QStringView sides = line.sliced(braceEnd + 1);
        const qsizetype arrow = sides.indexOf(u" -> ");
        if (arrow < 0)
            return false;
        source = sides.first(arrow).trimmed();
        destination = sides.sliced(arrow + 4).trimmed();
        if (const qsizetype blank = destination.indexOf(u' '); blank >= 0)
            destination = destination.first(blank);
        return !source.isEmpty();
    }
};

class FastAlertReader : public AlertReader {
public:
    FastAlertReader(MinuteHistogram& histogram, StampClock* clock)
        : m_histogram(histogram)
        , m_clock(clock)
    {
    }

    bool readLine(QByteArrayView bytes, AlertRecord& out) override
    {
        // An alert line holds both markers in its bytes (ASCII in UTF-8 and CP932 alike).
        const bool marked = memmem(bytes.data(), size_t(bytes.size()), "[**]", 4)
            && memmem(bytes.data(), size_t(bytes.size()), " -> ", 4);
        if (!marked) {
            if (!bytes.trimmed().isEmpty())
                ++m_skips.notAnAlert;
            return false;
        }
        m_decoder.decode(bytes, m_text);
        if (!m_line.parse(m_text)) {
            ++m_skips.notAnAlert;
            return false;
        }
        fill(out);
        return true;
    }

private:
    void fill(AlertRecord& out)
    {
        AlertFacts& facts = out.facts;
        facts = AlertFacts();
        facts.stamp = m_line.stamp.toString();
        facts.instantUs = alert_fields::instant(m_clock, m_line.stamp);
        facts.protocol = m_line.protocol.toString().toUpper();
        facts.rule = m_line.rule.toString();
        facts.priority = m_line.priority.toInt();
        facts.classification = m_line.classification.toString();
        const bool ports = alert_fields::hasPorts(m_line.protocol);
        splitSide(m_line.source, ports, m_source, m_sourcePort);
        splitSide(m_line.destination, ports, m_destination, m_destinationPort);
        alert_fields::setEndpoints(
            out, m_line.protocol, m_source, m_sourcePort, m_destination, m_destinationPort);
        alert_fields::setEventText(out, m_line.message, facts.rule);
        alert_fields::chart(m_histogram, m_line.wtime, out);
    }

    MinuteHistogram& m_histogram;
    StampClock* m_clock;
    LogTextDecoder m_decoder;
    QString m_text;
    FastLine m_line;
    QString m_source, m_sourcePort, m_destination, m_destinationPort;
};

} // namespace

std::unique_ptr<AlertReader> makeFastAlertReader(MinuteHistogram& histogram, StampClock* clock)
{
    return std::make_unique<FastAlertReader>(histogram, clock);
}

bool isFastAlertLine(QStringView line)
{
    FastLine parts;
    return parts.parse(line);
}
