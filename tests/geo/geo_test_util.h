#pragma once

#include "geo/geoipcity.h"

#include <QString>

#include <gtest/gtest.h>

namespace testgeo {

// The four properties of the reader after a lookup, for comparing in one go.
struct Located {
    QString country;
    QString city;
    QString latitude;
    QString longtude;
    bool operator==(const Located&) const = default;
};

inline Located located(const geoipcity& reader)
{
    return {reader.country(), reader.city(), reader.latitude(), reader.longtude()};
}

inline void PrintTo(const Located& l, std::ostream* os)
{
    *os << "{" << l.country.toStdString() << ", " << l.city.toStdString() << ", " << l.latitude.toStdString()
        << ", " << l.longtude.toStdString() << "}";
}

// Writes a small country.txt into dir.
void writeCountryTxt(const QString& dir);

// Opens reader on the database at path with a country.txt in dir; fails the test otherwise.
void openOrFail(geoipcity& reader, const QString& path, const QString& dir);

} // namespace testgeo
