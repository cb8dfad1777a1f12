/*
 * Runs one import cycle started on the GUI thread. The source is a log at a file path, a log
 * fetched over HTTP or HTTPS, or a day read from an SQL database. A URL is downloaded in
 * event-driven steps into url/alert.ids through a QSaveFile, under a deadline that grows with the
 * bytes received, and only a complete download goes on to the worker. The worker thread runs
 * importAlertLog or importSnortDay, optionally reads the store back, and posts its outcome to
 * finish through the event loop; failSoon does the same for errors found in start. finish joins
 * the worker, clears m_running, strips URL passwords from the texts and emits finished.
 */
#include "ingest/import_cycle.h"

#include "ingest/sql_import.h"
#include "store/event_store.h"
#include "store/snort_database.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <limits>

bool isUrlLocation(const QString& location)
{
    // Case-sensitive on purpose: the two spellings the settings have always
    // accepted, plus their https forms. "Http://" stays a file name.
    for (const char* scheme : {"http://", "HTTP://", "https://", "HTTPS://"}) {
        // The scheme is searched for anywhere in the text, not only at its start.
        if (location.contains(QLatin1String(scheme), Qt::CaseSensitive))
            return true;
    }
    return false;
}

QString fetchedLogName() { return QStringLiteral("url\\alert.ids"); }

namespace {

// More hops than a sensor's web server has any reason for: a loop.
constexpr int kMaxRedirects = 20;

} // namespace

ImportCycle::ImportCycle(QObject* parent)
    : QObject(parent)
{
    m_fetchDeadline.setSingleShot(true);
    connect(&m_fetchDeadline, &QTimer::timeout, this, &ImportCycle::onFetchDeadline);
}

ImportCycle::~ImportCycle()
{
    // m_cancel, which the worker's import was handed, is set before the join, so a running read is
    // asked to stop first. disconnect comes before abort, so the reply's finished signal no longer
    // reaches this object while it is being destroyed.
    m_cancel = true;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    if (m_worker.joinable())
        m_worker.join();
}

bool ImportCycle::start(const ImportCycleRequest& request)
{
    // A second start while a cycle runs is refused with false. Each accepted start leads, on every
    // path below, to finish.
    if (m_running)
        return false;
    m_running = true;
    m_cancel = false;
    m_request = request;

    switch (m_request.source) {
    case CycleSource::AlertLog:
        // An empty location fails through the event loop, with a message asking for a file path or
        // a URL.
        if (m_request.logLocation.trimmed().isEmpty())
            failSoon(tr("ログの場所が設定されていません。\n設定画面の path にファイルのパスか URL を入れてください。"));
        else if (isUrlLocation(m_request.logLocation))
            fetch_url_log();
        else
            runWorker(m_request.logLocation);
        break;
    // The SQL source reads no log file, so the worker gets an empty working-file name.
    case CycleSource::SqlDatabase:
        // A date that is not yyyy-mm-dd never reaches the database.
        if (!isSqlDate(m_request.sqlDate))
            failSoon(tr("SQLログ取得日「%1」は日付ではありません。\n年-月-日 (yyyy-mm-dd) の形で入れてください。")
                         .arg(m_request.sqlDate));
        else
            runWorker(QString());
        break;
    }
    return true;
}

void ImportCycle::failSoon(const QString& error)
{
    // Reported from the event loop like every other outcome, never from
    // inside start().
    ImportCycleOutcome outcome;
    outcome.error = error;
    // The outcome is captured by value, and finish runs on a later pass of the event loop, after
    // start has already returned true.
    QMetaObject::invokeMethod(this, [this, outcome] { finish(outcome); }, Qt::QueuedConnection);
}

void ImportCycle::cancel()
{
    // cancel outside a running cycle does nothing.
    if (!m_running)
        return;
    m_cancel = true;
    // During a fetch the reply is aborted; onFetchFinished then sees m_cancel, and fetchFailure
    // reports a cancelled fetch. During the import, only m_cancel is set, and the worker's import
    // reads it.
    if (m_reply)
        m_reply->abort();
}

// --- URL fetch (GUI thread, event driven) -----------------------------------

