#include "ingest/alert_reader.h"

#include "base/stamp_clock.h"
#include "ingest/ipv6_side.h"

#include <QStringList>

namespace {

bool digits(QStringView text, qsizetype count)
{
    if (text.size() != count)
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// "hh:mm:ss" followed by nothing or by the fraction.
bool isClock(QStringView text)
{
    if (text.size() < 8 || (text.size() > 8 && text[8] != u'.'))
        return false;
    return digits(text.sliced(0, 2), 2) && text[2] == u':' && digits(text.sliced(3, 2), 2) && text[5] == u':'
        && digits(text.sliced(6, 2), 2);
}

int twoDigits(QStringView text) { return (text[0].unicode() - u'0') * 10 + (text[1].unicode() - u'0'); }

QStringView portText(QStringView port)
{
    if (port.isEmpty() || port.size() > 10)
        return u"0";
    for (QChar c : port)
        if (c < u'0' || c > u'9')
            return u"0";
    return port;
}

} // namespace

namespace alert_fields {

QString wallTime(QStringView stamp)
{
    const qsizetype dash = stamp.indexOf(u'-');
    if (dash < 0 || !isClock(stamp.sliced(dash + 1)))
        return QString();
    const QStringView date = stamp.first(dash);
    QStringView month, day;
    if (date.size() == 5 && date[2] == u'/') { // MM/DD
        month = date.sliced(0, 2);
        day = date.sliced(3, 2);
    } else if (date.size() == 10 && date[2] == u'/' && date[5] == u'/'
        && digits(date.sliced(6), 4)) { // MM/DD/YYYY
        month = date.sliced(0, 2);
        day = date.sliced(3, 2);
    } else if (date.size() == 8 && date[2] == u'/' && date[5] == u'/'
        && digits(date.sliced(0, 2), 2)) { // YY/MM/DD
        month = date.sliced(3, 2);
        day = date.sliced(6, 2);
    } else {
        return QString();
    }
    if (!digits(month, 2) || !digits(day, 2))
        return QString();
    QString out;
    out.reserve(14);
    out.append(month).append(u'/').append(day).append(u'-').append(stamp.sliced(dash + 1, 8));
    return out;
}

void chart(MinuteHistogram& histogram, const QString& wtime, AlertRecord& out)
{
    out.wtime = wtime;
    out.inChart = false;
    if (wtime.size() != 14)
        return;
    const QStringView clock = QStringView(wtime).sliced(6);
    const int slot = twoDigits(clock) * 60 + twoDigits(clock.sliced(3));
    histogram.setLastAlertDate(wtime.first(5));
    if (slot >= MinuteHistogram::kSlots)
        return;
    histogram.countSlot(slot);
    out.inChart = true;
}

QString address(QStringView text, bool* ipv6)
{
    *ipv6 = false;
    if (text.contains(u':')) {
        QString canonical = ipv6_side::canonical(text);
        *ipv6 = !canonical.isEmpty();
        return canonical;
    }
    return text.contains(u'.') ? text.toString() : QString();
}

void setEndpoints(AlertRecord& out, QStringView protocol, QStringView source, QStringView sourcePort,
    QStringView destination, QStringView destinationPort)
{
    // Ports where the protocol has them and the alert gives them; the full
    // format's cut leaves a blank after an IPv4 source written without one.
    const bool portless = sourcePort.isEmpty() || (!protocol.isEmpty() && !hasPorts(protocol));
    bool sourceIpv6 = false, destinationIpv6 = false;
    out.sip = address(source.trimmed(), &sourceIpv6);
    if (portless && !sourceIpv6 && !out.sip.isEmpty())
        out.sip += QLatin1Char(' ');
    out.sport = portless ? QStringLiteral("0") : portText(sourcePort).toString();
    const QString dip = address(destination.trimmed(), &destinationIpv6);
    out.dip = dip.isEmpty() ? QString() : QLatin1Char(' ') + dip;
    out.dport = portless ? QStringLiteral("0") : portText(destinationPort).toString();
    out.ipv6 = sourceIpv6 || destinationIpv6;
    out.skip = out.sip.isEmpty() ? AlertRecord::Skip::NotAnAddress : AlertRecord::Skip::None;
}

void setEventText(AlertRecord& out, QStringView message, const QString& rule)
{
    message = message.trimmed();
    if (message.size() >= 2 && message.front() == u'"' && message.back() == u'"')
        message = message.sliced(1, message.size() - 2);
    if (message.isEmpty())
        message = rule;
    // Snort 2's portscan preprocessor names its alerts by what it saw; the
    // full format groups them all under one event, and so does every format.
    if (message.contains(u"(spp_portscan2)")) {
        out.wmsg = QStringLiteral("Portscan");
        return;
    }
    out.wmsg.resize(0);
    out.wmsg.reserve(message.size() + 2);
    out.wmsg.append(u' ').append(message).append(u' ');
}

qint64 instant(StampClock* clock, QStringView stamp)
{
    const std::optional<qint64> us = clock ? clock->instant(stamp) : std::nullopt;
    return us.value_or(AlertFacts::kNoInstant);
}

bool hasPorts(QStringView protocol)
{
    return protocol.compare(u"TCP", Qt::CaseInsensitive) == 0
        || protocol.compare(u"UDP", Qt::CaseInsensitive) == 0
        || protocol.compare(u"SCTP", Qt::CaseInsensitive) == 0;
}

} // namespace alert_fields
