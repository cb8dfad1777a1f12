#pragma once

// EventWriter: the one writer every alert source stores through.
//   EventWriter w(store, geo); w.addlist(sip, sport, dip, dport, wmsg, wtime);
// Each call geolocates the source address and inserts one row into `log` with
// one reused prepared statement. Transactions are the caller's business (the
// log import wraps a whole file in one). One thread at a time, the one using
// the store (the log import hands writer and store to its storing thread for
// the length of the read).

#include "store/alert_facts.h"

#include <QList>
#include <QString>

#include <vector>

class EventStore;
class HistoryAppender;
class StampClock;
class geoipcity;

class EventWriter {
public:
    EventWriter(EventStore& store, geoipcity& geo);

    // Stores one alert. Column values:
    //   sip, dip, event (wmsg), wtime: the texts exactly as given, blanks kept;
    //   sport, dport: the leading number of the text ("3345 " -> 3345, "" -> 0),
    //     0 when that is no whole number from 0 to 65535 (counted);
    //   service_name, protocol: one blank;
    //   city: the reader's city, NUL characters replaced by "-", then trimmed;
    //   country, latitude, longitude: the reader's texts.
    // An empty sIP stores nothing and looks nothing up (counted, returns true).
    // Afterwards currentCity()/currentCountry() hold the stored row's location.
    // Returns false with lastError() set when the insert fails.
    // Repeated addresses are served from a small cache of recent lookups (a
    // source longer than any address is looked up every time), giving
    // the same values as a fresh lookup; on a cache hit the reader itself is not
    // consulted, so read location from currentCity()/currentCountry(), not the reader.
    bool addlist(const QString& sIP, const QString& sport, const QString& dip, const QString& dport,
        const QString& wmsg, const QString& wtime);
    // The same, with what the source knows beyond the row, for the history:
    // a stored row also goes to the history (when one is set) with the
    // location found, its addresses without blanks and its ports as stored.
    // An alert whose facts hold a stamp but no instant is read by the stamp
    // clock (when one is set); one still without an instant is kept at the
    // read's own time. A failed history append fails the call (lastError()).
    bool addlist(const QString& sIP, const QString& sport, const QString& dip, const QString& dport,
        const QString& wmsg, const QString& wtime, const AlertFacts& facts);
    // The same for a reader that gives its texts up: the history takes them
    // instead of sharing them with the reader.
    bool addlist(QString&& sIP, const QString& sport, QString&& dip, const QString& dport, QString&& wmsg,
        QString&& wtime, AlertFacts&& facts);

    // Where stored alerts also go (nullptr: nowhere), and the clock that
    // reads their stamps. Both stay owned by the caller.
    void setHistory(HistoryAppender* history) { m_history = history; }
    void setStampClock(StampClock* clock) { m_clock = clock; }

    // The current city and country: those of the last stored row, shared with
    // the own-site location, which reads and overwrites them.
    const QString& currentCity() const { return m_city; }
    const QString& currentCountry() const { return m_country; }
    void setCurrent(const QString& city, const QString& country);

    qint64 rowsStored() const { return m_rowsStored; }
    qint64 skippedEmptySource() const { return m_skippedEmptySource; }
    // Stored rows whose source the geo data has no location for (empty
    // latitude or longitude), and the distinct such sources.
    qint64 unlocatedAlerts() const { return m_unlocatedAlerts; }
    qint64 unlocatedAddresses() const;
    // Whether unlocatedAddresses() is kept (default true). A live feed that
    // runs for days and counts its sources itself turns it off, so a sender
    // of ever new sources cannot grow the writer without bound.
    void setKeepsUnlocatedAddresses(bool keep) { m_keepUnlocated = keep; }
    // Stored rows with a port that was no port number, stored as 0.
    qint64 portsOutOfRange() const { return m_portsOutOfRange; }
    void resetCounts();
    const QString& lastError() const { return m_lastError; }

    // The city text as stored: NULs become "-", blanks at both ends removed.
    static QString cleanCity(const QString& city);

private:
    struct Location {
        QString sip;
        QString city;
        QString country;
        QString latitude;
        QString longitude;
        bool located = false;
        QByteArray utf8[4]; // city, country, latitude, longitude as bound
    };
    // *fresh: the address was looked up in the geo data, not in the cache.
    const Location& locate(const QString& sIP, bool* fresh);

    bool addToHistory(QString sIP, QString dip, QString wmsg, QString wtime, AlertFacts facts);

    EventStore& m_store;
    geoipcity& m_geo;
    QString m_city;
    QString m_country;
    QByteArray m_utf8[4]; // the row's own texts as UTF-8 (sip, dip, event, wtime), reused from row to row
    std::vector<Location> m_cache; // direct-mapped by address hash
    Location m_uncached; // the last source too long to cache
    const Location* m_stored = nullptr; // the location of the last stored row
    int m_ports[2] = { 0, 0 }; // the last stored row's source and destination ports
    HistoryAppender* m_history = nullptr;
    StampClock* m_clock = nullptr;
    qint64 m_rowsStored = 0;
    qint64 m_skippedEmptySource = 0;
    qint64 m_unlocatedAlerts = 0;
    qint64 m_portsOutOfRange = 0;
    // Unlocated sources as looked up (an address evicted from the cache and
    // met again appears twice); unlocatedAddresses() counts the distinct ones.
    QList<QString> m_unlocatedLookups;
    qsizetype m_compactAt = 0; // set by the constructor
    bool m_keepUnlocated = true;
    void noteUnlocated(const QString& sIP);
    QString m_lastError;
};

// Writes one location into every stored event of source address sIP, with a
// single update statement (values bound, so quotes in a city name are stored
// as they are). An address without rows changes nothing. Returns false with
// *error set when the statement fails.
bool set_cityinfo(EventStore& store, const QString& sIP, const QString& wcity, const QString& wcountry,
                  const QString& wlatitude, const QString& wlongitude, QString* error = nullptr);
