#include "base/serial_worker.h"

SerialWorker::~SerialWorker()
{
    if (!m_thread.joinable())
        return;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_job; });
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void SerialWorker::start(std::function<void()> job)
{
    wait();
    {
        std::lock_guard lock(m_mutex);
        m_job = std::move(job);
    }
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_changed.notify_all();
}

void SerialWorker::wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_job; });
}

void SerialWorker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_job || m_quit; });
        if (!m_job)
            return;
        lock.unlock();
        m_job();
        lock.lock();
        m_job = nullptr;
        m_changed.notify_all();
    }
}
