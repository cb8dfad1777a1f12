#include "view/ui/picture_surface.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

PictureSurface::PictureSurface(QWidget* parent, int index)
    : QWidget(parent)
    , m_index(index)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_canvas.setChangedCallback([this] { update(); });
    m_canvas.resize(size(), devicePixelRatioF());
}

QSize PictureSurface::sizeHint() const { return QSize(64, 64); }

void PictureSurface::followWidget()
{
    if (m_canvas.size() == size() && m_canvas.devicePixelRatio() == devicePixelRatioF())
        return;
    m_canvas.resize(size(), devicePixelRatioF());
    Q_EMIT resized();
}

void PictureSurface::resizeEvent(QResizeEvent*) { followWidget(); }

void PictureSurface::paintEvent(QPaintEvent* event)
{
    if (m_canvas.devicePixelRatio() != devicePixelRatioF()) {
        // Moved to a screen of another density: rescale now and let the
        // owner redraw after this paint.
        m_canvas.resize(size(), devicePixelRatioF());
        QMetaObject::invokeMethod(this, &PictureSurface::resized, Qt::QueuedConnection);
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawImage(QPoint(0, 0), m_canvas.backgroundLayer());
    painter.drawImage(QPoint(0, 0), m_canvas.drawingLayer());
}

void PictureSurface::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void PictureSurface::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        Q_EMIT clicked(m_index);
    QWidget::mouseReleaseEvent(event);
}
