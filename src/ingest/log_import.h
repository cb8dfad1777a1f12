#pragma once

// The alert log import used by the console (on a worker thread) and by the
// orvanta-import tool:
//   LogImportResult r = importAlertLog({workingFile, programDir, storePath, geoFolder});
// It opens its own store connection and geo reader, so it may run on any
// thread while other connections read the store. The calling thread reads,
// parses and locates; a second thread inserts the rows (and hands them to the
// history) in the log's order, a few batches behind.

#include "ingest/import_cycle_summary.h"
#include "ingest/log_format.h"
#include "ingest/minute_histogram.h"
#include "ingest/read_history.h"
#include "store/event_writer.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class LogResumePoint;

struct LogImportRequest {
    QString workingFile; // as the settings give it; resolved by resolveWorkingFile
    QString programDir; // folder of the executable: country.txt, relative working files
    QString storePath; // existing event store file (table log)
    QString geoFolder; // folder holding the geo database (geoDataFile(geoFolder))
    bool clearFirst = true; // "delete from log" in the same transaction first
    // "auto" (recognised from the first lines), "full", "fast", "eve", "snort3json".
    QString logFormat = QStringLiteral("auto");
    QString sensorZone {}; // the sensor's zone for year-less stamps: "" (this computer's), "UTC" or an IANA name
    // The history the read's alerts also go to (off by default); its source
    // name defaults to workingFile, its reference time to the file's
    // modification time, its sensor to the log file's name.
    HistoryReadOptions history {};
    // Where the last read of this log stopped (log_resume_point.h): when the
    // file only grew since, and the table and settings are as that read left
    // them, only the appended bytes are read, onto the table as it is (the
    // point is spent then); otherwise the log is read whole. Only with clearFirst.
    std::shared_ptr<LogResumePoint> resume {};
    // Hand back a point for the next read (LogImportResult::resumePoint).
    bool keepResumePoint = false;
};

struct LogImportProgress {
    qint64 alertsRead = 0; // address lines scanned so far
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
};

struct LogImportResult {
    bool ok = false;
    bool cancelled = false; // stopped through the cancel flag (ok is false)
    QString error; // set when !ok; names the file or store at fault
    qint64 alertsStored = 0;
    qint64 skippedEmptySource = 0; // address lines without a usable source address
    qint64 linesCut = 0; // lines longer than 64 KiB, read only up to there
    qint64 minutesOutOfRange = 0; // time stamps that gave no histogram slot
    qint64 bytesAtOpen = 0; // size of the log when it was opened
    qint64 bytesRead = 0; // what was read up to its end
    // Where the read started: 0 for a whole read, else the end of what an
    // earlier read took (only the appended bytes were read, and the counts,
    // but for the histogram, are of those only).
    qint64 resumedAt = 0;
    // Where the next read may go on (when asked for, and the read ended at
    // a clean point); null otherwise.
    std::shared_ptr<LogResumePoint> resumePoint;
    // The log got shorter while it was read (rotated or truncated): what was
    // stored is what was there, but less than the log held at the start.
    bool logShrank() const { return bytesRead < bytesAtOpen; }
    ReadCounts counts; // what became of every address line (the read's summary)
    LogFormat format = LogFormat::Full; // the format the log was read in (when ok)
    MinuteHistogram histogram; // the whole file's alerts per minute and last alert date (when ok)
    double seconds = 0;
    // The history could not take the read, though the event table did
    // (Japanese, naming the history); empty otherwise.
    QString historyError;

    // Takes what the writer counted over the whole read (rows stored, sources
    // skipped, unlocated alerts, ports out of range) into the result.
    void takeWriterCounts(const EventWriter& writer)
    {
        alertsStored = writer.rowsStored();
        skippedEmptySource = writer.skippedEmptySource();
        counts.unlocatedAlerts = writer.unlocatedAlerts();
        counts.unlocatedAddresses = writer.unlocatedAddresses();
        counts.portsOutOfRange = writer.portsOutOfRange();
    }
};

// Resolves the working file, reads its format (fixed by request.logFormat, or
// recognised from the first lines: a log in no format read is refused), then in ONE transaction runs "delete from log"
// (when clearFirst) and one insert per alert; a read that goes on from
// request.resume deletes nothing and reads from where the point stands. On any failure (file missing or
// unreadable, store or geo data not openable, a failed insert) or on cancel it
// rolls back, so the previous table stays as it was, and returns ok = false
// with the reason, in Japanese, naming the file at fault (a system error
// text may follow in brackets). Only a regular file is read: a FIFO, device
// or socket is refused, and so is a file that is not text (a NUL byte in its
// first megabyte, or no line that reads as text). progress is called once before the first read, about
// every 100 ms, and once at the end, on the calling thread; cancel, when set, is polled as
// often and aborts the import.
LogImportResult importAlertLog(const LogImportRequest& request,
    const std::function<void(const LogImportProgress&)>& progress = {},
    const std::atomic_bool* cancel = nullptr);

// For an import whose log shrank while it was read: which log, how much it
// held at the start and how much was read (Japanese, for the operator).
// Empty when the log did not shrink.
QString logShrankMessage(const LogImportResult& result, const QString& path);

// The opening rule, for native paths: backslashes are read as folder
// separators; an absolute path (also a UNC path "\\host\share\x", which reads
// as "//host/share/x") is used as given; a relative one, or one that starts
// with a single backslash, is taken inside programDir ("url\alert.ids" and
// "\alert.ids" -> programDir/url/alert.ids, programDir/alert.ids). Pure:
// touches no file.
QString resolveWorkingFile(const QString& workingFile, const QString& programDir);
