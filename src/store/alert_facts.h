#pragma once

// AlertFacts: what a source knows of an alert beyond its event-table row (the
// row's texts are addlist's arguments). Plain data, filled by the readers and
// handed through the event writer to the history, which keeps it with the row
// and the location found.
//   AlertFacts f; f.instantUs = clock.instant(...); f.stamp = "12/05-14:23:45.123456";
//   writer.addlist(sip, sport, dip, dport, wmsg, wtime, f);

#include <QString>

#include <limits>

struct AlertFacts {
    // No instant known (a stamp that did not read): the history then keeps
    // the alert at the read's own time.
    static constexpr qint64 kNoInstant = std::numeric_limits<qint64>::min();

    qint64 instantUs = kNoInstant; // UTC, microseconds since 1970-01-01T00:00:00Z
    QString stamp; // the time stamp as the sensor wrote it (with microseconds and any year or offset)
    QString protocol; // "TCP", "UDP", "ICMP", ... as the source names it; empty when unknown
    QString rule; // "gid:sid:rev"; empty when unknown
    int priority = 0; // 0 when unknown
    QString classification; // empty when unknown
    QString sensor; // the sensor's name; empty: the source's own name is taken

    bool hasInstant() const { return instantUs != kNoInstant; }
};

// Where a read's alerts come from; part of every history alert's identity.
struct AlertOrigin {
    enum class Kind { Log, Sql, Realtime };
    Kind kind = Kind::Log;
    // Log: the path or URL as the settings give it; Sql: "<data source> <yyyy-mm-dd>";
    // Realtime: the sender's address.
    QString name;
    QString sensor; // the sensor name for alerts whose facts name none

    static QString kindText(Kind kind); // "log", "sql", "udp"
};
