#pragma once

// Automatic reading: Timer2 ticks every 30 seconds while automatic reading is
// on; the import falls due on the tick after 2 x interval ticks, that is every
// interval minutes plus 30 seconds, counted from the start.

class AutoReadSchedule {
public:
    static constexpr int tickMs = 30000;

    // Starts counting from zero (start auto read).
    void restart() { m_ticks = 0; }

    // Counts one tick for an interval in minutes. True when the import is due
    // now; the count then starts again. An interval of 0 or less never falls
    // due (automatic reading is off).
    bool tick(int intervalMinutes);

    int ticks() const { return m_ticks; }

private:
    int m_ticks = 0;
};
