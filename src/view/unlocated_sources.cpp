#include "view/unlocated_sources.h"

#include <QHostAddress>

namespace {

// Longer than any address text (an IPv6 address with an IPv4 tail is 45).
constexpr qsizetype kLongestAddress = 64;

// A dotted IPv4 address as its canonical text writes it (four parts of one to
// three digits, none above 255, no leading zero): the number, the first part
// in the top byte. Any other text, even one that reads as an address, gives false.
bool canonicalIpv4(QStringView text, quint32* number)
{
    if (text.size() < 7 || text.size() > 15)
        return false;
    quint32 value = 0;
    int part = 0, digits = 0, parts = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const char16_t c = i < text.size() ? text[i].unicode() : u'.';
        if (c == u'.') {
            if (digits == 0 || ++parts > 4)
                return false;
            value = value << 8 | quint32(part);
            part = digits = 0;
        } else if (c >= u'0' && c <= u'9') {
            if ((digits > 0 && part == 0) || ++digits > 3)
                return false;
            part = part * 10 + (c - u'0');
            if (part > 255)
                return false;
        } else {
            return false;
        }
    }
    if (parts != 4)
        return false;
    *number = value;
    return true;
}

} // namespace

QByteArray UnlocatedSources::addressKey(const QString& source)
{
    if (source.isEmpty() || source.size() > kLongestAddress)
        return {};
    // The common case without a parse into QHostAddress and back to text:
    // the same key as below gives for the same address.
    if (quint32 v4 = 0; canonicalIpv4(source, &v4))
        return QByteArray(reinterpret_cast<const char*>(&v4), sizeof v4);
    QHostAddress address;
    if (!address.setAddress(source) || !address.scopeId().isEmpty() || address.toString() != source)
        return {};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v4 = address.toIPv4Address();
        return QByteArray(reinterpret_cast<const char*>(&v4), sizeof v4);
    }
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char*>(v6.c), sizeof v6.c);
}

void UnlocatedSources::add(const QString& source)
{
    ++m_alerts;
    if (full())
        return;
    if (quint32 v4 = 0; canonicalIpv4(source, &v4)) {
        m_ipv4.insert(v4);
        return;
    }
    const QByteArray key = addressKey(source);
    if (!key.isEmpty())
        m_others.insert(key);
}

void UnlocatedSources::clear()
{
    m_alerts = 0;
    m_ipv4.clear();
    m_others.clear();
}
