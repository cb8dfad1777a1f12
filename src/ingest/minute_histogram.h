#pragma once

#include "base/text_rules.h"

#include <QString>

#include <array>

// Alerts per minute of the day: 1,441 counters, index hours * 60 + minutes
// (0 to 1,439 are used), together with the date of the last alert read, which
// the activity chart prints. Filled by the alert sources and the drill-down.
class MinuteHistogram {
public:
    static constexpr int kSlots = 1441;

    // Every counter back to 0. The last alert date is left as it is.
    void clear();
    // Adds one alert at hours * 60 + minutes. A minute outside 0..1440 has no
    // slot and is not counted; returns whether it was.
    bool count(int hours, int minutes);
    bool countSlot(int slot);

    int at(int slot) const { return (slot >= 0 && slot < kSlots) ? m_counts[size_t(slot)] : 0; }
    int max() const;
    long long total() const;
    // Successful counts since construction (clear() does not reset it), so a
    // scanner can tell whether one line was counted without summing.
    qint64 countsMade() const { return m_countsMade; }

    const QString& lastAlertDate() const { return m_lastAlertDate; }
    void setLastAlertDate(const QString& date) { m_lastAlertDate = date; }
    // Copied into the date's own buffer: a reader setting it line after line
    // allocates nothing.
    void setLastAlertDate(QStringView date) { text_rules::assign(m_lastAlertDate, date); }

private:
    std::array<int, kSlots> m_counts {};
    QString m_lastAlertDate;
    qint64 m_countsMade = 0;
};
