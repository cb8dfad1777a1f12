#pragma once

#include <QString>

// Lookup speed of our geolocation reader against the C libraries, on the same
// files and the same addresses. Each ratio is our time divided by the
// library's time for the same lookups (above 1 means ours is slower); 0 means
// that part was not measured (see error).
struct GeoLookupRatios {
    double legacy_vs_libgeoip_std = 0;  // legacy City file, libGeoIP GEOIP_STANDARD
    double legacy_vs_libgeoip_mem = 0;  // legacy City file, libGeoIP GEOIP_MEMORY_CACHE
    double mmdb_vs_libmaxminddb = 0;    // GeoLite2 file, bare libmaxminddb
    double legacy_lookups_per_second = 0; // ours, for the record
    double mmdb_lookups_per_second = 0;
    quint32 legacy_tree_nodes = 0;      // size of the generated legacy file's tree
    QString error;                      // why a part was skipped; empty when all ran
};

// Writes a realistic legacy City file (a few hundred thousand tree nodes, with
// a structure description) into workDir, then times lookups of the same
// addresses with each reader: our reader returns the four location texts, the
// libraries their records with the same fields. geoLite2Path is the MaxMind DB
// for the third ratio; when it is empty or missing that ratio stays 0.
// Each reader looks up `lookups` addresses. Takes a few seconds.
GeoLookupRatios measureGeoLookups(const QString& workDir, const QString& geoLite2Path, int lookups = 100000);
