/*
 * Converts IPv6 text to 16 network-order bytes with the system's inet_pton, and extracts the IPv4
 * address from an IPv4-mapped one (ten zero bytes, then FF FF).
 */
#include "geo/ipv6_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace geo {

bool parseIpv6(QStringView text, quint8 (*bytes)[16])
{
    constexpr qsizetype kMaxText = 45; // "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255"
    if (text.isEmpty() || text.size() > kMaxText)
        return false;
    char ascii[kMaxText + 1];
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A NUL would cut the string short, and non-ASCII characters cannot occur in an address.
        if (c == 0 || c >= 0x80)
            return false;
        ascii[i] = char(c);
    }
    ascii[text.size()] = '\0';
    quint8 parsed[16];
    if (inet_pton(AF_INET6, ascii, parsed) != 1)
        return false;
    // Copied only after success, so a failed parse leaves *bytes as it was.
    std::memcpy(*bytes, parsed, 16);
    return true;
}

bool mappedIpv4(const quint8 (&bytes)[16], quint32* ipnum)
{
    for (int i = 0; i < 10; ++i)
        if (bytes[i] != 0)
            return false;
    if (bytes[10] != 0xff || bytes[11] != 0xff)
        return false;
    *ipnum = quint32(bytes[12]) << 24 | quint32(bytes[13]) << 16 | quint32(bytes[14]) << 8 | bytes[15];
    return true;
}

} // namespace geo
