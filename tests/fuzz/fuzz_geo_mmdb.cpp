// The geo reader on arbitrary bytes given as its database file, through the
// same wrapper the console uses (a MaxMind DB is told by its content). The
// open may fail; when it works, every lookup must give the same place again
// whatever was looked up in between (the reader keeps each record's texts
// and gives them again).

#include "geo/geoipcity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Place {
    int result;
    QString country, city, latitude, longitude;
    bool operator==(const Place&) const = default;
};

Place lookUp(geoipcity& reader, const QString& address)
{
    const int result = reader.GeoIP_record_by_addr(address);
    return {result, reader.country(), reader.city(), reader.latitude(), reader.longtude()};
}

QString addressOf(quint32 n)
{
    return QStringLiteral("%1.%2.%3.%4").arg(n >> 24).arg(n >> 16 & 255).arg(n >> 8 & 255).arg(n & 255);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static bool countries = [] {
        QFile f(QDir(dir.path()).filePath(QStringLiteral("country.txt")));
        return f.open(QIODevice::WriteOnly) && f.write("Japan,United States,Switzerland\r\n") > 0;
    }();
    if (!dir.isValid() || !countries)
        std::abort();
    const QString path = QDir(dir.path()).filePath(QStringLiteral("city.mmdb"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    geoipcity reader;
    if (!reader.geoip_open(path, QVariant(), dir.path()))
        return 0;

    // The fixture's networks, a miss, a non-address, and addresses the input
    // itself names in its last bytes.
    std::array<QString, 10> addresses {QStringLiteral("192.0.2.5"), QStringLiteral("198.51.100.7"),
        QStringLiteral("203.0.113.9"), QStringLiteral("100.64.0.1"), QStringLiteral("10.0.0.1"),
        QStringLiteral("1.2.3")};
    for (size_t i = 6; i < addresses.size(); ++i) {
        quint32 n = 0;
        for (size_t b = 0; b < 4 && size >= (i - 5) * 4; ++b)
            n = n << 8 | data[size - (i - 5) * 4 + b];
        addresses[i] = addressOf(n);
    }
    std::array<Place, 10> first;
    for (size_t i = 0; i < addresses.size(); ++i)
        first[i] = lookUp(reader, addresses[i]);
    for (size_t i = addresses.size(); i-- > 0;) {
        const Place again = lookUp(reader, addresses[i]);
        if (!(again == first[i])) {
            const auto show = [](const Place& p) {
                return QStringLiteral("%1 [%2] [%3] [%4] [%5]")
                    .arg(p.result)
                    .arg(p.country, p.city, p.latitude, p.longitude)
                    .toLocal8Bit();
            };
            std::fprintf(stderr, "%s: first %s\n", qPrintable(addresses[i]), show(first[i]).constData());
            std::fprintf(stderr, "%s: again %s\n", qPrintable(addresses[i]), show(again).constData());
            std::abort();
        }
    }
    return 0;
}
