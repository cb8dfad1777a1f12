#include "ingest/log_import.h"

#include "geo/geoipcity.h"
#include "ingest/alert_log_parser.h"
#include "ingest/line_splitter.h"
#include "ingest/log_text_decoder.h"
#include "store/event_store.h"
#include "store/event_writer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace {

constexpr qint64 kBlockSize = 1 << 20;
constexpr qint64 kProgressMs = 100;
const QString kCancelled = QStringLiteral("the import was cancelled");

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

    bool readFile(QFile& file)
    {
        m_status.bytesTotal = file.size();
        m_clock.start();
        QByteArray block(kBlockSize, Qt::Uninitialized);
        const auto onLine = [this](QByteArrayView line) { scan(line); };
        bool first = true;
        checkCancel();
        while (m_failed.isEmpty()) {
            const qint64 got = file.read(block.data(), kBlockSize);
            if (got < 0) {
                m_failed = QStringLiteral("%1: read error: %2").arg(file.fileName(), file.errorString());
                break;
            }
            if (got == 0)
                break;
            QByteArrayView bytes(block.constData(), got);
            if (first && bytes.startsWith("\xEF\xBB\xBF"))
                bytes = bytes.sliced(3); // a UTF-8 byte order mark is not text
            first = false;
            m_splitter.feed(bytes, onLine);
            m_status.bytesDone += got;
        }
        if (m_failed.isEmpty()) {
            m_splitter.finish(onLine);
            while (m_failed.isEmpty() && m_parser.finish(m_record))
                store();
        }
        checkCancel();
        report();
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
                m_record.wtime))
            m_failed = m_writer.lastError();
        countRecord(m_result.counts, m_record, m_writer.rowsStored() != before);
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
        if (m_cancel && m_cancel->load(std::memory_order_relaxed) && m_failed.isEmpty())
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
};

LogImportResult failed(LogImportResult result, const QString& error)
{
    result.ok = false;
    result.error = error;
    return result;
}

} // namespace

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(
            result, QStringLiteral("%1: cannot open the alert log: %2").arg(path, file.errorString()));

    QString error;
    EventStore store;
    if (!store.open(request.storePath, &error))
        return failed(result, error);
    geoipcity geo;
    if (!geo.geoip_open(geoDataFile(request.geoFolder), QVariant(), request.programDir, &error))
        return failed(result, error);

    EventWriter writer(store, geo);
    ImportRun run(writer, result, progress, cancel);
    bool ok = store.begin(&error)
        && (!request.clearFirst || store.exec(QStringLiteral("delete from log"), {}, &error));
    if (ok && !run.readFile(file)) {
        ok = false;
        error = run.failure();
    }
    ok = ok && store.commit(&error);
    if (!ok) {
        store.rollback();
        result.cancelled = error == kCancelled;
        result.alertsStored = 0;
        return failed(result, error);
    }
    result.ok = true;
    result.alertsStored = writer.rowsStored();
    result.skippedEmptySource = writer.skippedEmptySource();
    result.counts.unlocatedAlerts = writer.unlocatedAlerts();
    result.counts.unlocatedAddresses = writer.unlocatedAddresses();
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    return result;
}
