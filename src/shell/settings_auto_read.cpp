#include "shell/settings_auto_read.h"

bool AutoReadSchedule::tick(int intervalMinutes)
{
    if (intervalMinutes <= 0)
        return false;
    ++m_ticks;
    // 64-bit: an interval near INT_MAX must not wrap the comparison.
    if (static_cast<long long>(m_ticks) > 2LL * intervalMinutes) {
        m_ticks = 0;
        return true;
    }
    return false;
}
