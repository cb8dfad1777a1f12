#include "ingest/log_import.h"

#include "base/cancel_flag.h"
#include "geo/geoipcity.h"
#include "ingest/alert_reader.h"
#include "ingest/alert_store_thread.h"
#include "ingest/log_format.h"
#include "base/stamp_clock.h"
#include "ingest/line_splitter.h"
#include "ingest/log_resume_point.h"
#include "base/log_text_decoder.h"
#include "store/event_store.h"
#include "store/event_writer.h"
#include "store/report_indexes.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kBlockSize = 1 << 20;
constexpr qint64 kProgressMs = 100;
const QString kCancelled = QStringLiteral("ログの読み取りを中止しました。");

QString nativePath(const QString& path) { return QDir::toNativeSeparators(path); }

QString notTextMessage(const QString& path, const QString& why)
{
    return QStringLiteral("アラートログ %1 はテキストのファイルではありません（%2）。"
                          "アラートログのファイルを指定してください。")
        .arg(nativePath(path), why);
}

bool isBlank(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Text as a log holds it: no replacement character (bytes that are neither
// UTF-8 nor CP932) and no control character but the tab.
bool readsAsText(const QString& line)
{
    return std::none_of(line.begin(), line.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\uFFFD' || u == 0x7F || (u < 0x20 && u != u'\t' && u != u'\r');
    });
}

// Reads one file through the reader of its format and stores its alerts
// through an AlertStoreThread while it reads on. Transactions are the caller's.
class ImportRun {
public:
    // state: the reader to go on with (from startAt), or one without a reader yet
    // (a whole read: made from the first block).
    ImportRun(EventWriter& writer, LogImportResult& result, std::optional<LogFormat> format,
        LogResumePoint::ReaderState& state, const std::function<void(const LogImportProgress&)>& progress,
        const std::atomic_bool* cancel)
        : m_writer(writer)
        , m_result(result)
        , m_format(format)
        , m_state(state)
        , m_reader(state.reader)
        , m_progress(progress)
        , m_cancel(cancel)
    {
    }

    // path: the file's name for messages (a file opened by descriptor has none);
    // startAt: where a read that goes on starts (file is read from there).
    bool readFile(QFile& file, const QString& path, qint64 startAt = 0)
    {
        m_status.bytesTotal = file.size();
        m_status.bytesDone = startAt;
        m_elapsed.start();
        report(); // nothing read yet
        m_storing.emplace(m_writer, m_result.counts);
        QByteArray block(kBlockSize, Qt::Uninitialized);
        const auto onLine = [this](QByteArrayView line) { scan(line); };
        bool first = !goOn(file, path, startAt);
        checkCancel();
        while (m_failed.isEmpty()) {
            const qint64 got = file.read(block.data(), kBlockSize);
            if (got < 0) {
                m_failed = QStringLiteral("アラートログ %1 を読み取れません（%2）。")
                               .arg(nativePath(path), file.errorString());
                break;
            }
            if (got == 0)
                break;
            QByteArrayView bytes(block.constData(), got);
            if (first && !startReading(bytes, path))
                break;
            first = false;
            m_splitter.feed(bytes, onLine);
            m_status.bytesDone += got;
        }
        QByteArrayView nothing;
        if (first && m_failed.isEmpty())
            startReading(nothing, path); // an empty log: nothing to read, in any format
        if (m_failed.isEmpty() && m_splitter.atLineStart() && !m_reader->holding())
            m_cleanEnd = m_status.bytesDone;
        if (m_failed.isEmpty()) {
            m_splitter.finish(onLine);
            while (m_failed.isEmpty() && m_reader->finish(m_record))
                store();
        }
        if (m_failed.isEmpty())
            m_storing->finish(&m_failed);
        m_storing.reset(); // a failed or cancelled read: what waits is dropped
        if (m_failed.isEmpty() && m_sawLines && !m_sawText)
            m_failed = notTextMessage(path, QStringLiteral("テキストとして読める行が一つもありません"));
        checkCancel();
        report();
        m_result.bytesAtOpen = m_status.bytesTotal;
        m_result.bytesRead = m_status.bytesDone;
        m_result.linesCut = m_splitter.linesCut();
        m_result.counts.linesCut = m_result.linesCut;
        if (m_reader) {
            m_result.minutesOutOfRange = m_reader->minutesOutOfRange() - m_outOfRangeAtStart;
            m_result.counts.lineSkips = m_reader->skips().since(m_skipsAtStart);
        }
        return m_failed.isEmpty();
    }

    const QString& failure() const { return m_failed; }
    // The end of the last complete line when nothing was held there, if the
    // read reached its end so (a later read may go on from there).
    std::optional<qint64> cleanEnd() const { return m_cleanEnd; }
    // The clock of the history the alerts also go to (the writer then has none).
    void setHistoryClock(StampClock* clock) { m_historyClock = clock; }

private:
    // A read that goes on from an earlier one's end: its reader is there,
    // and the log was text.
    bool goOn(QFile& file, const QString& path, qint64 startAt)
    {
        if (!m_reader)
            return false;
        m_result.format = m_state.format;
        m_sawLines = m_sawText = true;
        m_skipsAtStart = m_reader->skips();
        m_outOfRangeAtStart = m_reader->minutesOutOfRange();
        if (!file.seek(startAt))
            m_failed = QStringLiteral("アラートログ %1 を読み取れません（%2）。")
                           .arg(nativePath(path), file.errorString());
        return true;
    }

    // The first block: a byte order mark dropped, a binary file refused, the
    // format fixed or recognised and its reader made.
    bool startReading(QByteArrayView& bytes, const QString& path)
    {
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes = bytes.sliced(3); // a UTF-8 byte order mark is not text
        // A NUL near the start: a binary file (geo data, an archive, a
        // log saved as UTF-16), whose "lines" would only store garbage.
        if (bytes.contains('\0')) {
            m_failed = notTextMessage(
                path, QStringLiteral("最初の %1 MB に NUL バイトがあります").arg(kBlockSize >> 20));
            return false;
        }
        const std::optional<LogFormat> format = m_format ? m_format : recogniseLogFormat(bytes);
        if (!format) {
            // A file without a line of text is refused as such, not for its format.
            LineSplitter lines;
            const auto note = [this](QByteArrayView line) {
                if (!m_sawText)
                    noteText(line);
            };
            lines.feed(bytes, note);
            lines.finish(note);
            m_failed = m_sawLines && !m_sawText
                ? notTextMessage(path, QStringLiteral("テキストとして読める行が一つもありません"))
                : unknownLogFormatMessage(path);
            return false;
        }
        m_result.format = m_state.format = *format;
        m_reader = makeAlertReader(*format, *m_state.histogram, m_state.clock.get());
        return true;
    }

    void scan(QByteArrayView bytes)
    {
        if (!m_failed.isEmpty())
            return;
        if (!m_sawText)
            noteText(bytes);
        if (m_reader->readLine(bytes, m_record))
            store();
        if ((m_splitter.lines() & 255) == 0) {
            checkCancel();
            if (m_elapsed.elapsed() >= m_lastReport + kProgressMs)
                report();
        }
    }

    // Hands the alert to the storing thread; a failed insert there ends the read.
    void store()
    {
        ++m_status.alertsRead;
        if (m_historyClock && !m_record.sip.isEmpty())
            readInstant(m_record.facts);
        // The record goes as it is: the reader fills the one it gets back.
        if (!m_storing->push(std::move(m_record)))
            m_storing->finish(&m_failed);
    }

    // A stored alert's stamp the reader gave no instant for is read once more
    // by the history's clock here, in log order, as the writer would.
    void readInstant(AlertFacts& facts)
    {
        if (!facts.hasInstant() && !facts.stamp.isEmpty())
            facts.instantUs = m_historyClock->instant(facts.stamp).value_or(AlertFacts::kNoInstant);
    }

    // Until one line reads as text; a log's first line mostly does.
    void noteText(QByteArrayView bytes)
    {
        if (isBlank(bytes))
            return;
        m_sawLines = true;
        m_decoder.decode(bytes, m_line);
        m_sawText = readsAsText(m_line);
    }

    void checkCancel()
    {
        if (cancelled(m_cancel) && m_failed.isEmpty())
            m_failed = kCancelled;
    }

    void report()
    {
        m_lastReport = m_elapsed.elapsed();
        if (m_progress)
            m_progress(m_status);
    }

    EventWriter& m_writer;
    LogImportResult& m_result;
    std::optional<LogFormat> m_format; // nothing: recognised from the first block
    LogResumePoint::ReaderState& m_state;
    std::unique_ptr<AlertReader>& m_reader; // the state's; made from the first block on a whole read
    std::optional<qint64> m_cleanEnd;
    LineSkips m_skipsAtStart; // what the reader had counted before this read (one that goes on)
    qint64 m_outOfRangeAtStart = 0;
    StampClock* m_historyClock = nullptr;
    std::optional<AlertStoreThread> m_storing; // while the file is read
    LineSplitter m_splitter;
    LogTextDecoder m_decoder;
    const std::function<void(const LogImportProgress&)>& m_progress;
    const std::atomic_bool* m_cancel;
    QElapsedTimer m_elapsed;
    qint64 m_lastReport = 0;
    LogImportProgress m_status;
    QString m_line;
    AlertRecord m_record;
    QString m_failed;
    bool m_sawLines = false; // a line that is not blank
    bool m_sawText = false; // a line that reads as text
};

// Opens path for reading only when it is a regular file: the open of a FIFO
// would block until a writer comes (for ever, past any cancel), and a device
// or socket is no log. The type is checked on the opened file itself, so a
// name swapped between a check and the open cannot slip through.
bool openRegularFile(const QString& path, QFile& file, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        *error = QStringLiteral("アラートログ %1 を開けません（%2）。").arg(nativePath(path), qt_error_string(why));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = S_ISDIR(info.st_mode)
            ? QStringLiteral("アラートログ %1 はフォルダーです。ログのファイルを指定してください。").arg(nativePath(path))
            : QStringLiteral("アラートログ %1 は通常のファイルではありません（名前付きパイプ、デバイス、ソケットなど）。"
                             "読み取れるのは通常のファイルだけです。")
                  .arg(nativePath(path));
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("アラートログ %1 を開けません（%2）。").arg(nativePath(path), file.errorString());
        return false;
    }
    return true;
}

