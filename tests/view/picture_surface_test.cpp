#include "view/picture_canvas.h"
#include "view/ui/picture_surface.h"
#include "view_fixture.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using viewtest::countColour;
using viewtest::isColour;

namespace {

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);

QImage plain(const QSize& size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

struct ScaleCase {
    const char* name;
    double left, top, right, bottom;
    double x, y;
    QPoint pixel;
};

// Either axis may run either way; the edge values land on the first pixel and
// a point's pixel is the floor of its position.
TEST(PictureCanvas, UserCoordinatesMapLinearlyWhicheverWayTheAxesRun)
{
    const ScaleCase cases[] = {
        { "y downwards", 0, 0, 100, 50, 10, 20, QPoint(10, 20) },
        { "y upwards (chart)", 0, 30, 1440, 0, 720, 15, QPoint(50, 25) },
        { "x leftwards", 100, 0, 0, 50, 90, 0, QPoint(10, 0) },
        { "map origin", -177, 96, 178, -53, 0, 0, QPoint(49, 32) },
        { "top-left corner", -177, 96, 178, -53, -177, 96, QPoint(0, 0) },
    };
    for (const ScaleCase& c : cases) {
        PictureCanvas canvas;
        canvas.resize(QSize(100, 50));
        canvas.setScale(c.left, c.top, c.right, c.bottom);
        canvas.setForeColor(QColor(kRed));
        canvas.point(c.x, c.y);
        const QImage image = canvas.image();
        EXPECT_TRUE(isColour(image, c.pixel.x(), c.pixel.y(), kRed)) << c.name;
        EXPECT_EQ(countColour(image, image.rect(), kRed), 1) << c.name;
        EXPECT_EQ(canvas.currentX(), c.x) << c.name;
        EXPECT_EQ(canvas.currentY(), c.y) << c.name;
    }
}

TEST(PictureCanvas, LinesLeavingThePictureAreClippedAtItsEdge)
{
    PictureCanvas canvas;
    canvas.resize(QSize(355, 149)); // one pixel per degree on the map
    canvas.setScale(-177, 96, 178, -53);

    // From the origin far out to the east along the equator: drawn up to the
    // right edge, the huge end never reaches the rasteriser.
    canvas.line(0, 0, 1e300, 0, QColor(kRed));
    // Through the top edge at a steep angle.
    canvas.line(0, 0, 0, 500, QColor(kBlack));
    // Ends that are no numbers draw nothing.
    const double inf = std::numeric_limits<double>::infinity();
    canvas.line(0, 0, inf, 10, QColor(kRed));
    canvas.line(0, 0, std::nan(""), 10, QColor(kRed));

    // The black line, drawn later, covers the red one's first pixel.
    const QImage image = canvas.image();
    EXPECT_EQ(countColour(image, QRect(178, 96, 177, 1), kRed), 177);
    EXPECT_EQ(countColour(image, image.rect(), kRed), 177);
    EXPECT_TRUE(isColour(image, 354, 96, kRed));
    EXPECT_EQ(countColour(image, QRect(177, 0, 1, 97), kBlack), 97);
    EXPECT_EQ(countColour(image, image.rect(), kBlack), 97);
}

TEST(PictureCanvas, ClearErasesTheDrawingAndKeepsTheBackgroundImage)
{
    PictureCanvas canvas;
    canvas.resize(QSize(40, 20));
    QImage background = plain(QSize(20, 10), qRgb(10, 120, 200));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            background.setPixel(x, y, kRed);
    canvas.setBackgroundImage(background);
    const QImage before = canvas.image();
    // Scaled over the whole canvas: the red left half now spans 20 pixels.
    EXPECT_EQ(before.size(), QSize(40, 20));
    EXPECT_TRUE(isColour(before, 17, 10, kRed));
    EXPECT_TRUE(isColour(before, 23, 10, qRgb(10, 120, 200)));

    canvas.setScale(0, 0, 40, 20);
    canvas.line(0, 10, 40, 10, QColor(kBlack));
    canvas.print(QStringLiteral("x"));
    ASSERT_NE(canvas.image(), before);

    canvas.clear();
    EXPECT_EQ(canvas.image(), before);
    EXPECT_EQ(canvas.currentX(), 0);
    EXPECT_EQ(canvas.currentY(), 0);
}

TEST(PictureCanvas, PrintDrawsPlainTextAndMovesToTheNextLine)
{
    PictureCanvas canvas;
    canvas.resize(QSize(200, 60));
    canvas.setScale(0, 30, 1440, 0);
    canvas.setCurrentPosition(720, 30);
    canvas.setForeColor(QColor(kBlack));
    canvas.print(QStringLiteral("<b>12/05</b>"));
    EXPECT_EQ(canvas.currentX(), 0);
    EXPECT_LT(canvas.currentY(), 30);
    EXPECT_GT(canvas.currentY(), 0);
    const QImage image = canvas.image();
    // Text is drawn from the drawing position to the right, nothing left of it.
    EXPECT_EQ(countColour(image, QRect(0, 0, 100, 60), kBlack), 0);
    EXPECT_GT(countColour(image, QRect(100, 0, 100, 30), kBlack), 0);
}

TEST(PictureCanvas, DrawingSurvivesAResizeAndHighDensityKeepsLinesOnePointWide)
{
    PictureCanvas canvas;
    canvas.resize(QSize(100, 100));
    canvas.setScale(0, 0, 100, 100);
    canvas.line(50, 0, 50, 100, QColor(kRed));

    canvas.resize(QSize(100, 100), 2.0);
    QImage image = canvas.image();
    EXPECT_EQ(image.size(), QSize(200, 200));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    // The old drawing was scaled along: a reddish line around x = 100.
    const QColor middle = image.pixelColor(100, 100);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 160);

    canvas.clear();
    canvas.line(25, 0, 25, 100, QColor(kBlack));
    image = canvas.image();
    // One logical pixel wide: two device pixels, sharp (no grey blur).
    const int dark = countColour(image, QRect(0, 100, 200, 1), kBlack);
    EXPECT_EQ(dark, 2);
    EXPECT_EQ(countColour(image, QRect(0, 100, 200, 1), kWhite), 198);
}

