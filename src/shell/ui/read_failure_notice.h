#pragma once

// Tells the operator that an automatic read failed, without piling up boxes:
// an unattended console whose source fails (a sensor down over night) would
// otherwise open one more box every interval. At most one box is up; failures
// while it is up are counted in it, and when the operator closes it the count
// stays in the status label.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QMessageBox;
class QWidget;

class ReadFailureNotice : public QObject {
    Q_OBJECT
public:
    // parent: the window the box is shown over; status: where the count of
    // failures goes once the box is closed (may be null).
    ReadFailureNotice(QWidget* parent, QLabel* status);

    // One failed automatic read with its message. Opens the box when none is
    // up; otherwise counts the failure and updates the box's count.
    void report(const QString& error);

    // The box on show, or null.
    QMessageBox* box() const { return m_box; }
    // Failures counted since the box opened (not counting the one it shows).
    int further() const { return m_further; }

private:
    void onClosed();
    QString boxText() const;

    QWidget* m_parent;
    QPointer<QLabel> m_status;
    QPointer<QMessageBox> m_box;
    QString m_error;
    QDateTime m_first;
    QDateTime m_last;
    int m_further = 0;
};
