#include "view/unlocated_sources.h"

#include <QHostAddress>

namespace {

// Longer than any address text (an IPv6 address with an IPv4 tail is 45).
constexpr qsizetype kLongestAddress = 64;

} // namespace

QByteArray UnlocatedSources::addressKey(const QString& source)
{
    if (source.isEmpty() || source.size() > kLongestAddress)
        return {};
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
    const QByteArray key = addressKey(source);
    if (!key.isEmpty())
        m_addresses.insert(key);
}

void UnlocatedSources::clear()
{
    m_alerts = 0;
    m_addresses.clear();
}