TEST(PictureSurface, ShowsItsCanvasReportsClicksWithItsIndexAndFollowsItsSize)
{
    PictureSurface surface(nullptr, 3);
    surface.resize(60, 40);
    surface.show();
    surface.canvas().setBackColor(QColor(kWhite));
    surface.setScale(0, 0, 60, 40);
    surface.line(0, 20, 60, 20, QColor(kRed));

    const QImage shown = surface.grab().toImage();
    EXPECT_TRUE(isColour(shown, 30, 20, kRed));
    EXPECT_TRUE(isColour(shown, 30, 10, kWhite));

    std::vector<int> clicks;
    QObject::connect(&surface, &PictureSurface::clicked, [&](int index) { clicks.push_back(index); });
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, surface.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, surface.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&surface, &press);
    QApplication::sendEvent(&surface, &release);
    EXPECT_EQ(clicks, std::vector<int> { 3 });

    int resized = 0;
    QObject::connect(&surface, &PictureSurface::resized, [&] { ++resized; });
    surface.resize(120, 80);
    EXPECT_EQ(resized, 1);
    EXPECT_EQ(surface.canvas().size(), QSize(120, 80));
    // The drawing was scaled with the surface: the line is now around y = 40.
    const QImage scaled = surface.image();
    EXPECT_GT(scaled.pixelColor(60, 40).red(), 200);
    EXPECT_LT(scaled.pixelColor(60, 40).green(), 160);
    EXPECT_TRUE(isColour(scaled, 60, 20, kWhite));
}
