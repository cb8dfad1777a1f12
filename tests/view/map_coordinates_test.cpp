// Checks that the staged world map background matches the map's coordinate
// system: longitude -177..178 across, latitude 96..-53 down, linear. Cities
// must fall on land and open sea on sea; a map drawn for another crop or
// projection moves them by several pixels and fails here. The run also writes
// map_coordinates.png (the map with the cities marked) into the build folder
// for a person to look at.

#include "test_support.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

struct Place {
    const char* name;
    double lat;
    double lon;
};

// The map's linear mapping for a picture of the given size.
QPoint mapPixel(const Place& p, const QSize& size)
{
    return QPoint(int((p.lon + 177.0) / 355.0 * size.width()),
                  int((96.0 - p.lat) / 149.0 * size.height()));
}

QImage loadMap()
{
    return QImage(testsupport::programDir() + QStringLiteral("/images/world2.gif"))
        .convertToFormat(QImage::Format_RGB32);
}

// Cities inland or on a coast; each must not show the sea colour.
const Place kCities[] = {
    {"Tokyo", 35.68, 139.69},     {"London", 51.51, -0.13},    {"Sydney", -33.87, 151.21},
    {"Moscow", 55.76, 37.62},     {"Denver", 39.74, -104.99},  {"Nairobi", -1.29, 36.82},
    {"Sao Paulo", -23.55, -46.63}, {"Delhi", 28.61, 77.21},
};

// Open sea well away from any coast and from the 30-degree grid lines.
const Place kSea[] = {
    {"North Atlantic", 40.0, -45.0}, {"South Pacific", -20.0, -130.0},
    {"Indian Ocean", -20.0, 75.0},   {"North Pacific", 20.0, 170.0},
    {"South Atlantic", -40.0, -15.0},
};

} // namespace

TEST(MapCoordinates, BackgroundHasTheDesignSize)
{
    const QImage map = loadMap();
    ASSERT_FALSE(map.isNull()) << "images/world2.gif missing in " << qPrintable(testsupport::programDir());
    // 10455 x 5415 twips at 15 twips a pixel.
    EXPECT_EQ(map.size(), QSize(697, 361));
}

TEST(MapCoordinates, CitiesFallOnLandAndOpenSeaOnSea)
{
    QImage map = loadMap();
    ASSERT_FALSE(map.isNull());
    // Above latitude 90 the picture is sea only.
    const QRgb sea = map.pixel(2, 2);

    for (const Place& city : kCities) {
        const QPoint px = mapPixel(city, map.size());
        EXPECT_NE(map.pixel(px), sea) << city.name << " lies on the sea at " << px.x() << "," << px.y();
    }
    for (const Place& water : kSea) {
        const QPoint px = mapPixel(water, map.size());
        EXPECT_EQ(map.pixel(px), sea) << water.name << " is not sea at " << px.x() << "," << px.y();
    }

    QPainter painter(&map);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::red, 1.5));
    for (const Place& city : kCities) {
        const QPoint px = mapPixel(city, map.size());
        painter.drawEllipse(QPointF(px) + QPointF(0.5, 0.5), 4, 4);
        painter.drawText(px + QPoint(6, -4), QString::fromLatin1(city.name));
    }
    painter.setPen(QPen(Qt::darkBlue, 1.5));
    for (const Place& water : kSea)
        painter.drawEllipse(QPointF(mapPixel(water, map.size())) + QPointF(0.5, 0.5), 4, 4);
    painter.end();
    const QString out = QDir(testsupport::programDir()).absoluteFilePath(QStringLiteral("../map_coordinates.png"));
    EXPECT_TRUE(map.save(out)) << qPrintable(out);
}
