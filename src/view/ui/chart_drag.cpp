#include "view/ui/chart_drag.h"

#include "view/activity_chart.h"

#include <QMouseEvent>
#include <QRubberBand>
#include <QWidget>

#include <algorithm>
#include <cmath>

ChartDrag::ChartDrag(QWidget* chart)
    : QObject(chart)
    , m_chart(chart)
    , m_band(new QRubberBand(QRubberBand::Rectangle, chart))
{
    m_band->hide();
    chart->installEventFilter(this);
}

int ChartDrag::minuteAt(double x, int width)
{
    if (width <= 0)
        return 0;
    return std::clamp(int(std::floor(x * activity_chart::kMinutes / width)), 0, activity_chart::kMinutes - 1);
}

bool ChartDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_chart)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            m_press = mouse->position();
        break;
    }
    case QEvent::MouseMove:
        if (m_press) {
            const int x = static_cast<QMouseEvent*>(event)->position().toPoint().x();
            const int pressX = m_press->toPoint().x();
            m_band->setGeometry(QRect(QPoint(std::min(x, pressX), 0), QPoint(std::max(x, pressX), m_chart->height() - 1)));
            m_band->setVisible(std::abs(x - pressX) >= kMinDragPixels);
        }
        break;
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_press || mouse->button() != Qt::LeftButton)
            break;
        const double x1 = m_press->x();
        const double x2 = mouse->position().x();
        m_press.reset();
        m_band->hide();
        if (std::abs(x2 - x1) < kMinDragPixels)
            break;
        Q_EMIT minutesPicked(minuteAt(std::min(x1, x2), m_chart->width()), minuteAt(std::max(x1, x2), m_chart->width()));
        return true; // a drag is no click
    }
    default:
        break;
    }
    return false;
}