QString unknownLogFormatSetting(const QString& setting)
{
    return QStringLiteral("ログの形式の設定「%1」は使えません。auto、full、fast、eve、snort3json のどれかを指定してください。")
        .arg(setting);
}

// What a read that goes on from an earlier one must share with it.
QString resumeSettings(const LogImportRequest& request, const QString& path)
{
    const HistoryReadOptions& h = request.history;
    return QStringList { path, request.storePath, request.geoFolder, request.logFormat, request.sensorZone,
        h.location, h.sourceName, h.sensor, h.zone, QString::number(h.year), QString::number(h.referenceUs) }
        .join(QChar(0));
}

// The event table's largest rowid (0 when empty; -1 when it cannot be read).
qint64 lastRowid(EventStore& store)
{
    qint64 rowid = -1;
    store.query(QStringLiteral("select coalesce(max(rowid), 0) from log"), {},
        [&rowid](const QVariantList& row) { rowid = row.value(0).toLongLong(); });
    return rowid;
}

// The point a later read may go on from, when the read ended at one past
// its start and the file can still be marked there.
std::shared_ptr<LogResumePoint> resumePointAfter(const ImportRun& run, QFile& file, const QString& settings,
    EventStore& store, LogResumePoint::ReaderState& state)
{
    if (!run.cleanEnd() || *run.cleanEnd() == 0)
        return nullptr;
    const std::optional<LogResumePoint::FileMark> mark = LogResumePoint::mark(file, *run.cleanEnd());
    const qint64 rowid = lastRowid(store);
    if (!mark || rowid < 0)
        return nullptr;
    return std::make_shared<LogResumePoint>(settings, *mark, rowid, std::move(state));
}

