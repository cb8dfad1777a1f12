#pragma once

// Reading one side (source or destination) of an alert log address line that
// is written with an IPv6 address. Snort writes such a side as
//   fe80:0000:0000:0000:f80f:186e:5c40:c019:5357   expanded, port as a ninth group
//   fe80::4180:9133:cb27:eb47                       compressed, no port
//   fe80::4180:9133:cb27:eb47:5353                  compressed, port as the last group
//   [2001:db8::1]:443                               bracketed
// In the compressed form the text alone may not tell whether the last group is
// a port: both readings can be valid addresses. Such a side is Maybe and the
// line's protocol decides (TCP and UDP carry ports, the others do not).

#include <QString>
#include <QStringView>

namespace ipv6_side {

enum class Port { None, Present, Maybe };

struct Side {
    bool isIpv6 = false;
    Port port = Port::None;
    QString address;         // canonical text (RFC 5952) of the whole token
    QString addressLessPort; // Present or Maybe: canonical text without the last group
    QString portText;        // Present or Maybe: the last group, decimal digits
};

// The canonical compressed text (RFC 5952: lower case, no leading zeros, the
// longest run of two or more zero groups as "::", IPv4-mapped as
// ::ffff:a.b.c.d) of an IPv6 address without brackets or port, or an empty
// text when text is not one.
QString canonical(QStringView text);

// Reads a side's text (blanks around it are ignored). isIpv6 is false for
// anything that is not an IPv6 address, with or without a port: such sides
// are cut by the IPv4 rules. Texts with fewer than two colons are rejected
// at once, so IPv4 sides cost next to nothing.
Side read(QStringView text);

// What an address line's following line says about ports: Present for a
// TCP or UDP protocol line, None for ICMP, IPV6-ICMP, IGMP and PROTO:n,
// Maybe for a line that is no protocol line.
Port portsByProtocolLine(QStringView line);

} // namespace ipv6_side
