#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <memory>

// City-level geolocation of dotted IPv4 addresses and of IPv6 addresses.
//
// IPv6 addresses are looked up in a MaxMind DB whose tree is an IPv6 one,
// else in the IPv6 file beside it (ipv6DataFile); an IPv4-mapped address
// (::ffff:a.b.c.d) is looked up as its IPv4 address. With a legacy file, or
// without IPv6 data, an IPv6 address is unlocated: country "unknown", empty
// city and coordinates.
//
// Reads two kinds of database file, told apart by content, not by name:
// - a legacy GeoIP City binary file (a tree of 3-byte pointers followed by
//   variable-length location records). Where the file ends in a structure
//   description of a City edition, its segment count is used; otherwise the
//   tree is taken to have 2035701 nodes;
// - a MaxMind DB file (recognised by its metadata marker), in MaxMind's own
//   record layout or in the flat layout with city/country_code/latitude/
//   longitude keys.
//
// Usage: geoip_open once, then for each address GeoIP_record_by_addr followed
// by reads of the four properties, which describe the most recent lookup.
//
// Each record's four texts are made once and kept by the record (for up to
// 65536 records; past that all are dropped and made again as needed), so a
// lookup that lands on a record seen before gives the very same (shared)
// texts and costs little more than the walk of the tree; an IPv4 address
// looked up before is answered from a table of recent ones (4 MiB) without
// the walk.
//
// Thread use: an instance holds one current record and is not thread-safe.
// Give each thread its own instance; instances do not share state.
class geoipcity {
public:
    geoipcity();
    ~geoipcity();
    geoipcity(const geoipcity&) = delete;
    geoipcity& operator=(const geoipcity&) = delete;

    // Reads country.txt from countryFolder, then opens the database wfile (used
    // unchanged, relative to the current directory). wflags is accepted and ignored.
    // Returns false with *error set to a clear message (naming the file) on failure:
    // country.txt missing or unreadable, holding more than 400 items, or the
    // database file missing or not openable. A later call replaces the earlier
    // database.
    bool geoip_open(const QString& wfile, const QVariant& wflags, const QString& countryFolder, QString* error = nullptr);
    // Opens the files other was last opened on, for a thread of its own.
    // Fails (false, *error set) when other has not been opened, or as geoip_open.
    bool geoip_open_as(const geoipcity& other, QString* error = nullptr);

    // Looks the address up and replaces the current record; returns 0 when the
    // walk ended on the no-record leaf, 1 otherwise (callers do not use it).
    // Never reads outside the file: an address that is not four dot-separated
    // numbers, a database that is not open, or a tree or record that runs past
    // the end of the file all give an empty record (all four properties empty).
    // For a MaxMind DB, an address without a record gives country "unknown"
    // and empty city and coordinates.
    int GeoIP_record_by_addr(QStringView addr);

    const QString& city() const;
    const QString& latitude() const;   // decimal text, up to 15 significant digits, no trailing zeros
    const QString& longtude() const;
    const QString& country() const;    // two-letter code, "unknown", or empty
    const QStringList& countryNames() const;  // the country name table, slot 0 empty

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The database file the program opens from folder: "geoipcity-532.dat" when it
// exists there, otherwise "GeoLite2-City.mmdb" in the same folder. An empty
// folder means the current directory, and the bare name is returned.
QString geoDataFile(const QString& folder);

// The IPv6 City data looked for beside the MaxMind DB mainFile:
// "GeoLite2-City-IPv6.mmdb" in the same folder.
QString ipv6DataFile(const QString& mainFile);

// Whether stored latitude and longitude texts place an address: both are
// non-empty. The reader leaves both empty for an address it has no location for.
bool hasLocation(QStringView latitude, QStringView longitude);
