#include "ingest/alert_log_parser.h"

#include "base/text_rules.h"

#include <cmath>
#include <cstring>
#include <string_view>

using text_rules::assign;
using text_rules::find;
using text_rules::val;

namespace {

const QString kUnknownEvent = QStringLiteral("unkown");
const QString kPortscan = QStringLiteral("Portscan");
const QString kNoPort = QStringLiteral("0");

// mid() with a length that can never read as "to the end": the cutting rules
// only ever ask for a length >= 0, this keeps a stray negative from widening.
QStringView cut(QStringView text, qsizetype start, qsizetype length)
{
    return text_rules::mid(text, start, length < 0 ? 0 : length);
}

// An address keeps only when it has a dot (IPv4); anything else reads as empty.
void assignAddress(QString& target, QStringView text)
{
    if (find(text, u".") == 0)
        target.clear();
    else
        assign(target, text);
}

} // namespace

AlertLogParser::AlertLogParser(MinuteHistogram& histogram)
    : m_histogram(histogram)
{
}

void AlertLogParser::reset()
{
    m_event.clear();
    m_time.clear();
    m_stamp.clear();
    m_facts = AlertFacts();
    m_minutesOutOfRange = 0;
    m_held = false;
    m_queued = false;
}

namespace {

// The text between "[<label>" and the next "]" (trimmed); empty when the
// line holds no such bracket.
QStringView bracketed(QStringView line, QStringView label)
{
    const qsizetype at = find(line, label) - 1;
    if (at < 0)
        return {};
    const qsizetype from = at + label.size();
    const qsizetype end = line.indexOf(u']', from);
    return end < 0 ? QStringView() : line.sliced(from, end - from).trimmed();
}

// "gid:sid:rev", three whole numbers.
bool isRuleText(QStringView text)
{
    int colons = 0;
    QChar last = u':';
    for (const QChar c : text) {
        if (c == u':' && last != u':')
            ++colons;
        else if (!(c >= u'0' && c <= u'9'))
            return false;
        last = c;
    }
    return colons == 2 && last != u':';
}

// The first word of a protocol line ("TCP TTL:..." -> "TCP").
QString firstWord(QStringView line)
{
    const QStringView text = line.trimmed();
    const qsizetype blank = text.indexOf(u' ');
    return (blank < 0 ? text : text.first(blank)).toString();
}

} // namespace

void AlertLogParser::scanRuleFacts(QStringView line)
{
    const QStringView classification = bracketed(line, u"[Classification:");
    if (!classification.isEmpty())
        assign(m_facts.classification, classification);
    const QStringView priority = bracketed(line, u"[Priority:");
    if (!priority.isEmpty())
        m_facts.priority = priority.toInt();
}

void AlertLogParser::scanHeader(QStringView line)
{
    // Every marker read here opens with a bracket.
    if (!line.contains(u'['))
        return;
    const qsizetype p1 = find(line, u"[**] [");
    if (p1 == 0) {
        scanRuleFacts(line);
        return;
    }
    // A new alert: its rule, and nothing yet of its classification.
    m_facts.rule.resize(0); // keeps its buffer for the next rule
    m_facts.classification.resize(0);
    m_facts.priority = 0;
    const QStringView rule = bracketed(line.sliced(p1 - 1), u"[**] [");
    if (isRuleText(rule))
        assign(m_facts.rule, rule);
    scanRuleFacts(line.sliced(p1 - 1 + 5));
    const qsizetype p2 = find(line, u"] ", p1 + 6);
    const qsizetype p3 = find(line, u"[**]", p2 + 1);
    if (p3 > 0)
        assign(m_event, cut(line, p2 + 1, p3 - p2 - 1));
    else
        m_event = kUnknownEvent;
}

