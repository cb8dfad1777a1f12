#pragma once

// LineSkips: the lines of a log that a reader passed over without making an
// alert of them, by reason, for the read's summary. Plain data; each reader
// fills its own and the import copies it into the summary's counts.

#include <QString>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct LineSkips {
    qint64 notAnAlert = 0; // text lines that are no alert (a capture's banner, statistics, a stray line)
    qint64 brokenJson = 0; // lines that read as no JSON object (broken, or cut off at the end of the log)
    qint64 overlong = 0; // JSON lines longer than the 64 KiB a line is read up to: not read
    qint64 notUtf8
        = 0; // JSON lines with bytes that are not UTF-8: read with those bytes replaced (not skipped)
    // EVE records of other event types, by type, in order of first appearance.
    // At most kMaxTypes types are named; the rest count under an empty name.
    static constexpr size_t kMaxTypes = 32;
    std::vector<std::pair<std::string, qint64>> otherEvents;

    void countOtherEvent(std::string_view type);
    qint64 otherEventTotal() const;
    qint64 skippedLines() const { return notAnAlert + brokenJson + overlong; }
    // What was counted after earlier (the same reader's counts at an earlier
    // point): the skips of the lines read since.
    LineSkips since(const LineSkips& earlier) const;
};
