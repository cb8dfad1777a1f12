#pragma once

// History alerts for the tests of the history's views: one source, one
// destination, an event and a source address, with or without a location
// (Tokyo at 35.5, 139.25).

#include "store/history_backend.h"

namespace testsupport {

inline HistoryAlert historyAlert(qint64 instantUs, const QString& event = QStringLiteral("ICMP PING"),
                                 const QString& sip = QStringLiteral("198.51.100.7"), bool located = true,
                                 const QString& sensor = QStringLiteral("sensor-a"))
{
    HistoryAlert a;
    a.sourceName = QStringLiteral("/var/log/snort/alert");
    a.instantUs = instantUs;
    a.stamp = QStringLiteral("12/05-14:23:45.123456");
    a.wtime = QStringLiteral("12/05-14:23:45");
    a.sensor = sensor;
    a.sip = sip;
    a.sport = 3345;
    a.dip = QStringLiteral("192.0.2.1");
    a.dport = 80;
    a.protocol = QStringLiteral("TCP");
    a.event = event;
    if (located) {
        a.city = QStringLiteral("Tokyo");
        a.country = QStringLiteral("JP");
        a.latitude = QStringLiteral("35.5");
        a.longitude = QStringLiteral("139.25");
    }
    return a;
}

} // namespace testsupport
