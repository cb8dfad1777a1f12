#pragma once

// ChartDrag: the drag gesture on the 24-hour chart. Watching the chart's
// widget, it shows a band while the left button is held and, on release
// after a drag of at least kMinDragPixels, says which minutes of the day the
// drag went across (both ends included). A shorter movement is a click and
// is left to the chart. User-interface thread.
//   auto* drag = new ChartDrag(picture2);
//   connect(drag, &ChartDrag::minutesPicked, ..., [](int from, int to) { ... });

#include <QObject>
#include <QPointF>

#include <optional>

class QRubberBand;
class QWidget;

class ChartDrag : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinDragPixels = 3;

    explicit ChartDrag(QWidget* chart);

    // The minute of the day (0..1439) under x on a chart width pixels wide.
    static int minuteAt(double x, int width);

Q_SIGNALS:
    void minutesPicked(int fromMinute, int toMinute);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_chart;
    QRubberBand* m_band;
    std::optional<QPointF> m_press;
};