void AlertLogParser::scanTimeStamp(QStringView line)
{
    // The "-" of a time stamp lies in the line's first word. A line without a
    // stamp (the address line of a datagram dump nested in an ICMP alert
    // starts with the address) finds it further on, in "->": that is no time,
    // and counting it would add a bogus alert and turn the last alert date
    // into part of an address. The time runs to the "." of the fractional
    // seconds; a stamp written without them ends at the first blank.
    const qsizetype firstBlank = find(line, u" ");
    const qsizetype pd = find(line, u"-");
    if (pd == 0 || pd > firstBlank)
        return;
    const qsizetype pdot = find(line, u".");
    const qsizetype timeEnd = pdot > 0 && pdot < firstBlank ? pdot : firstBlank;
    m_histogram.setLastAlertDate(cut(line, 1, pd - 1));
    assign(m_time, cut(line, 1, timeEnd - 1));
    assign(m_stamp, cut(line, 1, firstBlank - 1));
    const double slot = val(text_rules::mid(line, pd + 1, 2)) * 60 + val(text_rules::mid(line, pd + 4, 2));
    // Hours and minutes cut from a malformed stamp may give a fraction or a
    // minute with no slot; such an alert is stored but not counted.
    const bool hasSlot = slot == std::trunc(slot) && slot >= 0 && slot < MinuteHistogram::kSlots;
    if (hasSlot)
        m_histogram.countSlot(int(slot));
    else
        ++m_minutesOutOfRange;
}

bool AlertLogParser::mayMatter(QByteArrayView bytes)
{
    // The markers are ASCII, and ASCII characters only ever come from ASCII
    // bytes in UTF-8 and CP932, so a marker in the text is one in the bytes.
    // Each is looked for only where its rarest byte stands: ">" (no more
    // than a few in a line) for " -> ", "[" for the bracket markers (most
    // lines hold none).
    if (bytes.isEmpty())
        return false;
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    const auto next = [end](const char* from, char c) {
        return static_cast<const char*>(std::memchr(from, c, size_t(end - from)));
    };
    for (const char* p = next(begin, '>'); p; p = next(p + 1, '>')) {
        if (p - begin >= 2 && p[-1] == '-' && p[-2] == ' ' && end - p >= 2 && p[1] == ' ')
            return true;
    }
    const auto startsWith = [end](const char* p, std::string_view marker) {
        return size_t(end - p) >= marker.size() && std::memcmp(p, marker.data(), marker.size()) == 0;
    };
    for (const char* p = next(begin, '['); p; p = next(p + 1, '[')) {
        if (startsWith(p, "[**] [") || startsWith(p, "[Priority:") || startsWith(p, "[Classification:"))
            return true;
    }
    return false;
}

bool AlertLogParser::scanLine(QStringView line, AlertRecord& out)
{
    // A held IPv6 line learns from this one whether its protocol has ports.
    if (m_held) {
        const ipv6_side::Port ports = ipv6_side::portsByProtocolLine(line);
        if (ports != ipv6_side::Port::Maybe)
            m_heldRecord.facts.protocol = firstWord(line);
        releaseHeld(ports);
    }
    scanHeader(line);
    const qsizetype p = find(line, u" -> ");
    if (!m_queued) {
        if (p == 0)
            return false;
        if (scanAddressLine(line, p, out))
            return true;
        hold(out);
        return false;
    }
    // A finished line goes out first; this line's record takes its place.
    const bool scanned = p > 0;
    const bool ready = scanned && scanAddressLine(line, p, m_scratch);
    std::swap(out, m_queuedRecord);
    m_queued = false;
    if (scanned && ready) {
        std::swap(m_scratch, m_queuedRecord);
        m_queued = true;
    } else if (scanned) {
        hold(m_scratch);
    }
    return true;
}

bool AlertLogParser::finish(AlertRecord& out)
{
    if (m_held)
        releaseHeld(ipv6_side::Port::Maybe);
    if (!m_queued)
        return false;
    std::swap(out, m_queuedRecord);
    m_queued = false;
    return true;
}

void AlertLogParser::hold(AlertRecord& record)
{
    std::swap(m_heldRecord, record);
    std::swap(m_heldSource, m_lineSource);
    std::swap(m_heldDestination, m_lineDestination);
    m_held = true;
}

void AlertLogParser::releaseHeld(ipv6_side::Port ports)
{
    // No protocol line after it: the addresses are read as written, whole.
    applyPorts(m_heldRecord, m_heldSource, m_heldDestination,
        ports == ipv6_side::Port::Maybe ? ipv6_side::Port::None : ports);
    std::swap(m_queuedRecord, m_heldRecord);
    m_queued = true;
    m_held = false;
}

