#include "store/history_appender.h"

#include <QHashFunctions>

#include <algorithm>
#include <utility>

namespace {

// Past this many identities, those more than an hour older than the newest
// are forgotten: identical alerts share one microsecond, and a log is written
// in time order, so an identity met again after an hour is out of reach.
constexpr qsizetype kForgetAbove = 50000;
constexpr qint64 kRememberUs = qint64(3600) * 1000 * 1000;

// originKey: the hash of the source's name, which is long (a path, a URL)
// and changes seldom.
quint64 identityHash(const HistoryAlert& alert, quint64 originKey)
{
    // Not kept anywhere: the process's own hash seed is fine.
    return qHashMulti(
        0, originKey, alert.instantUs, alert.event, alert.sip, alert.sport, alert.dip, alert.dport);
}

} // namespace

HistoryAppender::HistoryAppender(HistoryBackend& backend, AlertOrigin origin, qint64 readTimeUs)
    : m_backend(backend)
    , m_origin(std::move(origin))
    , m_originKey(qHash(m_origin.name))
    , m_readTimeUs(readTimeUs)
    , m_forgetAbove(kForgetAbove)
{
    m_batch = takeSpentBatch();
}

HistoryAppender::~HistoryAppender() { rollback(); }

bool HistoryAppender::begin(QString* error)
{
    rollback();
    m_counts = {};
    m_error.clear();
    m_sendOk = true;
    if (!m_backend.begin(&m_error)) {
        if (error)
            *error = m_error;
        return false;
    }
    m_open = true;
    return true;
}

bool HistoryAppender::add(HistoryAlert alert)
{
    if (!m_open) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("履歴 %1 への書き込みが始まっていません。").arg(m_backend.describe());
        return false;
    }
    if (alert.instantUs == AlertFacts::kNoInstant)
        alert.instantUs = m_readTimeUs;
    // The origin's texts are not copied here: one text shared by every alert
    // would have its count raised here and lowered by the worker, alert
    // after alert.
    if (m_batch.origins.empty() || m_originChanged)
        m_batch.origins.emplace_back(m_batch.alerts.size(), m_origin);
    m_originChanged = false;
    m_batch.keys.push_back(m_originKey);
    m_batch.alerts.push_back(std::move(alert));
    return m_batch.alerts.size() < kBatchSize || send();
}

void HistoryAppender::Batch::clear()
{
    alerts.clear();
    keys.clear();
    origins.clear();
}

// Runs where the batch is written (the worker, or the caller in flush()),
// which then owns the backend; the batches come in the order they were added.
bool HistoryAppender::write(Batch& batch, QString* error)
{
    fillOrigins(batch);
    return assignOrdinals(batch, error) && m_backend.append(batch.alerts, &m_counts, error);
}

void HistoryAppender::fillOrigins(Batch& batch)
{
    for (size_t o = 0; o < batch.origins.size(); ++o) {
        const AlertOrigin& origin = batch.origins[o].second;
        const size_t end = o + 1 < batch.origins.size() ? batch.origins[o + 1].first : batch.alerts.size();
        for (size_t i = batch.origins[o].first; i < end; ++i) {
            HistoryAlert& alert = batch.alerts[i];
            alert.sourceKind = origin.kind;
            alert.sourceName = origin.name;
            if (alert.sensor.isEmpty())
                alert.sensor = origin.sensor;
        }
    }
}

bool HistoryAppender::assignOrdinals(Batch& batch, QString* error)
{
    // The keys hold the origin's hash of each alert: they become the identities'.
    for (size_t i = 0; i < batch.alerts.size(); ++i)
        batch.keys[i] = identityHash(batch.alerts[i], batch.keys[i]);
    // The table is far larger than the caches: each look-up's line is
    // fetched a few alerts ahead.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < batch.alerts.size(); ++i) {
        if (i + kAhead < batch.keys.size())
            m_seen.prefetch(batch.keys[i + kAhead]);
        if (!assignOrdinal(batch.alerts[i], batch.keys[i], error))
            return false;
    }
    return true;
}

bool HistoryAppender::assignOrdinal(HistoryAlert& alert, quint64 key, QString* error)
{
    IdentityCounts::Entry& seen = m_seen.find(key); // a count of 0 is a first meeting
    if (seen.count == 0) {
        seen.instantUs = alert.instantUs;
        // Rows of this batch are not in the history yet: a first meeting has
        // none there.
        if (m_continue && !m_backend.identicalCount(alert, &seen.count, error))
            return false;
    }
    alert.ordinal = seen.count++;
    if (alert.instantUs > m_newestUs)
        m_newestUs = alert.instantUs;
    if (m_seen.size() > m_forgetAbove)
        forgetOld();
    return true;
}

void HistoryAppender::forgetOld()
{
    const qint64 before = m_newestUs - kRememberUs;
    m_seen.forgetBefore(before);
    // A busy hour keeps many: the next sweep waits until they have doubled,
    // so sweeping stays a small share of the work.
    m_forgetAbove = std::max(kForgetAbove, 2 * m_seen.size());
}

bool HistoryAppender::send()
{
    // A batch that failed fails the read: nothing more is sent.
    if (!m_sendOk)
        return settle();
    if (!m_worker)
        m_worker = std::make_unique<SerialWorker>(kBatchesWaiting + 1);
    // The batch goes with the job, is emptied there once written (the
    // storing thread, which fills batches, is the busiest) and comes back
    // for its room.
    m_worker->start([this, batch = std::move(m_batch)]() mutable {
        if (m_sendOk) {
            QString error;
            if (!write(batch, &error)) {
                m_sendError = error;
                m_sendOk = false;
            }
        }
        batch.clear();
        std::lock_guard lock(m_spentMutex);
        m_spent.push_back(std::move(batch));
    });
    m_batch = takeSpentBatch();
    return true;
}

HistoryAppender::Batch HistoryAppender::takeSpentBatch()
{
    Batch batch;
    {
        std::lock_guard lock(m_spentMutex);
        if (!m_spent.empty()) {
            batch = std::move(m_spent.back());
            m_spent.pop_back();
        }
    }
    batch.alerts.reserve(kBatchSize);
    batch.keys.reserve(kBatchSize);
    return batch;
}

bool HistoryAppender::settle()
{
    if (m_worker)
        m_worker->wait();
    if (m_sendOk)
        return true;
    m_error = m_sendError;
    return false;
}

bool HistoryAppender::flush()
{
    if (!settle())
        return false;
    if (m_batch.alerts.empty())
        return true;
    const bool ok = write(m_batch, &m_error);
    m_batch.clear();
    return ok;
}

bool HistoryAppender::commit(QString* error)
{
    bool ok = m_open && flush();
    ok = ok && m_backend.commit(&m_error);
    if (!ok)
        rollback();
    m_open = false;
    if (!ok && error)
        *error = m_error;
    return ok;
}

void HistoryAppender::rollback()
{
    if (m_worker)
        m_worker->wait();
    if (!m_open)
        return;
    m_backend.rollback();
    m_batch.clear();
    m_counts = {};
    m_open = false;
}
