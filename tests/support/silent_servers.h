#pragma once

// Servers on loopback that stop answering, for the tests of the SQL source's
// timeouts and cancel.
//   SilentListener silent;          // accepts TCP connections, never says a word
//   StallingProxy proxy(3306, "sig_name"); // relays to the port until the client
//                                           // sends the text, then relays nothing
//                                           // on that connection (disarm(): no more)
// Both pick a free port (port()) and stop when destroyed.

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace testsupport {

// A listening socket on 127.0.0.1 (port 0: any free one); -1 on failure.
inline int listenOnLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// The kernel completes each TCP handshake (the backlog); nobody ever accepts
// or answers, as with a server that hangs before its greeting.
class SilentListener {
public:
    SilentListener() { m_fd = listenOnLoopback(m_port); }
    ~SilentListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Relays connections to 127.0.0.1:upstreamPort both ways until a client sends
// a chunk holding trigger; from then on that connection relays nothing in
// either direction (the sockets stay open), as a server that stalls mid-query.
// After loseReplyOnce() the trigger's chunk still reaches the server and only
// the reply is lost, once: a server that did the work and went silent.
class StallingProxy {
public:
    StallingProxy(int upstreamPort, QByteArray trigger)
        : m_upstreamPort(upstreamPort)
        , m_trigger(std::move(trigger))
    {
        m_fd = listenOnLoopback(m_port);
        if (m_fd >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~StallingProxy()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const Pair& p : m_pairs) {
            ::close(p.client);
            ::close(p.server);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    int port() const { return m_port; }
    bool stalled() const { return m_stalled; }
    // From now on the trigger stalls no connection (those stalled stay so).
    void disarm() { m_armed = false; }
    void loseReplyOnce() { m_forwardTrigger = true; }

private:
    struct Pair {
        int client;
        int server;
        bool stalled = false;
    };

    static int connectUpstream(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    // Moves what is waiting on from to to; false when from has closed.
    bool relay(int from, int to, Pair& pair)
    {
        char buffer[65536];
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        if (m_armed && from == pair.client && QByteArrayView(buffer, got).contains(m_trigger)) {
            pair.stalled = true;
            m_stalled = true;
            if (!m_forwardTrigger)
                return true;
            m_armed = false;
            return ::write(to, buffer, size_t(got)) == got;
        }
        return ::write(to, buffer, size_t(got)) == got;
    }

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds { { m_fd, POLLIN, 0 } };
            for (const Pair& p : m_pairs)
                if (!p.stalled)
                    fds.insert(fds.end(), { { p.client, POLLIN, 0 }, { p.server, POLLIN, 0 } });
            if (::poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client >= 0 ? connectUpstream(m_upstreamPort) : -1;
                if (server >= 0)
                    m_pairs.push_back({ client, server });
                else if (client >= 0)
                    ::close(client);
                continue; // the pair list changed under fds
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                for (Pair& p : m_pairs)
                    if (!p.stalled && (p.client == fds[i].fd || p.server == fds[i].fd)
                        && !relay(fds[i].fd, fds[i].fd == p.client ? p.server : p.client, p))
                        p.stalled = true; // closed: nothing more to relay
            }
        }
    }

    int m_upstreamPort;
    QByteArray m_trigger;
    int m_fd = -1;
    int m_port = 0;
    std::atomic_bool m_stop { false };
    std::atomic_bool m_stalled { false };
    std::atomic_bool m_armed { true };
    std::atomic_bool m_forwardTrigger { false };
    std::vector<Pair> m_pairs;
    std::thread m_thread;
};

} // namespace testsupport