void AlertLogParser::applyPorts(AlertRecord& out, const ipv6_side::Side& source,
    const ipv6_side::Side& destination, ipv6_side::Port ports)
{
    using ipv6_side::Port;
    // Copied into the record's own buffers (as the IPv4 cutting does), so a
    // record reused line after line keeps its allocations.
    const auto cut = [ports](const ipv6_side::Side& side, QString& address, QString& port, bool leadingBlank) {
        const bool withPort
            = side.port == Port::Present || (side.port == Port::Maybe && ports == Port::Present);
        const QString& text = withPort ? side.addressLessPort : side.address;
        address.resize(text.size() + (leadingBlank ? 1 : 0));
        QChar* at = address.data();
        if (leadingBlank)
            *at++ = QLatin1Char(' ');
        std::memcpy(static_cast<void*>(at), text.constData(), size_t(text.size()) * sizeof(QChar));
        if (withPort)
            assign(port, side.portText);
        else
            port = kNoPort;
    };
    if (source.isIpv6)
        cut(source, out.sip, out.sport, false);
    // A destination keeps the same leading blank an IPv4 one does.
    if (destination.isIpv6)
        cut(destination, out.dip, out.dport, true);
}

bool AlertLogParser::scanAddressLine(QStringView line, qsizetype p, AlertRecord& out)
{
    const qint64 counted = m_histogram.countsMade();
    scanTimeStamp(line);
    out.inChart = m_histogram.countsMade() != counted;

    // Source: everything before " -> " (with its first blank), less the time
    // stamp up to the first blank.
    QStringView s = text_rules::mid(line, 1, p);
    const qsizetype b = find(s, u" ");
    if (b > 0)
        s = text_rules::mid(s, b + 1);
    const qsizetype c = find(s, u":");
    if (c > 0) {
        assignAddress(out.sip, cut(s, 1, c - 1));
        // p - c - 2 reaches past the end of s: the port keeps its final blank.
        assign(out.sport, cut(s, c + 1, p - c - 2));
    } else {
        assignAddress(out.sip, s);
        out.sport = kNoPort;
    }

    // Destination: from the blank after "->" to the end of the line.
    const QStringView d = text_rules::mid(line, p + 3);
    const qsizetype c2 = find(d, u":");
    if (c2 > 0) {
        assign(out.dport, text_rules::mid(d, c2 + 1));
        assignAddress(out.dip, cut(d, 1, c2 - 1));
    } else {
        out.dport = kNoPort;
        assignAddress(out.dip, d);
    }

    if (find(m_event, u"(spp_portscan2)") > 0)
        m_event = kPortscan;
    // Copied into the record's own buffers, so neither the record nor the
    // parser's texts are shared when the next line fills them again.
    assign(out.wmsg, m_event);
    assign(out.wtime, m_time);
    assign(out.facts.stamp, m_stamp);
    out.facts.instantUs = AlertFacts::kNoInstant;
    out.facts.protocol.clear();
    assign(out.facts.rule, m_facts.rule);
    out.facts.priority = m_facts.priority;
    assign(out.facts.classification, m_facts.classification);

    const bool ready = readIpv6Sides(s, d, c > 0, c2 > 0, out);
    out.skip = !out.sip.isEmpty() ? AlertRecord::Skip::None
        : s.trimmed().isEmpty()   ? AlertRecord::Skip::NoTimeStamp
                                  : AlertRecord::Skip::NotAnAddress;
    return ready;
}

bool AlertLogParser::readIpv6Sides(QStringView s, QStringView d, bool sourceColon, bool destinationColon,
    AlertRecord& out)
{
    using ipv6_side::Port;
    m_lineSource = ipv6_side::read(s);
    m_lineDestination = ipv6_side::read(d);
    out.ipv6 = m_lineSource.isIpv6 || m_lineDestination.isIpv6;
    if (!out.ipv6)
        return true;

    // Whatever side tells for sure whether the protocol has ports decides
    // for a side that cannot tell; an IPv4 side tells by its colon.
    Port known = Port::Maybe;
    const auto learn = [&known](Port port) {
        if (port == Port::Present || (port == Port::None && known == Port::Maybe))
            known = port;
    };
    const auto sideSays = [](const ipv6_side::Side& side, const QString& ipv4Address, bool colon) {
        if (side.isIpv6)
            return side.port;
        if (ipv4Address.isEmpty())
            return Port::Maybe;
        return colon ? Port::Present : Port::None;
    };
    learn(sideSays(m_lineSource, out.sip, sourceColon));
    learn(sideSays(m_lineDestination, out.dip, destinationColon));
    const bool waits = known == Port::Maybe
        && (m_lineSource.port == Port::Maybe || m_lineDestination.port == Port::Maybe);
    applyPorts(out, m_lineSource, m_lineDestination, known);
    return !waits;
}
