#include "ingest/log_import.h"

#include "base/cancel_flag.h"
#include "geo/geoipcity.h"
#include "ingest/alert_log_parser.h"
#include "ingest/line_splitter.h"
#include "base/log_text_decoder.h"
#include "store/event_store.h"
#include "store/event_writer.h"
#include "store/report_indexes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QDateTime>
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

// Reads, decodes, scans and stores one file. Transactions are the caller's.
class ImportRun {
public:
    ImportRun(EventWriter& writer, LogImportResult& result,
        const std::function<void(const LogImportProgress&)>& progress, const std::atomic_bool* cancel)
        : m_writer(writer)
        , m_result(result)
        , m_parser(result.histogram)
        , m_progress(progress)
        , m_cancel(cancel)
    {
    }

    // path: the file's name for messages (a file opened by descriptor has none).
    bool readFile(QFile& file, const QString& path)
    {
        m_status.bytesTotal = file.size();
        m_clock.start();
        report(); // nothing read yet
        QByteArray block(kBlockSize, Qt::Uninitialized);
        const auto onLine = [this](QByteArrayView line) { scan(line); };
        bool first = true;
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
            if (first && bytes.startsWith("\xEF\xBB\xBF"))
                bytes = bytes.sliced(3); // a UTF-8 byte order mark is not text
            // A NUL near the start: a binary file (geo data, an archive, a
            // log saved as UTF-16), whose "lines" would only store garbage.
            if (first && bytes.contains('\0')) {
                m_failed = notTextMessage(
                    path, QStringLiteral("最初の %1 MB に NUL バイトがあります").arg(kBlockSize >> 20));
                break;
            }
            first = false;
            m_splitter.feed(bytes, onLine);
            m_status.bytesDone += got;
        }
        if (m_failed.isEmpty()) {
            m_splitter.finish(onLine);
            while (m_failed.isEmpty() && m_parser.finish(m_record))
                store();
        }
        if (m_failed.isEmpty() && m_sawLines && !m_sawText)
            m_failed = notTextMessage(path, QStringLiteral("テキストとして読める行が一つもありません"));
        checkCancel();
        report();
        m_result.bytesAtOpen = m_status.bytesTotal;
        m_result.bytesRead = m_status.bytesDone;
        m_result.linesCut = m_splitter.linesCut();
        m_result.counts.linesCut = m_result.linesCut;
        m_result.minutesOutOfRange = m_parser.minutesOutOfRange();
        return m_failed.isEmpty();
    }

    const QString& failure() const { return m_failed; }

private:
    void scan(QByteArrayView bytes)
    {
        if (!m_failed.isEmpty())
            return;
        if (!m_sawText)
            noteText(bytes);
        if (isAddressLine(bytes))
            store();
        if ((m_splitter.lines() & 255) == 0) {
            checkCancel();
            if (m_clock.elapsed() >= m_lastReport + kProgressMs)
                report();
        }
    }

    void store()
    {
        ++m_status.alertsRead;
        const qint64 before = m_writer.rowsStored();
        if (!m_writer.addlist(m_record.sip, m_record.sport, m_record.dip, m_record.dport, m_record.wmsg,
                m_record.wtime, m_record.facts))
            m_failed = m_writer.lastError();
        countRecord(m_result.counts, m_record, m_writer.rowsStored() != before);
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

    // Most lines of a log hold neither marker; they are skipped undecoded
    // (unless a held IPv6 line waits for this one's protocol).
    bool isAddressLine(QByteArrayView bytes)
    {
        if (!AlertLogParser::mayMatter(bytes) && !m_parser.holding())
            return false;
        m_decoder.decode(bytes, m_line);
        return m_parser.scanLine(m_line, m_record);
    }

    void checkCancel()
    {
        if (cancelled(m_cancel) && m_failed.isEmpty())
            m_failed = kCancelled;
    }

    void report()
    {
        m_lastReport = m_clock.elapsed();
        if (m_progress)
            m_progress(m_status);
    }

    EventWriter& m_writer;
    LogImportResult& m_result;
    AlertLogParser m_parser;
    LineSplitter m_splitter;
    LogTextDecoder m_decoder;
    const std::function<void(const LogImportProgress&)>& m_progress;
    const std::atomic_bool* m_cancel;
    QElapsedTimer m_clock;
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

    EventWriter writer(store, geo);
    // The history's transaction is open before the event table's and
    // commits after it, so a failed or cancelled read keeps neither.
    ReadHistory history(request.history);
    const AlertOrigin origin { AlertOrigin::Kind::Log, request.workingFile, QFileInfo(path).fileName() };
    if (!history.open(origin, file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() * 1000, &error))
        return failed(result, error);
    history.attach(writer);
    ImportRun run(writer, result, progress, cancel);
    // A new table is written in bulk: its report indexes are built once at
    // the end instead of row by row.
    bool ok = report_indexes::beginBulkWrite(store, request.clearFirst, &error);
    if (ok && !run.readFile(file, path)) {
        ok = false;
        error = run.failure();
    }
    ok = ok && history.flush(&error) && report_indexes::finishBulkWrite(store, &error);
    if (!ok) {
        history.rollback();
        store.rollback();
        result.cancelled = error == kCancelled;
        result.alertsStored = 0;
        return failed(result, error);
    }
    result.ok = true;
    result.takeWriterCounts(writer);
    history.commit(result);
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    return result;
}
