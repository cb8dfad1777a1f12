#include "net/version_check.h"

#include "net/product_site.h"
#include "base/ansi_text.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace version_rules {

double leadingNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t'))
        ++i;
    QString number;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() >= u'0' && c.unicode() <= u'9')
            number += c;
        else if (c == u'.' && !point) {
            point = true;
            number += c;
        } else
            break;
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? value : 0.0;
}

bool isNewer(const QString& running, const QString& newest)
{
    return leadingNumber(running) < leadingNumber(newest);
}

QString announcement(const QString& newest)
{
    return QStringLiteral("新しいバージョン ") + newest + QStringLiteral(" がリリースされました");
}

} // namespace version_rules

VersionCheck::VersionCheck(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_deadline(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        m_abandoned = true;
        if (m_reply)
            m_reply->abort();
    });
}

void VersionCheck::start(const QUrl& url)
{
    if (m_reply)
        return;
    QNetworkRequest request(url.isEmpty() ? product_site::versionFileUrl() : url);
    // The transfer time-out only catches a silent server; the deadline below
    // also ends one that keeps trickling.
    request.setTransferTimeout(timeoutMs);
    m_abandoned = false;
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &VersionCheck::onProgress);
    connect(m_reply, &QNetworkReply::finished, this, &VersionCheck::onFinished);
    m_deadline->start(m_deadlineMs);
}

void VersionCheck::onProgress(qint64 received, qint64 total)
{
    if (m_reply && (received > maxReplyBytes || total > maxReplyBytes)) {
        m_abandoned = true;
        m_reply->abort();
    }
}

void VersionCheck::onFinished()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    m_deadline->stop();
    reply->deleteLater();
    if (m_abandoned || reply->error() != QNetworkReply::NoError) {
        Q_EMIT finished(false);
        return;
    }
    const QByteArray body = reply->read(maxReplyBytes + 1);
    if (body.size() > maxReplyBytes) {
        Q_EMIT finished(false);
        return;
    }
    const QString newest = ansi_text::decode(body);
    if (version_rules::isNewer(product_site::version(), newest))
        Q_EMIT newerVersion(newest);
    Q_EMIT finished(true);
}
