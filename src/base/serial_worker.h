#pragma once

// SerialWorker: one job at a time on a thread of its own, so the caller can
// prepare the next job while the last one runs.
//   SerialWorker worker;
//   worker.start([&] { ... }); // waits for the job before, then hands this one over
//   worker.wait();             // until the job handed over has ended
// The thread starts with the first job and ends with the worker, after the
// job still running. A job must not throw. start() and wait() are called
// from one thread at a time (not always the same one); what a job touches is
// the caller's again once wait() returns.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class SerialWorker {
public:
    SerialWorker() = default;
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void start(std::function<void()> job);
    void wait();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_job; // set while a job waits or runs
    bool m_quit = false;
    std::thread m_thread;
};
