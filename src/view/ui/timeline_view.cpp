#include "view/ui/timeline_view.h"

#include <QMouseEvent>
#include <QPainter>

TimelineView::TimelineView(HistoryTimeline& timeline, QWidget* parent)
    : QWidget(parent)
    , m_timeline(timeline)
{
    setMouseTracking(false);
    setCursor(Qt::CrossCursor);
    setMinimumHeight(100);
}

void TimelineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_timeline.draw(painter, rect());
}

void TimelineView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressX = event->position().x();
    const HistoryFilter span = m_timeline.pick(*m_pressX, *m_pressX, width());
    m_timeline.setSelection(span.fromUs, span.toUs);
    update();
}

void TimelineView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressX)
        return QWidget::mouseMoveEvent(event);
    const HistoryFilter span = m_timeline.pick(*m_pressX, event->position().x(), width());
    m_timeline.setSelection(span.fromUs, span.toUs);
    update();
}

void TimelineView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressX || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const HistoryFilter span = m_timeline.pick(*m_pressX, event->position().x(), width());
    m_pressX.reset();
    m_timeline.setSelection(span.fromUs, span.toUs);
    update();
    Q_EMIT picked(span);
}

void TimelineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    m_pressX.reset();
    Q_EMIT zoomRequested(m_timeline.bucketAt(event->position().x(), width()));
}
