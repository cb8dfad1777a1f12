/*
 * Runs the history side of one read. open() settles the origin, the reference time and the stamp
 * clock, then begins the appender's transaction. attach() hands the appender and the clock to the
 * event writer. commit() and rollback() each end with no appender or backend held.
 */
#include "ingest/read_history.h"

#include "ingest/import_cycle_summary.h"
#include "store/event_writer.h"
#include "store/history_location.h"

#include <QDateTime>

ReadHistory::ReadHistory(HistoryReadOptions options)
    : m_options(std::move(options))
{
}

// After a commit the appender is already null, so this rolls back nothing.
ReadHistory::~ReadHistory() { rollback(); }

QTimeZone ReadHistory::zone(const QString& setting)
{
    return StampClock::zoneFromSetting(setting).value_or(QTimeZone::systemTimeZone());
}

bool ReadHistory::open(AlertOrigin origin, qint64 referenceUs, QString* error)
{
    // Off: succeeds without opening anything, so isOpen() stays false and attach, flush and commit
    // do nothing.
    if (!m_options.on())
        return true;
    m_backend = openHistoryBackend(m_options.location, error);
    if (!m_backend)
        return false;
    if (!m_options.sourceName.isEmpty())
        origin.name = m_options.sourceName;
    if (!m_options.sensor.isEmpty())
        origin.sensor = m_options.sensor;
    // With no sensor from the options or the reader, the source's name serves as sensor.
    if (origin.sensor.isEmpty())
        origin.sensor = origin.name;
    const qint64 nowUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    // The reference comes from the options first, then the caller's, then the current time.
    if (m_options.referenceUs != AlertFacts::kNoInstant)
        referenceUs = m_options.referenceUs;
    if (referenceUs == AlertFacts::kNoInstant)
        referenceUs = nowUs;
    m_clock.emplace(zone(m_options.zone), referenceUs);
    if (m_options.year > 0)
        m_clock->setYear(m_options.year);
    m_appender = std::make_unique<HistoryAppender>(*m_backend, std::move(origin), nowUs);
    // Must come before begin() so the ordinals count on from the history's.
    if (m_continues)
        m_appender->continueFrom();
    if (m_appender->begin(error))
        return true;
    // A failed begin() leaves the history closed.
    m_appender.reset();
    m_backend.reset();
    return false;
}

void ReadHistory::attach(EventWriter& writer)
{
    if (!m_appender)
        return;
    writer.setHistory(m_appender.get());
    writer.setStampClock(&*m_clock);
}

bool ReadHistory::flush(QString* error)
{
    if (!m_appender || m_appender->flush())
        return true;
    if (error)
        *error = m_appender->error();
    return false;
}

void ReadHistory::commit(ReadCounts& counts, QString* historyError)
{
    if (!m_appender)
        return;
    counts.historyOn = true;
    // On a failed commit, historyOn is still set but the added and kept counts stay unset.
    if (m_appender->commit(historyError)) {
        counts.historyAdded = m_appender->counts().added;
        counts.historyAlreadyKept = m_appender->counts().alreadyKept;
    }
    m_appender.reset();
    m_backend.reset();
}

void ReadHistory::rollback()
{
    if (m_appender)
        m_appender->rollback();
    m_appender.reset();
    m_backend.reset();
}