void ImportCycle::fetch_url_log()
{
    const QString location = m_request.logLocation;
    // StrictMode parsing makes a URL with invalid characters invalid, so it fails the check below.
    const QUrl url(location.trimmed(), QUrl::StrictMode);
    const QString target = QDir(m_request.programDir).filePath(QStringLiteral("url/alert.ids"));

    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        failSoon(tr("ログの URL が正しくありません。\nURL: %1").arg(location));
        return;
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        failSoon(tr("取得したログを保存するフォルダを作れません。\nフォルダ: %1")
                 .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath())));
        return;
    }
    // The document goes to disk as it arrives, into a temporary file that
    // replaces url/alert.ids only once the whole document is there.
    m_download = std::make_unique<QSaveFile>(target);
    if (!m_download->open(QIODevice::WriteOnly)) {
        failSoon(tr("取得したログを保存できません。\nファイル: %1\n（%2）")
                 .arg(QDir::toNativeSeparators(target), m_download->errorString()));
        m_download.reset();
        return;
    }

    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // The transfer timeout aborts a reply on which no data moves for fetchTimeoutMs. fetchFailure
    // reports that abort as OperationCanceledError.
    request.setTransferTimeout(m_request.fetchTimeoutMs);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    m_fetchError.clear();
    m_fetchReceived = 0;
    m_fetchClock.start();
    // Nothing has arrived yet, so the first deadline is fetchDeadlineMs. It is clamped because
    // QTimer takes int milliseconds.
    m_fetchDeadline.start(int(std::min<qint64>(fetchAllowanceMs(), std::numeric_limits<int>::max())));
    m_reply = m_network->get(request);
    // Bounded: the network waits while the disk catches up, so a big log is
    // never held whole in memory.
    m_reply->setReadBufferSize(1 << 20);
    connect(m_reply, &QNetworkReply::readyRead, this, &ImportCycle::onFetchData);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &ImportCycle::fetchProgress);
    connect(m_reply, &QNetworkReply::finished, this, &ImportCycle::onFetchFinished);
}

void ImportCycle::onFetchData()
{
    if (m_reply)
        storeChunk(m_reply);
}

void ImportCycle::storeChunk(QNetworkReply* reply)
{
    // Once an error is recorded, or after m_download is gone, further data is dropped rather than
    // written.
    if (!m_download || !m_fetchError.isEmpty())
        return;
    const QByteArray chunk = reply->readAll();
    m_fetchReceived += chunk.size();
    // A short write records a disk error and aborts the reply, so onFetchFinished reports the disk
    // error instead of a network one.
    if (m_download->write(chunk) != chunk.size()) {
        m_fetchError = tr("取得したログを保存できません。\nファイル: %1\n（%2）")
                           .arg(QDir::toNativeSeparators(m_download->fileName()), m_download->errorString());
        reply->abort();
    }
}

qint64 ImportCycle::fetchAllowanceMs() const
{
    const qint64 perSecond = std::max<qint64>(1, m_request.fetchDeadlineBytesPerSecond);
    // Each full fetchDeadlineBytesPerSecond bytes received adds one second to the base deadline,
    // and a rate below 1 counts as 1. Example: a base of 30000 ms, a rate of 100000 and 250000
    // bytes received give 250000 / 100000 = 2 in integer division, so 32000 ms.
    return m_request.fetchDeadlineMs + m_fetchReceived / perSecond * 1000;
}

void ImportCycle::onFetchDeadline()
{
    if (!m_reply || !m_fetchError.isEmpty())
        return;
    // What arrived since the timer was set has lengthened the allowance.
    const qint64 left = fetchAllowanceMs() - m_fetchClock.elapsed();
    // Continuing the example: if the timer fires at 30000 ms elapsed with 32000 allowed, it is
    // restarted for the 2000 ms left. The fetch fails only when nothing is left.
    if (left > 0) {
        m_fetchDeadline.start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
        return;
    }
    m_fetchError
        = tr("ログの取得が時間切れになりました（%L1 秒たっても、届いたのは %L2 バイトだけでした）。\nURL: %3")
              .arg(m_fetchClock.elapsed() / 1000)
              .arg(m_fetchReceived)
              .arg(m_reply->url().toString());
    m_reply->abort();
}

