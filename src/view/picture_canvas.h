#pragma once

// PictureCanvas: a drawing surface with persistent drawing, the core half of
// the picture controls (map, activity chart, icons). It needs no widget, so
// the drawing routines and the benchmarks run on it directly; PictureSurface
// shows one on screen.
//
// Layers: a background (a plain back colour with an optional image scaled to
// the whole canvas, rendered once per size) and a transparent drawing layer on
// top. Everything drawn stays on the drawing layer until clear(), and later
// drawing lies on top of earlier drawing. clear() never touches the
// background.
//
// User coordinates: setScale(left, top, right, bottom) makes the left edge
// x = left, the right edge x = right, the top edge y = top and the bottom edge
// y = bottom, linear in between; either axis may run either way. A user
// coordinate maps to the logical pixel floor((x - left) * width / (right - left)),
// likewise for y, so the right and bottom edges themselves lie just outside.
//
// All calls run on the thread that owns the canvas. Text and fonts need a
// QGuiApplication; lines and points do not.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <vector>

class PictureCanvas {
public:
    // One line in user coordinates with its colour, for lines().
    struct Segment {
        double x1, y1, x2, y2;
        QRgb colour;
    };

    // Which of a set of one-pixel lines last covers each logical pixel:
    // index + 1 of that line, or 0 for none. Lets an owner that draws the same
    // lines over and over (the map) rasterise them once and repaint only the
    // colours. Valid for the size and scale it was built at.
    struct Coverage {
        QSize size;
        std::vector<qint32> last;
    };

    PictureCanvas();

    // Sets the size in logical pixels and the device pixel ratio (the drawing
    // layer holds size * ratio device pixels, so lines and text stay crisp on
    // high-density screens). What was drawn is rescaled to the new size; an
    // owner that wants it sharp clears and redraws from its data.
    void resize(const QSize& logicalSize, qreal devicePixelRatio = 1.0);
    QSize size() const { return m_size; }
    qreal devicePixelRatio() const { return m_dpr; }

    // The background: the back colour, and an image scaled over the whole
    // canvas. loadBackground fails (false, *error names the file) when the
    // file is missing or not a readable picture; the old background stays.
    void setBackColor(const QColor& colour);
    QColor backColor() const { return m_backColor; }
    void setBackgroundImage(const QImage& image);
    bool loadBackground(const QString& path, QString* error = nullptr);
    bool hasBackgroundImage() const { return !m_backgroundSource.isNull(); }

    void setScale(double left, double top, double right, double bottom);
    double scaleLeft() const { return m_left; }
    double scaleTop() const { return m_top; }
    double scaleRight() const { return m_right; }
    double scaleBottom() const { return m_bottom; }
    // The logical pixel position (not floored) of a user coordinate.
    QPointF toPixel(double x, double y) const;

    // Width in logical pixels of later lines (at least 1).
    void setLineWidth(int pixels);
    int lineWidth() const { return m_lineWidth; }
    // Colour of later points and printed text.
    void setForeColor(const QColor& colour) { m_foreColor = colour; }
    QColor foreColor() const { return m_foreColor; }
    void setFont(const QFont& font) { m_font = font; }
    QFont font() const { return m_font; }

    // A straight line in user coordinates at the current line width. The
    // parts outside the canvas are clipped; a line with an end that is not a
    // finite number is not drawn.
    void line(double x1, double y1, double x2, double y2, const QColor& colour);
    // Many lines in order, later ones on top: the same as calling line() for
    // each, but with one painter for the whole batch.
    void lines(const std::vector<Segment>& segments);
    // Adds one-pixel lines to a coverage: segments[k] is line firstIndex + k
    // (firstIndex >= 0), later lines over earlier ones. The segments' colours
    // are ignored. A coverage of another size is reset first.
    void addToCoverage(Coverage& coverage, const std::vector<Segment>& segments, qint32 firstIndex) const;
    // Paints every covered pixel in colours[line index - indexShift]: exactly
    // what lines() at a width of 1 would leave after drawing those lines in
    // order. A pixel whose last line lies below the shift (a line since left
    // out) is left as it is.
    void paintCoverage(const Coverage& coverage, const std::vector<QRgb>& colours, qint32 indexShift = 0);

    // One pixel in the foreground colour; the drawing position moves there.
    void point(double x, double y);
    // Draws text (as plain text, one line) with its top-left corner at the
    // drawing position, in the canvas font and the foreground colour, then
    // moves the drawing position to the left edge of the next line. Returns
    // the logical pixels the text may have touched (empty when nothing was
    // drawn).
    QRect print(const QString& text);
    // The advance and line height of a printed text in logical pixels, in
    // the canvas font.
    QSizeF textSize(const QString& text) const;
    double currentX() const { return m_currentX; }
    double currentY() const { return m_currentY; }
    void setCurrentPosition(double x, double y);

    // Erases everything drawn; the background stays. The drawing position
    // goes back to the top-left corner.
    void clear();
    // Erases what was drawn inside a rectangle of logical pixels; the
    // background shows there again. The drawing position stays.
    void erase(const QRect& pixels);

    // The background with everything drawn on it, as one bitmap of
    // size * ratio device pixels (its devicePixelRatio is set).
    QImage image() const;
    // The two layers, for painting on screen.
    const QImage& backgroundLayer() const { return m_background; }
    const QImage& drawingLayer() const { return m_layer; }

    // Called after every change of what the canvas shows (PictureSurface
    // schedules a repaint from it).
    void setChangedCallback(std::function<void()> callback) { m_changed = std::move(callback); }

private:
    void renderBackground();
    // lines() at a width of one logical pixel, rasterised into the layer.
    void thinLines(const std::vector<Segment>& segments);
    // The rectangle lines are clipped to before rasterising: the canvas with a
    // margin, so clipped ends still fall outside it.
    QRectF clipBounds() const;
    // Where the logical pixels start in device pixels: logical column p
    // covers device columns x[p] to x[p + 1] - 1 (a block on a denser screen).
    struct DeviceEdges {
        std::vector<int> x, y;
    };
    DeviceEdges deviceEdges() const;
    void changed();

    QSize m_size;
    qreal m_dpr = 1.0;
    QColor m_backColor = Qt::white;
    QImage m_backgroundSource;
    QImage m_background;
    QImage m_layer;
    double m_left = 0, m_top = 0, m_right = 1, m_bottom = 1;
    int m_lineWidth = 1;
    QColor m_foreColor = Qt::black;
    QFont m_font;
    double m_currentX = 0, m_currentY = 0;
    std::function<void()> m_changed;
};
