/*
 * Reads one address side of an alert line as IPv6 and decides whether its last group is a port.
 * read trims blanks, rejects tokens with fewer than two colons, and sends bracketed tokens to
 * readBracketed. Other tokens are tried twice through canonical: once whole and once without the
 * text after the last colon. canonical parses the text into eight 16-bit words and writes them in
 * compressed lower-case form. When both readings succeed, the side is Maybe, and
 * portsByProtocolLine on the following line decides.
 */
#include "ingest/ipv6_side.h"

#include "geo/ipv6_address.h"

#include <array>

namespace ipv6_side {

namespace {

// Packs the sixteen bytes from geo::parseIpv6 into eight big-endian words, so bytes 0x20 and 0x01
// become 0x2001; on failure words is not written.
bool parse(QStringView text, std::array<quint16, 8>* words)
{
    quint8 bytes[16];
    if (!geo::parseIpv6(text, &bytes))
        return false;
    for (int i = 0; i < 8; ++i)
        (*words)[size_t(i)] = quint16(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return true;
}

QString format(const std::array<quint16, 8>& w)
{
    // IPv4-mapped means words 0 to 4 are zero and word 5 is 0xffff. The last two words give the
    // four octets, so 0xc0a8 and 0x0101 print as ::ffff:192.168.1.1.
    const bool mapped = w[0] == 0 && w[1] == 0 && w[2] == 0 && w[3] == 0 && w[4] == 0 && w[5] == 0xffff;
    if (mapped)
        return QStringLiteral("::ffff:%1.%2.%3.%4").arg(w[6] >> 8).arg(w[6] & 0xff).arg(w[7] >> 8).arg(w[7] & 0xff);

    // The longest run of zero groups, the first of equal ones; a single zero
    // group is written out.
    int bestStart = -1, bestLength = 1;
    // bestLength starts at 1, so only a run of two or more replaces, and the strict comparison
    // keeps the first of equal runs. For 1:0:0:2:0:0:0:3 the run at word 4 (length 3) beats the
    // one at word 1, giving 1:0:0:2::3.
    for (int i = 0; i < 8;) {
        if (w[size_t(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && w[size_t(j)] == 0)
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    // Written into a fixed buffer: one allocation per address.
    char16_t text[40];
    // Eight groups of four digits and seven colons fill at most 39 of the 40 slots.
    int length = 0;
    for (int i = 0; i < 8; ++i) {
        // Writes "::" and jumps past the run. The separator check below then adds no third colon,
        // so an all-zero lead gives "::1" and a trailing run gives "1::".
        if (i == bestStart) {
            text[length++] = u':';
            text[length++] = u':';
            i += bestLength - 1;
            continue;
        }
        if (length > 0 && text[length - 1] != u':')
            text[length++] = u':';
        const quint16 group = w[size_t(i)];
        bool started = false;
        // Leading zero digits are skipped, but the last digit (shift 0) is always written, so a
        // zero group prints as "0".
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (group >> shift) & 0xF;
            if (digit == 0 && !started && shift > 0)
                continue;
            started = true;
            text[length++] = char16_t(digit < 10 ? u'0' + digit : u'a' + digit - 10);
        }
    }
    return QString(reinterpret_cast<const QChar*>(text), length);
}

// Accepts one to five ASCII digits with a value up to 65535; leading zeros pass, so "00080" is a
// port.
bool isPortNumber(QStringView text)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value <= 65535;
}

// Only spaces and tabs are trimmed.
QStringView trimmedBlanks(QStringView text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// The address is the text between '[' and the first ']'. A missing ']' or an invalid address gives
// a side with isIpv6 false. A bare address has port None; ":digits" after it gives Present, with
// addressLessPort equal to address. Anything else discards the address too.
Side readBracketed(QStringView token)
{
    Side side;
    const qsizetype close = token.indexOf(u']');
    if (close < 0)
        return side;
    side.address = canonical(token.mid(1, close - 1));
    if (side.address.isEmpty())
        return side;
    const QStringView rest = token.mid(close + 1);
    if (rest.isEmpty()) {
        side.isIpv6 = true;
        return side;
    }
    if (!rest.startsWith(u':') || !isPortNumber(rest.mid(1)))
        return Side();
    side.isIpv6 = true;
    side.port = Port::Present;
    side.addressLessPort = side.address;
    side.portText = rest.mid(1).toString();
    return side;
}

} // namespace

// Empty when the text does not parse.
QString canonical(QStringView text)
{
    std::array<quint16, 8> words {};
    return parse(text, &words) ? format(words) : QString();
}

Side read(QStringView text)
{
    const QStringView token = trimmedBlanks(text);
    const qsizetype colons = token.count(u':');
    if (colons < 2)
        return Side();
    if (token.startsWith(u'['))
        return readBracketed(token);

    // Without "::" the group count tells: nine groups (eight colons) can only
    // be an address and a port, and an address read whole leaves no room for
    // one. Only the compressed form can be read both ways.
    const bool compressed = token.contains(u"::");
    Side side;
    // Eight colons without "::" mean nine groups, so the whole reading is skipped.
    if (compressed || colons < 8)
        side.address = canonical(token);
    const qsizetype lastColon = token.lastIndexOf(u':');
    const QStringView last = token.mid(lastColon + 1);
    // The port reading is tried on compressed tokens or when the whole reading failed. For
    // fe80::4180:9133:cb27:eb47:5353 both readings are valid addresses.
    if ((compressed || side.address.isEmpty()) && isPortNumber(last))
        side.addressLessPort = canonical(token.first(lastColon));
    const bool whole = !side.address.isEmpty();
    const bool lessPort = !side.addressLessPort.isEmpty();
    if (!whole && !lessPort)
        return Side();
    side.isIpv6 = true;
    if (lessPort) {
        side.portText = last.toString();
        // Both readings valid give Maybe; only the shortened one gives Present.
        side.port = whole ? Port::Maybe : Port::Present;
    }
    return side;
}

// TCP and UDP must stand alone or be followed by a space, so "TCPX" is not matched. The other
// names match as prefixes and are checked after them.
Port portsByProtocolLine(QStringView line)
{
    const QStringView text = trimmedBlanks(line);
    for (QLatin1String withPorts : {QLatin1String("TCP"), QLatin1String("UDP")}) {
        if (text.startsWith(withPorts) && (text.size() == 3 || text[3] == u' '))
            return Port::Present;
    }
    for (QLatin1String without : {QLatin1String("ICMP"), QLatin1String("IPV6-ICMP"), QLatin1String("IGMP"),
                                  QLatin1String("PROTO:")}) {
        if (text.startsWith(without))
            return Port::None;
    }
    return Port::Maybe;
}

} // namespace ipv6_side
