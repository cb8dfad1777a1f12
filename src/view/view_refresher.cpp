#include "view/view_refresher.h"

#include <algorithm>

ViewRefresher::ViewRefresher(int intervalMs, QObject* parent)
    : QObject(parent)
    , m_intervalMs(std::max(0, intervalMs))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ViewRefresher::flush);
}

void ViewRefresher::request(int views)
{
    if (views == 0)
        return;
    m_pending |= views;
    if (m_timer.isActive())
        return;
    const qint64 since = m_sinceLast.isValid() ? m_sinceLast.elapsed() : m_intervalMs;
    m_timer.start(int(std::max<qint64>(0, m_intervalMs - since)));
}

void ViewRefresher::flush()
{
    m_timer.stop();
    const int views = m_pending;
    if (views == 0)
        return;
    m_pending = 0;
    m_sinceLast.start();
    Q_EMIT refresh(views);
}
