#pragma once

// TimelineView: the history window's timeline on screen. It paints a
// HistoryTimeline and turns the mouse into periods: a drag (or a click)
// across the bars picks the whole buckets it touched (picked), a double
// click asks to zoom into one bucket (zoomRequested). While the button is
// down the buckets under the drag are shaded. User-interface thread.

#include "view/history_timeline.h"

#include <QWidget>

#include <optional>

class TimelineView : public QWidget {
    Q_OBJECT
public:
    explicit TimelineView(HistoryTimeline& timeline, QWidget* parent = nullptr);

    HistoryTimeline& timeline() { return m_timeline; }
    QSize sizeHint() const override { return QSize(720, 160); }

Q_SIGNALS:
    void picked(const HistoryFilter& period);
    void zoomRequested(int bucket);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    HistoryTimeline& m_timeline;
    std::optional<double> m_pressX;
};
