#pragma once

// LogResumePoint: where the last read of a log file stopped, so that the next
// automatic read of the same file reads only what was appended since.
//   LogImportRequest r; r.resume = point (may be null); r.keepResumePoint = true;
//   LogImportResult res = importAlertLog(r);   // res.resumePoint: for the next read
//
// It keeps the file's identity (device and inode), the offset of the end of
// the last complete line (a point where the reader held nothing: no line
// without its end, no IPv6 line waiting for its protocol line), hashes of the
// first 4 KiB and of the last 4 KiB before that offset, the settings the read
// ran with, the event table's last rowid after the read, and the reader as it
// stood at that offset with its minute histogram and stamp clock.
//
// fits() says whether a file is that log, only grown: the same device and
// inode, at least as long, both hashed windows unchanged, the same settings.
// Anything else (a rotated, replaced, truncated or rewritten log, a changed
// setting) means the log is read whole; so does an event table changed since
// (the caller compares lastRowid()).
//
// States: made by a read that ended at a clean point; spent by the read that
// goes on from it (take()), whatever that read ends with. Not thread-safe:
// handed from thread to thread, used by one at a time. Failure: a file that
// cannot be read for the hashes gives no point (fits() false, mark() nothing).

#include "ingest/alert_reader.h"
#include "ingest/log_format.h"
#include "ingest/minute_histogram.h"

#include <QString>

#include <memory>
#include <optional>

class QFile;
class StampClock;

class LogResumePoint {
public:
    // A read's reader with what it writes to and reads with: the reader
    // refers to *histogram and *clock, which therefore live on the heap.
    struct ReaderState {
        std::unique_ptr<MinuteHistogram> histogram;
        std::unique_ptr<StampClock> clock;
        std::unique_ptr<AlertReader> reader; // made from the first block when null
        LogFormat format = LogFormat::Full;

        ReaderState();
        ReaderState(ReaderState&&) noexcept;
        ReaderState& operator=(ReaderState&&) noexcept;
        ~ReaderState();
    };

    // Where in which file a read stopped.
    struct FileMark {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 offset = 0;
        size_t headHash = 0; // the first 4 KiB (or less, up to offset)
        size_t tailHash = 0; // the 4 KiB before offset (or less)
        bool operator==(const FileMark&) const = default;
    };

    // The mark of an open file at offset; nothing when it cannot be read.
    // The file's position is left as it was.
    static std::optional<FileMark> mark(QFile& file, qint64 offset);

    LogResumePoint(QString settings, FileMark mark, qint64 lastRowid, ReaderState state);

    // Whether file is the log this point was taken from, only grown, read
    // with the same settings.
    bool fits(QFile& file, const QString& settings) const;
    qint64 offset() const { return m_mark.offset; }
    // The event table's largest rowid when the read that made this point committed.
    qint64 lastRowid() const { return m_lastRowid; }
    // The reader state to go on with; the point is spent.
    ReaderState take() { return std::move(m_state); }

private:
    QString m_settings;
    FileMark m_mark;
    qint64 m_lastRowid;
    ReaderState m_state;
};
