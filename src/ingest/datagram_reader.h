#pragma once

// DatagramReader: takes the datagrams of a bound UDP socket off it on a
// thread of its own, which does nothing else. So the kernel's receive buffer
// (a few hundred kilobytes on most systems, a few tens of milliseconds of a
// storm) only has to hold what arrives in the moments this thread needs,
// whatever the thread that handles the datagrams is busy with meanwhile.
//
//   DatagramReader reader(socket.socketDescriptor(), [] { ...queue a call to the handling thread... });
//   QNetworkDatagram d;
//   while (reader.take(d)) ...   // on the handling thread, oldest first
//   reader.stop();               // before the socket closes; what waits is dropped
//
// wake is called on the reader's thread whenever a datagram arrives to find
// nothing waiting; a handler that leaves datagrams waiting calls again on
// its own (hasWaiting()). What waits is bounded (kMaxWaiting datagrams,
// kMaxWaitingBytes): past that the reader leaves datagrams in the socket,
// where the kernel drops (and counts) what its buffer cannot hold.
// The socket must stay open until stop() (or the destructor) has returned.

#include <QNetworkDatagram>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class DatagramReader {
public:
    static constexpr size_t kMaxWaiting = 65536;
    static constexpr qint64 kMaxWaitingBytes = 32 * 1024 * 1024;

    DatagramReader(qintptr descriptor, std::function<void()> wake);
    ~DatagramReader();
    DatagramReader(const DatagramReader&) = delete;
    DatagramReader& operator=(const DatagramReader&) = delete;

    // The oldest datagram waiting; false when none is.
    bool take(QNetworkDatagram& datagram);
    bool hasWaiting() const;
    // Ends the thread; what still waits is dropped.
    void stop();

private:
    void run();
    // Reads what the socket holds until it is empty or the queue full.
    void drain(std::vector<char>& buffer);
    bool full() const; // m_mutex held

    const int m_descriptor;
    const std::function<void()> m_wake;
    int m_stopSignal = -1; // an eventfd that ends the thread's wait on the socket
    mutable std::mutex m_mutex;
    std::condition_variable m_taken;
    std::deque<QNetworkDatagram> m_waiting;
    qint64 m_waitingBytes = 0;
    std::atomic_bool m_stop {false};
    std::thread m_thread; // last: starts once the rest is set up
};
