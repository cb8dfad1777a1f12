#include "ingest/realtime_batch_store.h"

#include <QFileInfo>
#include <QObject>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kNiceness = 5;

// from's datagrams moved to the end of to, in order, from left empty; by a
// swap when to holds none (the usual case), so nothing is moved one by one.
void moveToEnd(std::vector<RealtimeDatagram>& from, std::vector<RealtimeDatagram>& to)
{
    if (to.empty())
        to.swap(from);
    else
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
}

} // namespace

RealtimeBatchStore::RealtimeBatchStore(Delivery deliver)
    : m_deliver(std::move(deliver))
    , m_writer(m_store, m_geo)
    , m_thread([this] { run(); })
{
    // The console counts unlocated sources itself, within bounds.
    m_writer.setKeepsUnlocatedAddresses(false);
}

RealtimeBatchStore::~RealtimeBatchStore()
{
    drain();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

bool RealtimeBatchStore::open(const QString& storePath, const geoipcity& geo, QString* error)
{
    QString reason;
    if (!m_store.open(storePath, &reason)) {
        if (error)
            *error = QObject::tr("イベント表 %1 を開けません。\n（%2）")
                         .arg(QFileInfo(storePath).fileName(), reason);
        return false;
    }
    // A reader never opened has nothing to give: sources stay unlocated, as with it.
    m_geo.geoip_open_as(geo);
    return true;
}

void RealtimeBatchStore::close() { m_store.close(); }

bool RealtimeBatchStore::keepHistory(const LiveHistoryOptions& options, QString* error)
{
    m_writer.setHistory(nullptr);
    if (!m_history.open(options, error))
        return false;
    m_writer.setHistory(m_history.appender());
    return true;
}

bool RealtimeBatchStore::post(std::vector<RealtimeDatagram>&& datagrams)
{
    moveToEnd(datagrams, m_handing);
    if (m_handing.empty())
        return true;
    // The window thread never waits for the storing thread: while it holds
    // the queue, the datagrams stay here for the next post.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    handOn();
    return true;
}

void RealtimeBatchStore::handOn()
{
    const bool wasEmpty = m_queue.empty();
    moveToEnd(m_handing, m_queue);
    // The storing thread wakes for a first datagram or a full round; while it
    // gathers, more datagrams need not wake it.
    if (wasEmpty || m_queue.size() >= kRoundSize)
        m_changed.notify_all();
}

void RealtimeBatchStore::drain()
{
    std::unique_lock lock(m_mutex);
    if (!m_handing.empty())
        handOn();
    ++m_draining;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    --m_draining;
}

void RealtimeBatchStore::run()
{
    // Yields to the window thread when both want a core: a round may wait a
    // little, the event loop should not.
    ::setpriority(PRIO_PROCESS, ::gettid(), kNiceness);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_queue.empty() || m_stop; });
        if (m_queue.empty())
            return;
        m_changed.wait_for(lock, std::chrono::milliseconds(kGatherMs),
            [this] { return m_queue.size() >= kRoundSize || m_stop || m_draining > 0; });
        std::vector<RealtimeDatagram> round = takeRound();
        m_busy = true;
        lock.unlock();
        m_deliver(storeRound(round));
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

std::vector<RealtimeDatagram> RealtimeBatchStore::takeRound()
{
    // A round is mostly the whole queue, taken by a swap: the lock is held
    // for moments, so the window thread seldom finds it taken.
    std::vector<RealtimeDatagram> round;
    if (m_queue.size() <= kRoundSize) {
        round.swap(m_queue);
        return round;
    }
    round.assign(std::make_move_iterator(m_queue.begin()),
        std::make_move_iterator(m_queue.begin() + qsizetype(kRoundSize)));
    m_queue.erase(m_queue.begin(), m_queue.begin() + qsizetype(kRoundSize));
    return round;
}

RealtimeBatchStore::Outcome RealtimeBatchStore::storeRound(std::vector<RealtimeDatagram>& round)
{
    Outcome outcome;
    // One transaction per round; should another connection hold the store,
    // the rows go in one by one instead.
    const bool transaction = m_store.begin();
    const bool history = m_history.begin();
    outcome.alerts.resize(round.size());
    for (size_t i = 0; i < round.size(); ++i) {
        handle(round[i], outcome.alerts[i], outcome);
        outcome.bytes += round[i].packet.data().size();
    }
    QString error;
    // The live rows stay even when the history cannot take them.
    if (history && !m_history.flush(&outcome.lastError))
        m_history.rollback();
    if (transaction && !m_store.commit(&error)) {
        m_history.rollback();
        m_store.rollback();
        outcome.lastError = error;
        for (RealtimeAlert& a : outcome.alerts) {
            outcome.failures += a.stored ? 1 : 0;
            a.stored = false;
        }
    }
    m_history.commit(&outcome.lastError);
    outcome.portsOutOfRange = m_writer.portsOutOfRange();
    return outcome;
}

void RealtimeBatchStore::handle(const RealtimeDatagram& datagram, RealtimeAlert& out, Outcome& outcome)
{
    if (!datagram.counted) {
        ++outcome.received;
        if (!datagram.sensor.isEmpty())
            ++outcome.receivedPerSensor[datagram.sensor];
    }
    m_decoder.decode(datagram.packet.data(), m_text);
    out.alert = sensor_datagram::parse(m_text);
    out.sensor = datagram.sensor;
    const SensorAlert& a = out.alert;
    const QStringView stamp = QStringView(m_text).left(m_text.indexOf(u','));
    AlertFacts facts = m_history.facts(datagram.packet.senderAddress(), stamp);
    if (!datagram.sensor.isEmpty())
        facts.sensor = datagram.sensor; // the name the link's list gives its sender
    if (!m_writer.addlist(a.sip, a.sport, a.dip, a.dport, a.message, a.wtime, facts)) {
        ++outcome.failures;
        outcome.lastError = m_writer.lastError();
    } else {
        out.stored = !a.sip.isEmpty();
    }
    if (a.sip.isEmpty())
        return;
    m_geo.GeoIP_record_by_addr(a.sip);
    out.country = m_geo.country();
    out.city = EventWriter::cleanCity(m_geo.city());
    out.latitude = m_geo.latitude();
    out.longitude = m_geo.longtude();
}
