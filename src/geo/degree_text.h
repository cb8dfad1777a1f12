#pragma once

#include <QString>

namespace geo {

// Degrees as plain decimal text with at most 15 significant digits, no
// exponent and no trailing zeros: 35.685, 0, -180, 0.0001. A value that is not
// finite gives an empty text.
QString degreeText(double degrees);

// The same text written into *out, reusing its buffer when *out is not shared
// and large enough, so repeated calls need no allocation.
void writeDegreeText(double degrees, QString* out);

// Replaces *out with the Latin-1 text of bytes, reusing its buffer like
// writeDegreeText does.
void writeLatin1(const char* bytes, qsizetype length, QString* out);

// A single-precision value as the shortest plain decimal text that reads back
// as the same float (35.6837 rather than 35.6837005615234). Used for
// databases that store coordinates as floats. Not finite gives an empty text.
QString floatDegreeText(float degrees);
void writeFloatDegreeText(float degrees, QString* out); // into *out, as writeDegreeText

} // namespace geo
