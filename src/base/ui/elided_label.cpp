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

QStringList ElidedLabel::wrappedLines(int most) const
{
    const QString all = text();
    QTextLayout layout(all, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal width = std::max(1, contentsRect().width());
    QStringList lines;
    // A long text (an attacker's event name may run to many kilobytes) is
    // laid out only as far as the label needs to know.
    layout.beginLayout();
    while (lines.size() < most) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines << all.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

QStringList ElidedLabel::shownLines() const
{
    QStringList lines = wrappedLines(m_lines + 1);
    if (lines.size() <= m_lines)
        return lines;
    // The last line takes the rest of the text (the wrapped lines lie back to
    // back in it), cut with "…" at the width.
    qsizetype shown = 0;
    for (int i = 0; i < m_lines - 1; ++i)
        shown += lines[i].size();
    const QString rest = text().mid(shown);
    lines.erase(lines.begin() + m_lines - 1, lines.end());
    lines << fontMetrics().elidedText(rest, Qt::ElideRight, contentsRect().width());
    return lines;
}

bool ElidedLabel::isElided() const { return wrappedLines(m_lines + 1).size() > m_lines; }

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
