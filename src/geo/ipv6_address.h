#pragma once

#include <QStringView>
#include <QtGlobal>

namespace geo {

// Reads IPv6 text (full, compressed or with a dotted IPv4 tail; no brackets,
// port or zone) into 16 bytes, network order. Returns false, leaving *bytes
// untouched, for anything else.
bool parseIpv6(QStringView text, quint8 (*bytes)[16]);

// Whether an IPv6 address is IPv4-mapped (::ffff:a.b.c.d); *ipnum then holds
// the IPv4 address, its first octet in the top byte.
bool mappedIpv4(const quint8 (&bytes)[16], quint32* ipnum);

} // namespace geo
