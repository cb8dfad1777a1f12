#pragma once

// PictureSurface: a picture control on screen. It shows a PictureCanvas (the
// persistent drawing, background and user coordinates live there) and reports
// clicks with its element index, so an array of pictures (the icons) can
// share one handler.
//
// Drawing goes through canvas() or the forwarding calls below; every change
// schedules a repaint. The canvas follows the widget's size and the screen's
// device pixel ratio: on a change what was drawn is rescaled and resized() is
// emitted, so an owner can clear and redraw crisply from its data.

#include "view/picture_canvas.h"

#include <QWidget>

class PictureSurface : public QWidget {
    Q_OBJECT
public:
    explicit PictureSurface(QWidget* parent = nullptr, int index = 0);

    PictureCanvas& canvas() { return m_canvas; }
    const PictureCanvas& canvas() const { return m_canvas; }

    // The element index reported by clicked().
    void setIndex(int index) { m_index = index; }
    int index() const { return m_index; }

    bool loadBackground(const QString& path, QString* error = nullptr)
    {
        return m_canvas.loadBackground(path, error);
    }
    void setScale(double left, double top, double right, double bottom)
    {
        m_canvas.setScale(left, top, right, bottom);
    }
    void line(double x1, double y1, double x2, double y2, const QColor& colour)
    {
        m_canvas.line(x1, y1, x2, y2, colour);
    }
    void clear() { m_canvas.clear(); }
    // The background with everything drawn on it (for the bitmap export).
    QImage image() const { return m_canvas.image(); }

    QSize sizeHint() const override;

Q_SIGNALS:
    // A left-button click inside the picture.
    void clicked(int index);
    // The canvas was rescaled to a new size or pixel ratio.
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void followWidget();

    PictureCanvas m_canvas;
    int m_index = 0;
    bool m_pressed = false;
};
