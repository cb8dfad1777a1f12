#include "view/map_plot.h"
#include "view_fixture.h"

#include <gtest/gtest.h>

#include <random>

using viewtest::countColour;
using viewtest::isColour;

namespace {

// The map picture at its design size, 10,455 x 5,415 twips.
constexpr int kW = 697;
constexpr int kH = 361;
const QRgb kGrey = qRgb(150, 150, 150);
const QRgb kRed = qRgb(255, 0, 0);

struct MapCanvas {
    PictureCanvas canvas;
    MapCanvas()
    {
        canvas.resize(QSize(kW, kH));
        map_plot::applyMapScale(canvas);
    }
};

} // namespace

TEST(MapPlot, AnEntryWithoutALocationIsDrawnToThePixelOfZeroZero)
{
    const QPointF origin = map_plot::pixelOf(0, 0, QSizeF(kW, kH));
    EXPECT_DOUBLE_EQ(origin.x(), 177.0 * kW / 355);
    EXPECT_DOUBLE_EQ(origin.y(), 96.0 * kH / 149);

    // Own site unknown too: every line starts and ends at (0, 0), one pixel.
    MapCanvas map;
    PointList points;
    points.append(QStringView(), QStringView(), kRed);
    MapPlotter plotter;
    plotter.plotting_tick(map.canvas, points, QStringView(), QStringView(), false);
    QImage image = map.canvas.image();
    EXPECT_TRUE(isColour(image, 347, 232, kRed));
    EXPECT_EQ(countColour(image, image.rect(), kRed), 1);

    // From Tokyo the line runs to that same pixel.
    map.canvas.clear();
    plotter.setFlashToggle(1);
    plotter.plotting_tick(map.canvas, points, u"35.68", u"139.69", false);
    image = map.canvas.image();
    const QPointF tokyo = map_plot::pixelOf(139.69, 35.68, QSizeF(kW, kH));
    EXPECT_TRUE(isColour(image, 347, 232, kRed));
    EXPECT_TRUE(isColour(image, int(tokyo.x()), int(tokyo.y()), kRed));
    EXPECT_GT(countColour(image, image.rect(), kRed), 250);
}

TEST(MapPlot, TicksAlternateGreyAndOwnColoursAndAnEmptyListOnlyToggles)
{
    MapCanvas map;
    PointList points;
    MapPlotter plotter;
    const QImage blank = map.canvas.image();
    plotter.plotting_tick(map.canvas, points, 35.0, 139.0, false);
    EXPECT_EQ(plotter.flashToggle(), -1);
    plotter.plotting_tick(map.canvas, points, 35.0, 139.0, false);
    EXPECT_EQ(plotter.flashToggle(), 1);
    EXPECT_EQ(map.canvas.image(), blank);

    points.append(51.51, -0.13, kRed);
    plotter.plotting_tick(map.canvas, points, 35.68, 139.69, false); // toggle -1: own colour
    const int red = countColour(map.canvas.image(), QRect(0, 0, kW, kH), kRed);
    EXPECT_GT(red, 100);
    plotter.plotting_tick(map.canvas, points, 35.68, 139.69, false); // toggle 1: grey over it
    const QImage image = map.canvas.image();
    EXPECT_EQ(countColour(image, image.rect(), kRed), 0);
    EXPECT_EQ(countColour(image, image.rect(), kGrey), red);
}

TEST(MapPlot, RealtimeRecoloursEntriesFromWhiteToBlueByAge)
{
    MapCanvas map;
    PointList points;
    points.append(10.0, 10.0);
    points.append(20.0, 20.0);
    points.append(30.0, 30.0);
    MapPlotter plotter;
    plotter.plotting_tick(map.canvas, points, 0.0, 0.0, true);
    EXPECT_EQ(points.at(1).colour, qRgb(170, 170, 255));
    EXPECT_EQ(points.at(2).colour, qRgb(85, 85, 255));
    EXPECT_EQ(points.at(3).colour, qRgb(0, 0, 255));
    // The newest line lies on top where the three meet, at the own site.
    EXPECT_TRUE(isColour(map.canvas.image(), 347, 232, qRgb(0, 0, 255)));

    // 255 entries: entry 1 is RGB(254, 254, 255).
    for (int i = 4; i <= 255; ++i)
        points.append(0.0, 0.0);
    plotter.plotting_tick(map.canvas, points, 0.0, 0.0, true);
    EXPECT_EQ(points.at(1).colour, qRgb(254, 254, 255));
}