void ImportCycle::onFetchFinished()
{
    // m_reply is cleared first, so cancel and the destructor no longer abort this reply.
    // deleteLater keeps the reply readable for the rest of this method.
    m_fetchDeadline.stop();
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();

    // Data that arrived after the last readyRead is written only when the transfer itself
    // succeeded.
    if (reply->error() == QNetworkReply::NoError)
        storeChunk(reply);

    // An error recorded by storeChunk or by the deadline takes precedence over what the reply
    // reports.
    QString error = m_fetchError.isEmpty() ? fetchFailure(reply) : m_fetchError;

    // commit is what replaces url/alert.ids. On any error cancelWriting discards the temporary
    // file, and the earlier file stays as it was.
    if (error.isEmpty() && !m_download->commit()) {
        error = tr("取得したログを保存できません。\nファイル: %1\n（%2）")
                    .arg(QDir::toNativeSeparators(m_download->fileName()), m_download->errorString());
    }
    if (!error.isEmpty()) {
        m_download->cancelWriting();
        m_download.reset();
        ImportCycleOutcome outcome;
        outcome.error = error;
        finish(outcome);
        return;
    }
    m_download.reset();
    // The history is updated in m_request before runWorker, and the worker copies it from there.
    keepUrlInHistory(reply);
    runWorker(fetchedLogName());
}

void ImportCycle::keepUrlInHistory(QNetworkReply* reply)
{
    HistoryReadOptions& history = m_request.history;
    history.sourceName = m_request.logLocation.trimmed();
    // A sensor name that is already set is kept; only an empty one takes the host of the reply's
    // URL.
    if (history.sensor.isEmpty())
        history.sensor = reply->url().host();
    const QDateTime modified = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
    // The header's milliseconds become microseconds. Without a valid Last-Modified, referenceUs
    // keeps what the request carried.
    if (modified.isValid())
        history.referenceUs = modified.toMSecsSinceEpoch() * 1000;
}

// Why the finished reply brought no log; empty when it did.
QString ImportCycle::fetchFailure(QNetworkReply* reply) const
{
    const QString url = reply->url().toString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Cancellation is checked first because the abort from cancel also comes back as
    // OperationCanceledError. An abort from the deadline never gets here, since it sets
    // m_fetchError first.
    if (m_cancel)
        return tr("ログの取得を中止しました。\nURL: %1").arg(url);
    switch (reply->error()) {
    case QNetworkReply::OperationCanceledError:
        // An aborted transfer we did not ask for: the transfer time-out.
        return tr("ログの取得が時間切れになりました（%1 秒）。\nURL: %2")
            .arg(m_request.fetchTimeoutMs / 1000)
            .arg(url);
    case QNetworkReply::TooManyRedirectsError:
        // The last answer of a loop is itself a redirect: its status says nothing.
        return tr(
            "ログの URL の転送（リダイレクト）が多すぎます（%1 回を超えました）。転送が循環していないか、"
            "サーバーの設定を確かめてください。\nURL: %2")
            .arg(kMaxRedirects)
            .arg(m_request.logLocation.trimmed());
    default:
        break;
    }
    // Status 0 means no HTTP status came back. Any other status outside 200–299 fails even when Qt
    // reports no error; a 404, for example, gives the HTTP message with its reason phrase.
    if (status != 0 && (status < 200 || status > 299))
        return tr("ログを取得できませんでした（HTTP %1 %2）。\nURL: %3")
            .arg(status)
            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), url);
    if (reply->error() != QNetworkReply::NoError)
        return tr("ログを取得できませんでした。\nURL: %1\n（%2）").arg(url, reply->errorString());
    return QString();
}

// --- Import (worker thread) --------------------------------------------------

void ImportCycle::runWorker(const QString& workingFile)
{
    // An earlier worker that has ended is joined before the assignment, because assigning to a
    // joinable std::thread calls std::terminate.
    if (m_worker.joinable())
        m_worker.join();
    m_worker = std::thread([this, workingFile] { workerBody(workingFile); });
}

