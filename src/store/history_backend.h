#pragma once

// The history: every alert any source stored, kept with its instant, source,
// sensor and location across reads and restarts. HistoryBackend is the
// storage behind it: an SQLite file (orvanta-history.db, the default) or a
// MariaDB database shared by several consoles. The backend-independent rules
// (identity ordinals, batching, retention timing) live above it, in the
// history appender and the history service; a backend only stores, queries
// and prunes.
//
// Identity: source kind + source name + instant + event + source address and
// port + destination address and port + ordinal (the alert's rank among
// identical alerts of the same source, 0 for the first). A backend keeps that
// as a unique key and ignores a row it already holds, so re-reading the same
// log or day adds nothing.
//
// Threads: one backend instance per thread (each opens its own connection);
// several instances, threads and processes may use the same history at once.

#include "store/alert_facts.h"
#include "store/history_plot.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <span>
#include <vector>

struct HistoryAlert {
    AlertOrigin::Kind sourceKind = AlertOrigin::Kind::Log;
    QString sourceName;
    qint64 instantUs = 0; // UTC microseconds
    qint64 ordinal = 0;
    QString stamp;
    QString sensor;
    QString sip;
    int sport = 0;
    QString dip;
    int dport = 0;
    QString protocol;
    QString event;
    QString rule;
    int priority = 0;
    QString classification;
    // The location as the event table stores it (texts; empty when unlocated).
    QString city;
    QString country;
    QString latitude;
    QString longitude;
    // The event table's time text for this alert, as the source wrote it there.
    QString wtime;
};

// A period [fromUs, toUs) and a sensor (empty: every sensor).
struct HistoryFilter {
    qint64 fromUs = std::numeric_limits<qint64>::min();
    qint64 toUs = std::numeric_limits<qint64>::max();
    QString sensor;

    bool holds(qint64 instantUs) const { return instantUs >= fromUs && instantUs < toUs; }
};

struct HistoryAppendCounts {
    qint64 added = 0; // rows new to the history
    qint64 alreadyKept = 0; // rows it held already (same identity)
};

class HistoryBackend {
public:
    virtual ~HistoryBackend() = default;

    // Appends a batch in one transaction; rows already kept are ignored and
    // counted. False with *error (naming the history) when the batch could
    // not be stored: then nothing of it is. Within begin() .. commit() the
    // batch joins that transaction instead (a failed batch then fails it all).
    virtual bool append(std::span<const HistoryAlert> batch, HistoryAppendCounts* counts, QString* error) = 0;
    // One transaction over many batches (a whole read): begin(), append() ...,
    // then commit(), or rollback() to leave the history as it was before
    // begin(). Other connections' writes wait while it is open.
    virtual bool begin(QString* error) = 0;
    virtual bool commit(QString* error) = 0;
    virtual void rollback() = 0;
    // How many alerts of the same source, instant, event, addresses and ports
    // the history holds (the next ordinal when a read goes on where an earlier
    // read of the same source stopped).
    virtual bool identicalCount(const HistoryAlert& alert, qint64* count, QString* error) = 0;

    virtual bool count(const HistoryFilter& filter, qint64* count, QString* error) = 0;
    // Alert counts per bucket of bucketUs microseconds (aligned to the Unix
    // epoch), only buckets holding alerts, in time order; one list per sensor
    // when perSensor (sensor set on each), else sensor empty.
    struct Bucket {
        qint64 startUs = 0;
        qint64 count = 0;
        QString sensor;
    };
    virtual bool buckets(const HistoryFilter& filter, qint64 bucketUs, bool perSensor, std::vector<Bucket>* out,
                         QString* error) = 0;
    // Calls onAlert for every alert of the filter in time order (instant,
    // then the order they were added); onAlert returns false to stop early.
    virtual bool alerts(const HistoryFilter& filter, const std::function<bool(const HistoryAlert&)>& onAlert,
                        QString* error) = 0;
    // The same alerts in time order (those of one instant in any order), with
    // only what the map, chart and event list need: a backend may read them
    // much faster than whole alerts.
    virtual bool plots(const HistoryFilter& filter, const std::function<bool(const HistoryPlot&)>& onPlot,
                       QString* error)
    {
        HistoryPlot plot;
        return alerts(filter, [&](const HistoryAlert& a) {
            plot.instantUs = a.instantUs;
            plot.event = a.event;
            plot.sip = a.sip;
            plot.setPlace(a.latitude, a.longitude);
            return onPlot(plot);
        }, error);
    }
    virtual bool sensors(QStringList* out, QString* error) = 0;
    // Removes alerts older than beforeUs, then the oldest until the history
    // takes at most maxBytes (0: no size limit). Works in small transactions,
    // so readers and writers are held only briefly.
    virtual bool prune(qint64 beforeUs, qint64 maxBytes, qint64* removed, QString* error) = 0;
    // A short name for messages: the file path, or "MariaDB server/database".
    virtual QString describe() const = 0;
};
