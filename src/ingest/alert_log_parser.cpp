#include "ingest/alert_log_parser.h"

#include "ingest/text_rules.h"

#include <cmath>
#include <cstring>
#include <string_view>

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

void assign(QString& target, QStringView text)
{
    // setUnicode reuses target's buffer when it is not shared.
    target.setUnicode(reinterpret_cast<const QChar*>(text.utf16()), text.size());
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
    m_minutesOutOfRange = 0;
}

void AlertLogParser::scanHeader(QStringView line)
{
    const qsizetype p1 = find(line, u"[**] [");
    if (p1 == 0)
        return;
    const qsizetype p2 = find(line, u"] ", p1 + 6);
    const qsizetype p3 = find(line, u"[**]", p2 + 1);
    if (p3 > 0)
        m_event = cut(line, p2 + 1, p3 - p2 - 1).toString();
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
    m_histogram.setLastAlertDate(cut(line, 1, pd - 1).toString());
    assign(m_time, cut(line, 1, timeEnd - 1));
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
    const auto has = [&](std::string_view marker) {
        return memmem(bytes.data(), size_t(bytes.size()), marker.data(), marker.size()) != nullptr;
    };
    return has(" -> ") || has("[**] [");
}

bool AlertLogParser::scanLine(QStringView line, AlertRecord& out)
{
    scanHeader(line);
    const qsizetype p = find(line, u" -> ");
    if (p == 0)
        return false;
    scanTimeStamp(line);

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

    if (m_event.contains(u"(spp_portscan2)"))
        m_event = kPortscan;
    out.wmsg = m_event;
    out.wtime = m_time;
    return true;
}