void ImportCycle::workerBody(const QString& workingFile)
{
    ImportCycleOutcome outcome;
    outcome.workingFile = workingFile;
    auto post = [this](const ImportCycleOutcome& o) {
        QMetaObject::invokeMethod(this, [this, o] { finish(o); }, Qt::QueuedConnection);
    };

    LogImportRequest request;
    request.workingFile = workingFile;
    request.programDir = m_request.programDir;
    request.storePath = m_request.storePath;
    request.geoFolder = m_request.geoFolder;
    request.logFormat = m_request.logFormat;
    request.sensorZone = m_request.sensorZone;
    request.history = m_request.history;
    // The resume point is moved out, so a later cycle starts from none unless its request brings a
    // new one.
    request.resume = std::move(m_request.resume); // spent by this read
    // For a URL location keepResumePoint is always false; every such cycle fetches url/alert.ids
    // anew.
    request.keepResumePoint = m_request.keepResumePoint && !isUrlLocation(m_request.logLocation);
    auto progress = [this](const LogImportProgress& p) {
        // Progress is reported on the worker thread, so the signal is emitted through a queued
        // call on this object's thread.
        QMetaObject::invokeMethod(
            this, [this, p] { Q_EMIT importProgress(p.alertsRead, p.bytesDone, p.bytesTotal); },
            Qt::QueuedConnection);
    };
    if (m_request.source == CycleSource::SqlDatabase) {
        SqlImportRequest day {.dsn = m_request.sqlDataSource, .date = m_request.sqlDate,
            .password = m_request.sqlPassword, .programDir = m_request.programDir, .storePath = m_request.storePath,
            .geoFolder = m_request.geoFolder, .history = m_request.history};
        // Passing &m_cancel lets cancel and the destructor stop the read from the GUI thread.
        outcome.import = importSnortDay(day, progress, &m_cancel);
        if (!outcome.import.ok) {
            // withoutSecret takes the SQL password out of the database's error text before that
            // text is shown.
            outcome.error = outcome.import.cancelled
                ? tr("SQL データベースの読み取りを中止しました。表は前回のままです。")
                : tr("SQL データベースから読み取れませんでした。表は前回のままです。\nデータソース: %1\n(%2)")
                      .arg(m_request.sqlDataSource,
                          withoutSecret(outcome.import.error, m_request.sqlPassword));
            post(outcome);
            return;
        }
    } else {
        outcome.import = importAlertLog(request, progress, &m_cancel);
    }
    // A failed SQL read has already returned above, so only an alert-log failure reaches this
    // branch.
    if (!outcome.import.ok) {
        const QString file = resolveWorkingFile(workingFile, m_request.programDir);
        outcome.error = outcome.import.cancelled
            ? tr("ログの読み取りを中止しました。表は前回のままです。")
            : tr("ログを読み取れませんでした。表は前回のままです。\nファイル: %1\n%2")
                  .arg(QDir::toNativeSeparators(file), outcome.import.error);
        post(outcome);
        return;
    }

    if (m_request.readBack) {
        EventStore store;
        QString error;
        // The store is opened and read back on the worker thread, after the import has finished
        // writing it.
        if (!store.open(m_request.storePath, &error) || !m_request.readBack(store, &error)) {
            outcome.error = tr("読み取ったイベントを表示用に読み出せませんでした。\n%1").arg(error);
            post(outcome);
            return;
        }
    }
    outcome.ok = true;
    // The notice joins the shrink message and the history error on separate lines. A history error
    // does not make the cycle fail.
    outcome.notice = logShrankMessage(outcome.import, resolveWorkingFile(workingFile, m_request.programDir));
    if (!outcome.import.historyError.isEmpty())
        outcome.notice += (outcome.notice.isEmpty() ? QString() : QStringLiteral("\n")) + outcome.import.historyError;
    post(outcome);
}

void ImportCycle::finish(ImportCycleOutcome outcome)
{
    // finish runs from a queued call that the worker posts as its last step, so this join only
    // waits for that thread to return.
    if (m_worker.joinable())
        m_worker.join();
    m_running = false;
    // Both texts may quote the location URL, so passwords inside URLs are removed before the
    // outcome is emitted.
    outcome.error = withoutUrlPasswords(outcome.error);
    outcome.notice = withoutUrlPasswords(outcome.notice);
    Q_EMIT finished(outcome);
}
