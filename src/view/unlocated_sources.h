#pragma once

// UnlocatedSources: the alerts a live feed stored whose source the geo data
// has no place for, and the distinct source addresses among them, for the
// map's caption.
//
//   UnlocatedSources unlocated;
//   unlocated.add(alert.sip);           // once per stored, unlocated alert
//   plotter.setUnlocated(unlocated.count());
//
// Only a source that is an address, written as the store keeps addresses
// (dotted IPv4 or canonical IPv6), is tracked as one; any other text counts
// as an alert only. At most kMaxAddresses addresses are kept (a few bytes
// each); once that many are known, new ones are no longer told apart and
// full() says the address count is a lower bound.

#include "view/map_plot.h"

#include <QByteArray>
#include <QSet>
#include <QString>

class UnlocatedSources {
public:
    static constexpr int kMaxAddresses = 100000;

    void add(const QString& source);
    void clear();
    UnlocatedCount count() const { return { m_alerts, addresses() }; }
    bool full() const { return addresses() >= kMaxAddresses; }

    // The address's packed form (4 or 16 bytes), or empty when source is not
    // an address as the store writes one.
    static QByteArray addressKey(const QString& source);

private:
    qint64 addresses() const { return qint64(m_ipv4.size()) + qint64(m_others.size()); }

    qint64 m_alerts = 0;
    QSet<quint32> m_ipv4; // most sources, kept as their number
    QSet<QByteArray> m_others; // the keys of the rest (IPv6)
};
