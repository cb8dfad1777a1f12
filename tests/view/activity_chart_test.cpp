#include "view/activity_chart.h"
#include "view_fixture.h"

#include <gtest/gtest.h>

using viewtest::countColour;
using viewtest::isColour;

namespace {

// The chart picture at its design size, 7,095 x 2,175 twips.
constexpr int kW = 473;
constexpr int kH = 145;
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kGrey = qRgb(150, 150, 150);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlack = qRgb(0, 0, 0);

int column(int minute) { return minute * kW / 1440; }

QImage drawChart(const MinuteHistogram& histogram, const QTime& now)
{
    PictureCanvas canvas;
    canvas.resize(QSize(kW, kH));
    activity_chart::applyChartScale(canvas);
    activity_chart::drawActivityChart(canvas, histogram, QColor(kBlue), now);
    return canvas.image();
}

} // namespace

TEST(ActivityChart, BarsAtTheFirstAndLastMinuteOfTheDay)
{
    MinuteHistogram histogram;
    ASSERT_TRUE(histogram.count(0, 0));
    ASSERT_TRUE(histogram.count(23, 59));
    ASSERT_TRUE(histogram.count(23, 59));
    const QImage image = drawChart(histogram, QTime(12, 0));

    // Count 1 reaches (30 - 1) * 145 / 30 = 140.2; count 2 reaches 135.3.
    EXPECT_EQ(column(1439), kW - 1);
    EXPECT_EQ(countColour(image, QRect(0, 0, 1, kH), kBlue), kH - 140);
    EXPECT_TRUE(isColour(image, 0, 139, kGrey)); // the midnight hour line above the bar
    EXPECT_EQ(countColour(image, QRect(kW - 1, 0, 1, kH), kBlue), kH - 135);
    EXPECT_EQ(countColour(image, image.rect(), kBlue), (kH - 140) + (kH - 135));
}

TEST(ActivityChart, ACountAboveTheCeilingRunsThroughTheTopEdge)
{
    MinuteHistogram histogram;
    for (int i = 0; i < 45; ++i)
        histogram.count(10, 10);
    const QImage image = drawChart(histogram, QTime(3, 0));
    EXPECT_EQ(countColour(image, QRect(column(610), 0, 1, kH), kBlue), kH);
    EXPECT_EQ(countColour(image, image.rect(), kBlue), kH);
}

TEST(ActivityChart, AnEmptyTableShowsTheGridTheNowLineAndTheDate)
{
    MinuteHistogram histogram;
    const QTime now(12, 34, 56);

    const QImage undated = drawChart(histogram, now);
    // Before any alert there is no date: nothing black anywhere.
    EXPECT_EQ(countColour(undated, undated.rect(), kBlack), 0);

    histogram.setLastAlertDate(QStringLiteral("12/05"));
    const QImage image = drawChart(histogram, now);
    EXPECT_EQ(countColour(image, image.rect(), kBlue), 0);
    EXPECT_EQ(countColour(image, QRect(column(754), 0, 1, kH), kGreen), kH);
    EXPECT_EQ(countColour(image, image.rect(), kGreen), kH);
    // Hour lines every 60 minutes, count lines at 10, 20 and 30.
    for (int hour = 1; hour < 24; ++hour)
        EXPECT_TRUE(isColour(image, column(hour * 60), 120, kGrey)) << "hour " << hour;
    for (int row : { 96, 48, 0 })
        EXPECT_TRUE(isColour(image, 300, row, kGrey)) << "row " << row;
    // The date is printed in black in the top-left corner, and only there.
    EXPECT_GT(countColour(image, QRect(0, 0, 60, 24), kBlack), 0);
    EXPECT_EQ(countColour(image, QRect(0, 24, kW, kH - 24), kBlack), 0);
}

// The realtime link redraws over the chart after every alert; a new date, or
// a shorter one after the drill-down's whole time text, replaces the old.
TEST(ActivityChart, ARedrawPrintsANewDateInPlaceOfTheOld)
{
    MinuteHistogram histogram;
    ASSERT_TRUE(histogram.count(0, 5));
    PictureCanvas canvas;
    canvas.resize(QSize(kW, kH));
    activity_chart::applyChartScale(canvas);
    for (const char* date : {"06/15-23:59:28", "06/15", "06/21"}) {
        histogram.setLastAlertDate(QString::fromLatin1(date));
        activity_chart::drawActivityChart(canvas, histogram, QColor(kBlue), QTime(12, 0));
    }
    EXPECT_EQ(canvas.image(), drawChart(histogram, QTime(12, 0)));
}
