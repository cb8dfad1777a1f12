/*
 * Takes and checks a resume point's fingerprint of a log file. mark() reads the open file's
 * device, inode and size with fstat, then hashes up to 4 KiB at the start and up to 4 KiB just
 * before the offset with pread, which leaves the file's position alone. fits() needs the same
 * settings, a reader not yet taken, and a fresh mark at the stored offset equal to the kept one.
 */
#include "ingest/log_resume_point.h"

#include "base/stamp_clock.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kWindow = 4096;

// The hash of length bytes at from; nothing when they cannot all be read.
std::optional<size_t> hashOf(int fd, qint64 from, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    // Loops because pread may return fewer bytes than asked; a zero (end of file) or an error
    // gives no hash.
    while (done < length) {
        const ssize_t got = ::pread(fd, bytes.data() + done, size_t(length - done), off_t(from + done));
        if (got <= 0)
            return std::nullopt;
        done += got;
    }
    return qHash(QByteArrayView(bytes));
}

} // namespace

LogResumePoint::ReaderState::ReaderState() = default;
LogResumePoint::ReaderState::ReaderState(ReaderState&&) noexcept = default;
LogResumePoint::ReaderState& LogResumePoint::ReaderState::operator=(ReaderState&&) noexcept = default;
LogResumePoint::ReaderState::~ReaderState()
{
    // The reader refers to *histogram and *clock, so it is dropped first, whatever the member
    // order.
    reader.reset(); // before what it refers to
}

std::optional<LogResumePoint::FileMark> LogResumePoint::mark(QFile& file, qint64 offset)
{
    struct stat info { };
    const int fd = file.handle();
    // A file that is not open, or is now shorter than the offset (truncated), gives no mark.
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size < offset)
        return std::nullopt;
    // With offset 100, the window is 100 and both hashes cover bytes 0..99.
    const qint64 window = std::min(kWindow, offset);
    const std::optional<size_t> head = hashOf(fd, 0, window);
    const std::optional<size_t> tail = hashOf(fd, offset - window, window);
    if (!head || !tail)
        return std::nullopt;
    return FileMark { quint64(info.st_dev), quint64(info.st_ino), offset, *head, *tail };
}

LogResumePoint::LogResumePoint(QString settings, FileMark mark, qint64 lastRowid, ReaderState state)
    : m_settings(std::move(settings))
    , m_mark(mark)
    , m_lastRowid(lastRowid)
    , m_state(std::move(state))
{
}

bool LogResumePoint::fits(QFile& file, const QString& settings) const
{
    // A point whose state was taken has a null reader, so a spent point never fits.
    if (settings != m_settings || !m_state.reader)
        return false;
    const std::optional<FileMark> now = mark(file, m_mark.offset);
    return now && *now == m_mark;
}
