#pragma once

// SerialWorker: jobs run one at a time, in the order given, on a thread of
// its own, so the caller can prepare the next job while the last one runs.
//   SerialWorker worker;       // or SerialWorker worker(3): up to three jobs wait
//   worker.start([&] { ... }); // waits while `depth` jobs wait already, then hands this one over
//   worker.wait();             // until every job handed over has ended
// The thread starts with the first job and ends with the worker, after the
// jobs still to run. A job must not throw, and is destroyed on the worker's
// thread once it has run. start() and wait() are called from one thread at a
// time (not always the same one); what the jobs touch is the caller's again
// once wait() returns.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SerialWorker {
public:
    explicit SerialWorker(size_t depth = 1)
        : m_depth(depth < 1 ? 1 : depth)
    {
    }
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void start(std::function<void()> job);
    void wait();

private:
    void run();

    const size_t m_depth;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs; // waiting, then the one running (at the front)
    bool m_quit = false;
    std::thread m_thread;
};