// The tick keeps its lines rasterised between ticks; what it leaves must be
// exactly what drawing every line in order leaves, through appends, a full
// list dropping its oldest entries (a few, and more than it holds), a new own site, a clear and a resize.
TEST(MapPlot, TicksLeaveWhatDrawingEveryLineInOrderLeaves)
{
    MapCanvas map;
    PictureCanvas reference;
    reference.resize(QSize(kW, kH));
    map_plot::applyMapScale(reference);
    PointList points;
    MapPlotter plotter;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> latitude(-80.0, 120.0);
    std::uniform_real_distribution<double> longitude(-200.0, 200.0);
    std::uniform_int_distribution<int> colour(0, 0xffffff);
    double ownLatitude = 35.68, ownLongitude = 139.69;

    auto tickBoth = [&](bool realtime) {
        plotter.plotting_tick(map.canvas, points, ownLatitude, ownLongitude, realtime);
        std::vector<PictureCanvas::Segment> segments;
        for (int i = 1; i <= points.count(); ++i) {
            const PointList::Entry& e = points.at(i);
            const QRgb c = plotter.flashToggle() == 1 ? qRgb(150, 150, 150) : e.colour;
            segments.push_back({ ownLongitude, ownLatitude, e.longitude, e.latitude, c });
        }
        reference.lines(segments);
        return map.canvas.image() == reference.image();
    };
    auto appendSome = [&](int n) {
        for (int i = 0; i < n; ++i)
            points.append(latitude(random), longitude(random), qRgb(0, 0, 0) | QRgb(colour(random)));
    };

    appendSome(300);
    EXPECT_TRUE(tickBoth(false));
    EXPECT_TRUE(tickBoth(false));
    appendSome(50);
    EXPECT_TRUE(tickBoth(true));
    for (int i = 1; i <= points.count(); ++i)
        points.setColour(i, QRgb(colour(random)));
    EXPECT_TRUE(tickBoth(false));
    ownLatitude = -33.87;
    ownLongitude = 151.21;
    EXPECT_TRUE(tickBoth(false));
    map.canvas.clear();
    reference.clear();
    EXPECT_TRUE(tickBoth(true));
    points.clear();
    appendSome(PointList::kCapacity);
    EXPECT_TRUE(tickBoth(false));
    appendSome(7); // drops the 7 oldest
    EXPECT_TRUE(tickBoth(true));
    appendSome(3); // a live feed keeps dropping between ticks
    EXPECT_TRUE(tickBoth(false));
    appendSome(PointList::kCapacity + 5); // every line of the last tick dropped
    EXPECT_TRUE(tickBoth(true));
    map.canvas.resize(QSize(350, 180));
    reference.resize(QSize(350, 180));
    EXPECT_TRUE(tickBoth(false));
    map.canvas.resize(QSize(350, 180), 2.0);
    reference.resize(QSize(350, 180), 2.0);
    EXPECT_TRUE(tickBoth(true));
}

TEST(PointList, AFullListDropsItsOldestEntryOnAppend)
{
    PointList points;
    for (int i = 0; i < PointList::kCapacity; ++i)
        ASSERT_TRUE(points.append(double(i), 0.0));
    EXPECT_FALSE(points.append(-1.0, 0.0));
    EXPECT_EQ(points.count(), PointList::kCapacity);
    EXPECT_EQ(points.at(1).latitude, 1.0);
    EXPECT_EQ(points.at(PointList::kCapacity).latitude, -1.0);
    points.clear();
    EXPECT_TRUE(points.append(7.0, 8.0));
    EXPECT_EQ(points.count(), 1);
    EXPECT_EQ(points.at(1).latitude, 7.0);

    // A copy is another list to a drawing cache, even with equal contents.
    const PointList copy = points;
    EXPECT_NE(copy.revision(), points.revision());
    EXPECT_EQ(copy.at(1).latitude, 7.0);
}

