/*
 * Reads a UDP socket on a dedicated thread into a bounded queue that another thread empties. run
 * waits on the socket and on an eventfd used only to end that wait. drain then reads datagrams
 * without blocking until the socket is empty or the queue reaches kMaxWaiting datagrams or
 * kMaxWaitingBytes. take hands over the oldest datagram and notifies m_taken, which lets a run
 * blocked on a full queue go on. m_wake is called only when a datagram lands in an empty queue.
 * stop sets m_stop, signals the eventfd, joins the thread and drops what is left.
 */
#include "ingest/datagram_reader.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// The largest UDP payload, so no datagram is cut.
constexpr size_t kLargestDatagram = 65536;

quint16 portOf(const sockaddr_storage& from)
{
    if (from.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(from).sin6_port);
    if (from.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(from).sin_port);
    // Any family other than IPv4 or IPv6 gets port 0.
    return 0;
}

} // namespace

DatagramReader::DatagramReader(qintptr descriptor, std::function<void()> wake)
    : m_descriptor(int(descriptor))
    , m_wake(std::move(wake))
    , m_stopSignal(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_thread([this] { run(); })
{
}

DatagramReader::~DatagramReader()
{
    stop();
    if (m_stopSignal >= 0)
        ::close(m_stopSignal);
}

void DatagramReader::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_taken.notify_all();
    if (m_stopSignal >= 0) {
        const quint64 one = 1;
        // Writing 1 makes the eventfd readable, so a poll waiting without a timeout returns and
        // the loop sees m_stop. The result of the write is not checked.
        [[maybe_unused]] const ssize_t written = ::write(m_stopSignal, &one, sizeof one);
    }
    m_thread.join();
    std::lock_guard lock(m_mutex);
    m_waiting.clear();
    m_waitingBytes = 0;
}

bool DatagramReader::take(QNetworkDatagram& datagram)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting.empty())
            return false;
        datagram = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Subtracting the taken payload keeps m_waitingBytes equal to the sum of the queued
        // payloads, which full() compares with kMaxWaitingBytes.
        m_waitingBytes -= datagram.data().size();
    }
    m_taken.notify_all();
    return true;
}

bool DatagramReader::hasWaiting() const
{
    std::lock_guard lock(m_mutex);
    return !m_waiting.empty();
}

bool DatagramReader::full() const
{
    return m_waiting.size() >= kMaxWaiting || m_waitingBytes >= kMaxWaitingBytes;
}

void DatagramReader::run()
{
    pollfd waits[2] = { { m_descriptor, POLLIN, 0 }, { m_stopSignal, POLLIN, 0 } };
    // Without an eventfd the wait on the socket ends every 50 ms to look at m_stop.
    const int timeoutMs = m_stopSignal >= 0 ? -1 : 50;
    std::vector<char> buffer(kLargestDatagram);
    while (!m_stop) {
        {
            // A full queue waits for the handler to take some.
            std::unique_lock lock(m_mutex);
            // Checking at the top of each pass keeps the thread from reading the socket while the
            // queue is full. stop also notifies m_taken, so this wait ends on shutdown.
            m_taken.wait(lock, [this] { return !full() || m_stop; });
        }
        if (m_stop)
            return;
        // Only readable data on the socket leads to drain. A wake from the eventfd, or a timeout,
        // goes back to the loop test on m_stop.
        if (::poll(waits, m_stopSignal >= 0 ? 2 : 1, timeoutMs) > 0 && (waits[0].revents & POLLIN))
            drain(buffer);
    }
}

void DatagramReader::drain(std::vector<char>& buffer)
{
    for (;;) {
        sockaddr_storage from {};
        socklen_t fromLength = sizeof from;
        // MSG_DONTWAIT makes the read return -1 once the socket is empty, instead of blocking the
        // thread outside poll.
        const ssize_t n = ::recvfrom(m_descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT,
            reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            return; // empty (or an error the next wait reports again)
        QNetworkDatagram datagram(QByteArray(buffer.data(), qsizetype(n)));
        datagram.setSender(QHostAddress(reinterpret_cast<const sockaddr*>(&from)), portOf(from));
        bool wasEmpty = false;
        bool nowFull = false;
        {
            std::lock_guard lock(m_mutex);
            wasEmpty = m_waiting.empty();
            m_waitingBytes += n;
            m_waiting.push_back(std::move(datagram));
            nowFull = full();
        }
        // m_wake is called outside the lock and only when the queue goes from empty to non-empty.
        // A burst that arrives before the handler takes anything therefore causes a single wake.
        if (wasEmpty)
            m_wake();
        if (nowFull)
            return;
    }
}
