#pragma once

#include <QString>

namespace geo {

// Degrees as plain decimal text with at most 15 significant digits, no
// exponent and no trailing zeros: 35.685, 0, -180, 0.0001. A value that is not
// finite gives an empty text.
QString degreeText(double degrees);

// A single-precision value as the shortest plain decimal text that reads back
// as the same float (35.6837 rather than 35.6837005615234). Used for
// databases that store coordinates as floats. Not finite gives an empty text.
QString floatDegreeText(float degrees);

} // namespace geo
