#include "shell/ui/eliding_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

ElidingLabel::ElidingLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString ElidingLabel::oneLine() const
{
    QString line = text();
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

QString ElidingLabel::shownText() const
{
    return fontMetrics().elidedText(oneLine(), Qt::ElideRight, contentsRect().width());
}

QSize ElidingLabel::minimumSizeHint() const
{
    const QSize full = QLabel::minimumSizeHint();
    return {std::min(full.width(), fontMetrics().horizontalAdvance(QStringLiteral("MMMM…"))), full.height()};
}

void ElidingLabel::syncToolTip()
{
    const QString whole = text();
    const QString tip = shownText() == oneLine() ? QString() : whole;
    if (toolTip() != tip)
        setToolTip(tip);
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QString shown = shownText();
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
    syncToolTip();
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    syncToolTip();
}

bool ElidingLabel::event(QEvent* event)
{
    // The text may have changed since the last paint (a hidden label is not
    // painted): the tooltip follows it before it shows.
    if (event->type() == QEvent::ToolTip)
        syncToolTip();
    return QLabel::event(event);
}
