#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

namespace testgeo {

// One location record of a legacy GeoIP City file.
struct LegacyLocation {
    quint8 country = 0;
    QByteArray region;
    QByteArray city;
    QByteArray postal;
    quint32 latitude = 0;  // raw 24-bit: degrees = value / 10000 - 180
    quint32 longitude = 0;
};

// The record bytes: country byte, three 0-terminated strings, two 3-byte
// little-endian coordinates.
QByteArray encodeLocation(const LegacyLocation& location);

// How the file ends: no structure description, or one naming a City edition
// (2 = revision 1, 6 = revision 0) and the segment count. Any other edition
// byte may be given to write a description that is not a City one.
struct LegacyDescription {
    bool present = false;
    quint8 edition = 2;
};

// Writes legacy GeoIP City files: a binary tree over the IPv4 space followed by
// the records. Networks are added as prefixes; a more specific network must be
// added after the less specific ones it lies in. Addresses outside every
// network lead to the no-record leaf.
class LegacyCityBuilder {
public:
    void add(quint32 network, int prefixLength, const LegacyLocation& location);
    // Puts arbitrary bytes as the record of a network (for malformed records).
    void addRawRecord(quint32 network, int prefixLength, const QByteArray& recordBytes);
    // The bytes right after the tree, where the no-record leaf points (default one 0 byte).
    void setNoRecordBytes(const QByteArray& bytes) { m_noRecord = bytes; }
    // Zero bytes appended after the last record (real files leave room there).
    void setTailPadding(int bytes) { m_tailPadding = bytes; }

    // Nodes the tree needs.
    quint32 nodeCount() const { return quint32(m_nodes.size()); }
    // The file, its tree padded with unused nodes to exactly `segments` nodes
    // (0: just the nodes needed).
    QByteArray build(quint32 segments, LegacyDescription description) const;

private:
    static constexpr qint64 kNoRecord = -1;
    // A child is a node number (>= 0 in m_nodes terms, stored as node + 1),
    // a record (stored as -(index + 2)) or kNoRecord.
    struct Node {
        qint64 child[2] = {kNoRecord, kNoRecord};
    };
    void insert(quint32 network, int prefixLength, qint64 leaf);

    std::vector<Node> m_nodes = std::vector<Node>(1);
    std::vector<QByteArray> m_records;
    QByteArray m_noRecord = QByteArray(1, '\0');
    int m_tailPadding = 0;
};

// Address number of dotted text such as "192.0.2.1" (test input, assumed valid).
quint32 ipv4(const char* dotted);

} // namespace testgeo
