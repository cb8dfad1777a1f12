#include "shell/ui/read_failure_notice.h"

#include "base/ui/notice_box.h"

#include <QLabel>
#include <QMessageBox>

namespace {

QString clock(const QDateTime& when) { return when.toString(QStringLiteral("yyyy/MM/dd H:mm:ss")); }

} // namespace

ReadFailureNotice::ReadFailureNotice(QWidget* parent, QLabel* status)
    : QObject(parent)
    , m_parent(parent)
    , m_status(status)
{
}

void ReadFailureNotice::report(const QString& error)
{
    const QDateTime now = QDateTime::currentDateTime();
    if (m_box) {
        ++m_further;
        m_last = now;
        m_box->setText(boxText());
        return;
    }
    m_error = error;
    m_first = m_last = now;
    m_further = 0;
    m_box = showNotice(m_parent, boxText(), QMessageBox::Warning);
    m_box->setObjectName(QStringLiteral("readFailureNotice"));
    connect(m_box, &QMessageBox::finished, this, &ReadFailureNotice::onClosed);
}

QString ReadFailureNotice::boxText() const
{
    QString text = QStringLiteral("ログの自動読み取りに失敗しました（%1）。\n%2").arg(clock(m_first), m_error);
    if (m_further > 0)
        text += QStringLiteral("\n\nこの表示のあと、自動読み取りがさらに %1 回失敗しました（最後: %2）。")
                    .arg(m_further)
                    .arg(clock(m_last));
    return text;
}

void ReadFailureNotice::onClosed()
{
    if (m_status && m_further > 0)
        m_status->setText(QStringLiteral("自動読み取りの失敗 %1 回（%2 から %3 まで）")
                              .arg(m_further + 1)
                              .arg(clock(m_first), clock(m_last)));
    m_further = 0;
    // The box deletes itself later; the next failure opens a new one.
    m_box.clear();
}
