#pragma once

// The operator's own site.
//   SiteLocation own = lookupSite(reader, "203.0.113.5");
//   caption += siteCaptionSuffix(own);          // "  | You are on JP 35 /139"

#include <QString>

class geoipcity;

// What the reader gives for the own host address: its country and city, and
// latitude and longitude as the reader's decimal texts (the map draws every
// line from this point, longitude across and latitude up).
struct SiteLocation {
    QString country;
    QString city;
    QString latitude;
    QString longitude;

    // True when the reader produced nothing at all (no address configured, an
    // address that is not dotted IPv4, or no database open). An address without
    // a record of its own is not empty: it has country "unknown".
    bool isEmpty() const;
};

// Looks ownHost up with GeoIP_record_by_addr and reads country, city,
// latitude and longtude, in that order. An empty ownHost is not looked up and
// gives an empty location. Same thread as the reader.
SiteLocation lookupSite(geoipcity& reader, const QString& ownHost);

// The caption suffix for a located site: "  | You are on ", the country, " ",
// the latitude's integer part, " /" and the longitude's integer part. Integer
// parts are rounded down (-0.5 gives -1); coordinates are read with the
// leading-number rule, so an empty one gives 0. Empty for an empty location.
QString siteCaptionSuffix(const SiteLocation& site);