LogImportResult failed(LogImportResult result, const QString& error)
{
    result.ok = false;
    result.error = error;
    return result;
}

} // namespace

QString logShrankMessage(const LogImportResult& result, const QString& path)
{
    if (!result.logShrank())
        return QString();
    return QStringLiteral("アラートログ %1 は読み取りの途中で短くなりました（開いたときは %L2 バイト、読めたのは %L3 バイト）。\n"
                          "表には読めた分の %L4 件だけが入っています。")
        .arg(nativePath(path))
        .arg(result.bytesAtOpen)
        .arg(result.bytesRead)
        .arg(result.alertsStored);
}

QString resolveWorkingFile(const QString& workingFile, const QString& programDir)
{
    QString path = workingFile;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Only a UNC name stands on its own among backslash names: one leading
    // backslash still goes behind the program folder and its backslash.
    const bool uncName = workingFile.startsWith(QLatin1String("\\\\"));
    if (workingFile.startsWith(QLatin1Char('\\')) && !uncName)
        return QDir::cleanPath(programDir + QLatin1Char('/') + path);
    if (QDir::isAbsolutePath(path))
        return path;
    return QDir(programDir).filePath(path);
}

LogImportResult importAlertLog(const LogImportRequest& request,
    const std::function<void(const LogImportProgress&)>& progress, const std::atomic_bool* cancel)
{
    QElapsedTimer clock;
    clock.start();
    LogImportResult result;

    const QString path = resolveWorkingFile(request.workingFile, request.programDir);
    QFile file;
    QString error;
    if (!openRegularFile(path, file, &error))
        return failed(result, error);

    EventStore store;
    if (!store.open(request.storePath, &error))
        return failed(result, error);
    geoipcity geo;
    if (!geo.geoip_open(geoDataFile(request.geoFolder), QVariant(), request.programDir, &error))
        return failed(result, error);

    std::optional<LogFormat> format;
    if (!logFormatFromSetting(request.logFormat, &format))
        return failed(result, unknownLogFormatSetting(request.logFormat));
    // Year-less stamps take their year from the log's time of change.
    const qint64 modifiedUs = file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() * 1000;

    // A log that only grew since the last read, onto the table that read
    // left, goes on where that read stopped: only the appended bytes are read.
    const QString settings = resumeSettings(request, path);
    LogResumePoint::ReaderState state;
    if (request.clearFirst && request.resume && request.resume->fits(file, settings)
        && lastRowid(store) == request.resume->lastRowid()) {
        result.resumedAt = request.resume->offset();
        result.counts.appendedOnly = true;
        state = request.resume->take();
    }
    const bool goesOn = state.reader != nullptr;

    EventWriter writer(store, geo);
    // The history's transaction is open before the event table's and
    // commits after it, so a failed or cancelled read keeps neither.
    ReadHistory history(request.history);
    if (goesOn)
        history.continueEarlierRead();
    const AlertOrigin origin { AlertOrigin::Kind::Log, request.workingFile, QFileInfo(path).fileName() };
    if (!history.open(origin, modifiedUs, &error))
        return failed(result, error);
    history.attach(writer);
    // The writer stores on a thread of its own: stamps are read here, in log order.
    writer.setStampClock(nullptr);
    // One clock for the whole read: the history's when it keeps the read (it
    // knows a URL's Last-Modified and a year fixed by the caller), else one
    // in the sensor's zone with the log's time of change.
    // A read that goes on keeps the clock (and its year roll-over) where it was.
    if (!goesOn) {
        StampClock ownClock(ReadHistory::zone(request.sensorZone), modifiedUs);
        state.histogram = std::make_unique<MinuteHistogram>();
        state.clock = std::make_unique<StampClock>(history.clock() ? *history.clock() : ownClock);
    }
    ImportRun run(writer, result, format, state, progress, cancel);
    // Stamps are read on this thread, in log order, for the history.
    if (history.isOpen())
        run.setHistoryClock(state.clock.get());
    // A new table is written in bulk: its report indexes are built once at
    // the end instead of row by row.
    bool ok = report_indexes::beginBulkWrite(store, request.clearFirst && !goesOn, &error);
    if (ok && !run.readFile(file, path, result.resumedAt)) {
        ok = false;
        error = run.failure();
    }
    ok = ok && history.flush(&error);
    if (ok) {
        result.histogram = *state.histogram;
        if (request.keepResumePoint && !result.logShrank())
            result.resumePoint = resumePointAfter(run, file, settings, store, state);
    }
    ok = ok && report_indexes::finishBulkWrite(store, &error);
    if (!ok) {
        history.rollback();
        store.rollback();
        result.cancelled = error == kCancelled;
        result.alertsStored = 0;
        result.resumePoint.reset();
        return failed(result, error);
    }
    result.ok = true;
    result.takeWriterCounts(writer);
    history.commit(result.counts, &result.historyError);
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    return result;
}
