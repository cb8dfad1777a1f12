/*
 * Checks colour_value conversions between QColor and an integer with red in the low byte, then
 * green, then blue, so 255 is red and 16711680 is blue.
 */
#include "view/colour_value.h"

#include <gtest/gtest.h>

TEST(ColourValue, ConvertsBothWaysWithRedInTheLowByte)
{
    const struct {
        qint64 value;
        QColor colour;
    } cases[] = {
        { 0, QColor(0, 0, 0) },
        { 255, QColor(255, 0, 0) },
        { 16711680, QColor(0, 0, 255) },
        { colour_value::rgb(0, 255, 0), QColor(0, 255, 0) },
        { colour_value::rgb(150, 150, 150), QColor(150, 150, 150) },
        { colour_value::rgb(230, 230, 230), QColor(230, 230, 230) },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(colour_value::toColor(c.value), c.colour) << c.value;
        EXPECT_EQ(colour_value::fromColor(c.colour), c.value) << c.value;
    }
    EXPECT_EQ(colour_value::rgb(0, 0, 255), 16711680);
    // Bits above the 24 colour bits and alpha play no part.
    EXPECT_EQ(colour_value::toColor(255 + (qint64(1) << 24)), QColor(255, 0, 0));
    // -1 has all 24 low bits set, so every channel comes out as 255.
    EXPECT_EQ(colour_value::toColor(-1), QColor(255, 255, 255));
    // Alpha 0 is dropped: 1 + 512 + 196608 = 197121.
    EXPECT_EQ(colour_value::fromColor(QColor(1, 2, 3, 0)), 1 + 2 * 256 + 3 * 65536);
}
