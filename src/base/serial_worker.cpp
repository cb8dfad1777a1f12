#include "base/serial_worker.h"

SerialWorker::~SerialWorker()
{
    if (!m_thread.joinable())
        return;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_jobs.empty(); });
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void SerialWorker::start(std::function<void()> job)
{
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_jobs.size() < m_depth; });
        m_jobs.push_back(std::move(job));
    }
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_changed.notify_all();
}

void SerialWorker::wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_jobs.empty(); });
}

void SerialWorker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_jobs.empty() || m_quit; });
        if (m_jobs.empty())
            return;
        std::function<void()>& job = m_jobs.front(); // stays put: only this thread pops
        lock.unlock();
        job();
        lock.lock();
        std::function<void()> done = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_changed.notify_all();
        lock.unlock();
        done = nullptr; // what the job holds goes here, outside the lock
        lock.lock();
    }
}
