#include "base/ui/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

ElidedLabel::ElidedLabel(int lines, QWidget* parent)
    : QLabel(parent)
    , m_lines(std::max(1, lines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    fixHeight();
}

void ElidedLabel::fixHeight()
{
    const QMargins margins = contentsMargins();
    setFixedHeight(
        m_lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom() + 2 * frameWidth());
}

QSize ElidedLabel::sizeHint() const { return QSize(10 * fontMetrics().averageCharWidth(), minimumHeight()); }

QSize ElidedLabel::minimumSizeHint() const { return sizeHint(); }

QStringList ElidedLabel::wrappedLines() const
{
    const QString all = text();
    QTextLayout layout(all, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal width = std::max(1, contentsRect().width());
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << all.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

QStringList ElidedLabel::shownLines() const
{
    QStringList lines = wrappedLines();
    if (lines.size() <= m_lines)
        return lines;
    // The last line takes the rest of the text, cut with "…" at the width.
    const QString rest = lines.mid(m_lines - 1).join(QString());
    lines.erase(lines.begin() + m_lines - 1, lines.end());
    lines << fontMetrics().elidedText(rest, Qt::ElideRight, contentsRect().width());
    return lines;
}

bool ElidedLabel::isElided() const { return wrappedLines().size() > m_lines; }

bool ElidedLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fixHeight();
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const QFontMetrics metrics = fontMetrics();
    int y = area.top() + metrics.ascent();
    for (const QString& line : shownLines()) {
        painter.drawText(area.left(), y, line);
        y += metrics.lineSpacing();
    }
}