TEST(SetLatLong, FillsThePointListFromTheStoreWithBoundEventText)
{
    viewtest::StoreFixture db;
    db.insert("1.1.1.1", "it's bad", "12/05-01:00:00", "Tokyo", "JP", "35.68", "139.69");
    db.insert("1.1.1.1", "it's bad", "12/05-01:01:00", "Tokyo", "JP", "35.68", "139.69");
    db.insert("2.2.2.2", "other", "12/05-01:02:00", "", "unknown", QVariant(), " ");
    PointList points;
    points.append(1.0, 1.0);

    SetLatLongResult all = set_lat_long(db.store, allLocationsQuery(), {}, QColor(Qt::black), points);
    ASSERT_TRUE(all.ok) << all.error.toStdString();
    EXPECT_EQ(points.count(), 1); // distinct locations; the one without a place is counted, not drawn
    EXPECT_EQ(all.unlocatedRows, 1);
    EXPECT_FALSE(all.capped);

    SetLatLongResult one = set_lat_long(db.store, eventLocationsQuery(), { QStringLiteral("it's bad") },
                                        QColor(255, 0, 0), points);
    ASSERT_TRUE(one.ok) << one.error.toStdString();
    ASSERT_EQ(points.count(), 2); // every alert, repeats included
    EXPECT_DOUBLE_EQ(points.at(2).latitude, 35.68);
    EXPECT_DOUBLE_EQ(points.at(2).longitude, 139.69);
    EXPECT_EQ(points.at(2).colour, qRgb(255, 0, 0));

    // NULL and blank coordinates place nothing: no line to 0°N 0°E.
    db.insert("3.3.3.3", "other", "12/05-01:03:00", "", "unknown", "", "");
    db.insert("3.3.3.3", "other", "12/05-01:04:00", "", "unknown", "", "");
    const SetLatLongResult other = set_event_lat_long(db.store, QStringLiteral("other"), Qt::red, points);
    EXPECT_TRUE(other.ok);
    EXPECT_EQ(points.count(), 0);
    EXPECT_EQ(other.unlocatedRows, 3);
    EXPECT_EQ(other.unlocatedAddresses, 2);
    EXPECT_EQ(set_event_lat_long(db.store, QStringLiteral("it's bad"), Qt::red, points).unlocatedRows, 0);
    EXPECT_EQ(points.count(), 2);

    EXPECT_TRUE(set_lat_long(db.store, eventLocationsQuery(), { QString() }, Qt::red, points).ok);
    EXPECT_EQ(points.count(), 0);

    points.append(5.0, 5.0);
    SetLatLongResult bad = set_lat_long(db.store, QStringLiteral("select latitude from nowhere"), {}, Qt::red, points);
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(bad.error.isEmpty());
    EXPECT_EQ(points.count(), 1); // the previous list stays
}

TEST(SetLatLong, StopsAtFiftyThousandAndSaysSo)
{
    viewtest::StoreFixture db;
    QString error;
    ASSERT_TRUE(db.store.exec(QStringLiteral(
        "insert into log (event, city, latitude, longitude) "
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 50001) "
        "select 'e', 'c' || i, i % 90, i % 180 from n"), {}, &error)) << error.toStdString();
    PointList points;
    const SetLatLongResult result = set_lat_long(db.store, allLocationsQuery(), {}, Qt::black, points);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.capped);
    EXPECT_EQ(result.rows, 50001);
    EXPECT_EQ(points.count(), PointList::kCapacity);
}

TEST(MapPlot, UnlocatedCaptionStandsBottomLeftAndAChangedCountLeavesNoTrace)
{
    PointList points;
    points.append(51.51, -0.13, kRed);
    points.append(-50.0, -170.0, kRed); // its line crosses the caption's corner
    // A plotter that only ever showed the caption in question, at the same
    // toggle phase (own colours).
    auto fresh = [&](const UnlocatedCount& count) {
        MapCanvas map;
        MapPlotter plotter;
        plotter.setUnlocated(count);
        plotter.plotting_tick(map.canvas, points, 35.68, 139.69, false);
        return map.canvas.image();
    };
    const QImage noCaption = fresh({});

    MapCanvas map;
    MapPlotter plotter;
    plotter.setUnlocated({1234567, 890});
    plotter.plotting_tick(map.canvas, points, 35.68, 139.69, false);
    QImage image = map.canvas.image();
    EXPECT_EQ(image, fresh({1234567, 890}));
    // Away from the live log in the top-left corner, inside the bottom-left one.
    int changedTop = 0, changedBottom = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW / 2; ++x)
            if (image.pixel(x, y) != noCaption.pixel(x, y))
                ++(y < kH / 2 ? changedTop : changedBottom);
    EXPECT_EQ(changedTop, 0);
    EXPECT_GT(changedBottom, 50);

    // A smaller count, as after the next read, replaces the caption; none
    // at all takes it away, and the line under it is whole again.
    for (const UnlocatedCount& count : {UnlocatedCount{3, 2}, UnlocatedCount{}}) {
        plotter.setUnlocated(count);
        plotter.plotting_tick(map.canvas, points, 35.68, 139.69, false); // grey
        plotter.plotting_tick(map.canvas, points, 35.68, 139.69, false); // own colours
        EXPECT_EQ(map.canvas.image(), fresh(count)) << count.alerts;
    }
}
