#pragma once

// Colour values as the console stores them: one whole number
// red + 256 * green + 65536 * blue (255 is pure red, RGB(0, 0, 255) is
// 16711680). Every drawing and grid colour passes through these two calls.

#include <QColor>

namespace colour_value {

// The colour of a value. Only the low 24 bits count (anything above is
// ignored, as is a negative sign bit), so every value gives an opaque colour.
QColor toColor(qint64 value);

// The value of a colour; alpha is ignored.
qint64 fromColor(const QColor& colour);

// The value of RGB(red, green, blue); each part is taken modulo 256.
constexpr qint64 rgb(int red, int green, int blue)
{
    return qint64(red & 0xff) + 256 * qint64(green & 0xff) + 65536 * qint64(blue & 0xff);
}

} // namespace colour_value
