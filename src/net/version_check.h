#pragma once

// Looks once for a newer release on the product web site. The fetch runs
// asynchronously on the calling (user-interface) thread's event loop, so the
// window never waits for it.

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace version_rules {

// The leading number of a version text: leading blanks skipped, then digits
// with at most one decimal point; a text without one gives 0.
double leadingNumber(const QString& text);

// Whether newest (the version file's text) names a later release than running.
bool isNewer(const QString& running, const QString& newest);

// "新しいバージョン " + newest unchanged + " がリリースされました".
QString announcement(const QString& newest);

} // namespace version_rules

class VersionCheck : public QObject {
    Q_OBJECT
public:
    static constexpr int timeoutMs = 120000;
    // A version number needs a few bytes; a longer answer is not a version
    // file and is not read on.
    static constexpr qint64 maxReplyBytes = 4096;

    explicit VersionCheck(QObject* parent = nullptr);

    // Fetches url (by default the product's version file) and compares its
    // body with the running version. Emits newerVersion() when the file names
    // a later release, then finished(). A failed fetch (no network, HTTP
    // error, a body over maxReplyBytes, no answer within the deadline) counts
    // as "no newer version". A second start() while one runs is ignored.
    void start(const QUrl& url = {});
    bool running() const { return m_reply != nullptr; }

    // How long a fetch may take from start to end, trickling or not
    // (timeoutMs unless changed; for the next start()).
    void setDeadline(int ms) { m_deadlineMs = ms; }

Q_SIGNALS:
    void newerVersion(const QString& newest);
    // fetched: false when the fetch failed.
    void finished(bool fetched);

private:
    void onFinished();
    void onProgress(qint64 received, qint64 total);

    QNetworkAccessManager* m_network;
    QTimer* m_deadline;
    int m_deadlineMs = timeoutMs;
    QNetworkReply* m_reply = nullptr; // the fetch under way
    bool m_abandoned = false; // aborted for its size or its deadline
};
