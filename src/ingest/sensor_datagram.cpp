#include "ingest/sensor_datagram.h"

#include "base/text_rules.h"

#include <QHostAddress>

#include <cmath>

namespace {

using text_rules::find;
using text_rules::mid;
using text_rules::val;

// A whole number from lo to hi read with the leading-number rule, or -1.
int wholeIn(QStringView text, int lo, int hi)
{
    const double number = val(text);
    if (number != std::floor(number) || number < lo || number > hi)
        return -1;
    return int(number);
}

void cutTimeStamp(QStringView field, SensorAlert& out)
{
    const qsizetype dash = find(field, u"-");
    const qsizetype dot = find(field, u".");
    if (dash == 0 || dot == 0)
        return;
    out.hasTimeStamp = true;
    out.alertDate = mid(field, 1, dash - 1).toString();
    out.wtime = mid(field, 1, dot - 1).toString();
    const int hours = wholeIn(mid(field, dash + 1, 2), 0, 23);
    const int minutes = wholeIn(mid(field, dash + 4, 2), 0, 59);
    if (hours >= 0 && minutes >= 0)
        out.minuteOfDay = hours * 60 + minutes;
}

// An IPv6 address in canonical text, or empty when text is not one.
QString canonicalIpv6(QStringView text)
{
    QHostAddress address;
    if (!address.setAddress(text.toString()) || address.protocol() != QAbstractSocket::IPv6Protocol)
        return {};
    return address.toString();
}

} // namespace

namespace sensor_datagram {

void splitEndpoint(QStringView field, QString& address, QString& port)
{
    port = QStringLiteral("0");
    if (field.startsWith(u'[')) {
        const qsizetype close = field.indexOf(u']');
        if (close > 0) {
            const QString v6 = canonicalIpv6(field.mid(1, close - 1));
            const QStringView rest = field.mid(close + 1);
            if (!v6.isEmpty() && (rest.isEmpty() || rest.startsWith(u':'))) {
                address = v6;
                if (!rest.isEmpty())
                    port = rest.mid(1).toString();
                return;
            }
        }
    } else if (field.count(u':') >= 2) {
        const QString v6 = canonicalIpv6(field);
        if (!v6.isEmpty()) {
            address = v6;
            return;
        }
    }
    const qsizetype colon = find(field, u":");
    if (colon == 0) {
        address = field.toString();
        return;
    }
    address = mid(field, 1, colon - 1).toString();
    port = mid(field, colon + 1).toString();
}

SensorAlert parse(QStringView text)
{
    SensorAlert out;
    QStringView fields[5];
    qsizetype start = 0;
    for (;;) {
        const qsizetype comma = text.indexOf(u',', start);
        if (out.fields < 5)
            fields[out.fields] = text.mid(start, comma < 0 ? -1 : comma - start);
        ++out.fields;
        if (comma < 0)
            break;
        start = comma + 1;
    }
    cutTimeStamp(fields[0], out);
    out.message = fields[1].toString();
    splitEndpoint(fields[3], out.sip, out.sport);
    splitEndpoint(fields[4], out.dip, out.dport);
    return out;
}

QByteArray format(const QString& timeStamp, const QString& message, const QString& protocol,
                  const QString& source, const QString& destination)
{
    return QStringList {timeStamp, message, protocol, source, destination}.join(u',').toUtf8();
}

} // namespace sensor_datagram
