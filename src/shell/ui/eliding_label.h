#pragma once

// ElidingLabel: a one-line plain-text label that never cuts its text without
// saying so. When the text is wider than the label it shows as much as fits
// followed by "…", and its tooltip holds the whole text; when it fits, it
// shows whole and the tooltip is empty. Line breaks show as blanks. The text
// is set as on any QLabel (setText, also through a QLabel pointer), so every
// writer of the label gets this.
// GUI thread only.

#include <QLabel>
#include <QString>

class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    // What the label shows at its present width.
    QString shownText() const;

    // Small enough to let a layout narrow the label; it elides then.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString oneLine() const;
    void syncToolTip();
};
