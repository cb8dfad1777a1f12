#pragma once

// LiveHistory: the realtime link's side of the history. Every sender is a
// source of its own (its address), named by the sensor list when it is on
// it; an alert's instant is its datagram's stamp read in the sensor's zone
// (the arrival time as the year's reference), else the arrival time.
//   LiveHistory h; h.open(options, &error);
//   per batch: h.begin(); writer.addlist(..., h.facts(sender, stamp)) ...;
//              h.flush(&e); <event table commits>; h.commit(&e) (or h.rollback())
// Off (never opened, or closed) every call does nothing and succeeds, and
// facts() gives no history facts. The identities of a link's alerts are
// remembered across batches (see HistoryAppender). Same thread as the link.

#include "base/console_options.h"
#include "store/history_appender.h"

#include <QHostAddress>
#include <QTimeZone>

#include <memory>

struct LiveHistoryOptions {
    QString location; // the history (openHistoryBackend's location); empty: none
    QString zone; // the sensors' zone setting
    QList<NamedSensor> sensors; // names for senders; an unnamed sender is named by its address
};

class LiveHistory {
public:
    LiveHistory();
    ~LiveHistory();

    // Opens the history (or, with an empty location, turns it off).
    bool open(const LiveHistoryOptions& options, QString* error);
    void close();
    HistoryAppender* appender() const { return m_appender.get(); }

    // Starts a batch; false when off or when the history is busy (the batch
    // is then not kept).
    bool begin();
    // The facts of one datagram from sender with time stamp stamp; sets the
    // source of the alerts added next.
    AlertFacts facts(const QHostAddress& sender, QStringView stamp);
    bool flush(QString* error);
    void commit(QString* error);
    void rollback();

private:
    QString sensorName(const QHostAddress& sender, const QString& address) const;

    LiveHistoryOptions m_options;
    QTimeZone m_zone;
    std::unique_ptr<HistoryBackend> m_backend;
    std::unique_ptr<HistoryAppender> m_appender;
};
