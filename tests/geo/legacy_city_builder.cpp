#include "legacy_city_builder.h"

#include <QList>

#include <cstdio>
#include <stdexcept>

namespace testgeo {

namespace {

void appendLe24(QByteArray& out, quint32 value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
    out.append(char((value >> 16) & 0xFF));
}

void putLe24(char* p, quint32 value)
{
    p[0] = char(value & 0xFF);
    p[1] = char((value >> 8) & 0xFF);
    p[2] = char((value >> 16) & 0xFF);
}

} // namespace

QByteArray encodeLocation(const LegacyLocation& location)
{
    QByteArray out;
    out.append(char(location.country));
    for (const QByteArray* text : {&location.region, &location.city, &location.postal}) {
        out.append(*text);
        out.append('\0');
    }
    appendLe24(out, location.latitude);
    appendLe24(out, location.longitude);
    return out;
}

void LegacyCityBuilder::add(quint32 network, int prefixLength, const LegacyLocation& location)
{
    addRawRecord(network, prefixLength, encodeLocation(location));
}

void LegacyCityBuilder::addRawRecord(quint32 network, int prefixLength, const QByteArray& recordBytes)
{
    m_records.push_back(recordBytes);
    insert(network, prefixLength, -qint64(m_records.size() - 1) - 2);
}

void LegacyCityBuilder::insert(quint32 network, int prefixLength, qint64 leaf)
{
    if (prefixLength < 1 || prefixLength > 32)
        throw std::invalid_argument("prefix length must be 1 to 32");
    size_t node = 0;
    for (int depth = 31; depth >= 32 - prefixLength; --depth) {
        const int bit = (network >> depth) & 1;
        if (depth == 32 - prefixLength) {
            m_nodes[node].child[bit] = leaf;
            return;
        }
        const qint64 child = m_nodes[node].child[bit];
        if (child > 0) {
            node = size_t(child - 1);
            continue;
        }
        // Split a leaf (or the no-record leaf) into a node that keeps it on both sides.
        Node split;
        split.child[0] = split.child[1] = child;
        m_nodes.push_back(split);
        m_nodes[node].child[bit] = qint64(m_nodes.size());
        node = m_nodes.size() - 1;
    }
}

QByteArray LegacyCityBuilder::build(quint32 segments, LegacyDescription description) const
{
    if (segments == 0)
        segments = nodeCount();
    if (segments < nodeCount())
        throw std::invalid_argument("segment count below the nodes needed");

    // Record offsets within the section after the tree; the no-record bytes come first.
    QByteArray records = m_noRecord;
    if (records.isEmpty())
        records.append('\0');
    QList<quint32> offsets;
    for (const QByteArray& record : m_records) {
        offsets.append(quint32(records.size()));
        records.append(record);
    }
    if (quint64(segments) + quint64(records.size()) >= (1u << 24))
        throw std::invalid_argument("file too large for 3-byte pointers");

    const auto pointer = [&](qint64 child) -> quint32 {
        if (child == kNoRecord)
            return segments;
        if (child > 0)
            return quint32(child - 1);
        return segments + offsets[int(-child - 2)];
    };

    QByteArray out(qsizetype(segments) * 6, Qt::Uninitialized);
    char* p = out.data();
    for (quint32 n = 0; n < segments; ++n, p += 6) {
        const Node node = n < nodeCount() ? m_nodes[n] : Node();
        putLe24(p, pointer(node.child[0]));
        putLe24(p + 3, pointer(node.child[1]));
    }
    out.append(records);
    out.append(QByteArray(m_tailPadding, '\0'));
    if (description.present) {
        out.append(QByteArray(3, char(0xFF)));
        out.append(char(description.edition));
        appendLe24(out, segments);
    }
    return out;
}

quint32 ipv4(const char* dotted)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(dotted, "%u.%u.%u.%u", &a, &b, &c, &d);
    return (a << 24) | (b << 16) | (c << 8) | d;
}

} // namespace testgeo
