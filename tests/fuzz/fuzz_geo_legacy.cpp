// The legacy GeoIP City reader on arbitrary file contents. Input: 4 bytes of
// address, then the file. Every read must stay inside the file (ASan), and
// whatever is decoded must point into it.

#include "geo/degree_text.h"
#include "geo/legacy_city_data.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The tree walk straight from the file format, node by node from the root.
bool referenceWalk(const uint8_t* file, size_t size, quint32 segments, quint32 ipnum, quint32* leaf)
{
    quint32 node = 0;
    for (int depth = 31; depth >= 0; --depth) {
        const quint64 offset = quint64(node) * 6 + ((ipnum >> depth) & 1u) * 3;
        if (quint64(node) * 6 + 6 > size)
            return false;
        const quint32 next = file[offset] | file[offset + 1] << 8 | quint32(file[offset + 2]) << 16;
        if (next >= segments) {
            *leaf = next;
            return true;
        }
        node = next;
    }
    *leaf = 0;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const quint32 ipnum = quint32(data[0]) << 24 | quint32(data[1]) << 16 | quint32(data[2]) << 8 | data[3];
    // A copy of exactly the file's size, so reading one byte past it is caught.
    const size_t fileSize = size - 4;
    uint8_t* file = static_cast<uint8_t*>(std::malloc(fileSize ? fileSize : 1));
    for (size_t i = 0; i < fileSize; ++i)
        file[i] = data[4 + i];

    const geo::LegacyCityData city(file, qint64(fileSize));
    for (quint32 address : {ipnum, ~ipnum, 0u, 0xFFFFFFFFu, ipnum ^ 0x8000u}) {
        quint32 leaf = 0;
        quint32 expectedLeaf = 0;
        const bool found = city.findLeaf(address, &leaf);
        if (found != referenceWalk(file, fileSize, city.segments(), address, &expectedLeaf)
            || (found && leaf != expectedLeaf))
            std::abort();
        if (!found)
            continue;
        geo::LegacyCityData::Record record;
        if (!city.record(leaf, &record))
            continue;
        const auto* cityBytes = reinterpret_cast<const uint8_t*>(record.city);
        if (record.cityLength < 0 || cityBytes < file || cityBytes + record.cityLength > file + fileSize)
            std::abort();
        if (record.latitude > 0xFFFFFF || record.longitude > 0xFFFFFF)
            std::abort();
        // The degree text reads back as the value it was made from.
        for (quint32 raw : {record.latitude, record.longitude}) {
            const double degrees = raw / 10000.0 - 180;
            bool ok = false;
            const QString text = geo::degreeText(degrees);
            const double back = text.toDouble(&ok);
            if (!ok || std::fabs(back - degrees) > 1e-12 * std::max(1.0, std::fabs(degrees)))
                std::abort();
            // Same digits as correctly rounded printing wherever that prints no exponent.
            if (std::fabs(degrees) >= 1e-4 && text != QString::number(degrees, 'g', 15))
                std::abort();
        }
        (void)geo::legacyCountryCode(record.countryIndex);
    }
    std::free(file);
    return 0;
}
