#pragma once

// ReadHistory: what one read of a source needs to keep its alerts in the
// history beside the event table.
//   ReadHistory history(request.history);
//   if (!history.open(origin, referenceUs, &error)) ...;   // off: opens nothing
//   history.attach(writer);
//   ... the read stores through writer ...
//   ok = history.flush(&error) && <event table commits>;
//   ok ? history.commit(result.counts, &result.historyError) : history.rollback();
//
// It opens the backend the options name (one connection for the read's
// thread), an appender for the read's origin in one transaction, and a stamp
// clock in the sensor's zone with the reference time given (the file's
// modification time, a URL's Last-Modified, else the read's own time).
// States: closed -> open -> committed/rolled back; the destructor rolls back
// what was not committed. The writer appends on its own thread (a read's
// storing thread); open, flush, commit and rollback run while it stores nothing.

#include "base/stamp_clock.h"
#include "store/history_appender.h"

#include <QString>

#include <memory>
#include <optional>

class EventWriter;
struct ReadCounts;

// How a read keeps its alerts in the history; an empty location keeps none.
struct HistoryReadOptions {
    QString location; // the history (openHistoryBackend's location); empty: no history
    QString sourceName; // the source's name in the history; empty: the reader's own (the log's path)
    QString sensor; // the sensor's name; empty: the reader's default
    QString zone; // the sensor's zone setting: "" (this computer's), "UTC" or an IANA name
    qint64 referenceUs = AlertFacts::kNoInstant; // the year's reference; none: the reader's default
    int year = 0; // the year of year-less stamps when known; 0: by the reference

    bool on() const { return !location.isEmpty(); }
};

class ReadHistory {
public:
    explicit ReadHistory(HistoryReadOptions options);
    ~ReadHistory();

    // origin: the reader's defaults (name, sensor), which the options' own
    // override; referenceUs: the reader's reference time when the options give none.
    bool open(AlertOrigin origin, qint64 referenceUs, QString* error);
    bool isOpen() const { return m_appender != nullptr; }
    // Before open(): this read goes on where an earlier read of the same
    // source stopped, so the identities' ordinals count on from the history's.
    void continueEarlierRead() { m_continues = true; }
    // The read's stamp clock (nullptr when not open).
    StampClock* clock() { return m_clock ? &*m_clock : nullptr; }
    // Hands the appender and the clock to writer (nothing when not open).
    void attach(EventWriter& writer);
    // Sends what is queued, so only the commit is left once the event table is.
    bool flush(QString* error);
    // Commits and puts the new and already kept counts into counts; a
    // failure goes to *historyError (the event table has committed already).
    void commit(ReadCounts& counts, QString* historyError);
    void rollback();

    // A zone setting as a zone; this computer's zone for one that does not read.
    static QTimeZone zone(const QString& setting);

private:
    HistoryReadOptions m_options;
    std::unique_ptr<HistoryBackend> m_backend;
    std::unique_ptr<HistoryAppender> m_appender;
    std::optional<StampClock> m_clock;
    bool m_continues = false;
};
