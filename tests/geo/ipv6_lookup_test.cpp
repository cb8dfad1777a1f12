// IPv6 sources located with the staged City data, checked against the
// mmdblookup tool reading the same file.

#include "geo/geoipcity.h"
#include "legacy_city_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// One value of mmdblookup's answer ("US" <utf8_string>, 37.750999 <float>),
// or a null text when the file has no record for the address.
QString mmdblookupValue(const QString& file, const QString& address, const char* key)
{
    QProcess p;
    p.start(QStringLiteral("mmdblookup"), {"--file", file, "--ip", address, QString::fromLatin1(key)});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return QString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const auto m = QRegularExpression(QStringLiteral("^\\s*\"?([^\"<]*?)\"?\\s*<"), QRegularExpression::MultilineOption)
                       .match(out);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

TEST(Ipv6Lookup, StagedDataLocatesLikeMmdblookup)
{
    const QString program = testsupport::programDir();
    const QString ipv6File = QDir(program).filePath(QStringLiteral("GeoLite2-City-IPv6.mmdb"));
    if (!QFileInfo::exists(ipv6File))
        GTEST_SKIP() << "no staged IPv6 City data in " << program.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("mmdblookup")).isEmpty())
        GTEST_SKIP() << "mmdblookup is not installed";
    EXPECT_EQ(ipv6DataFile(geoDataFile(program)), ipv6File);

    geoipcity reader;
    QString error;
    ASSERT_TRUE(reader.geoip_open(geoDataFile(program), QVariant(), program, &error)) << error.toStdString();
    for (const char* address : {"2001:4860:4860::8888", "2a00:1450:4001:80b::200e", "2400:cb00:2048:1::c629:d7a2",
                                "2a02:2e0:3fe:1001:302::", "2c0f:fb50:4003::1"}) {
        SCOPED_TRACE(address);
        const QString text = QString::fromLatin1(address);
        const QString country = mmdblookupValue(ipv6File, text, "country_code");
        if (country.isNull())
            continue; // not in this edition of the data
        reader.GeoIP_record_by_addr(text);
        EXPECT_EQ(reader.country(), country);
        EXPECT_NEAR(reader.latitude().toDouble(), mmdblookupValue(ipv6File, text, "latitude").toDouble(), 1e-4);
        EXPECT_NEAR(reader.longtude().toDouble(), mmdblookupValue(ipv6File, text, "longitude").toDouble(), 1e-4);
        EXPECT_TRUE(hasLocation(reader.latitude(), reader.longtude()));
    }

    // Link-local and documentation addresses have no place.
    for (const char* address : {"fe80::1", "2001:db8::1"}) {
        reader.GeoIP_record_by_addr(QString::fromLatin1(address));
        EXPECT_EQ(reader.country(), u"unknown") << address;
        EXPECT_FALSE(hasLocation(reader.latitude(), reader.longtude())) << address;
    }

    // An IPv4-mapped address is its IPv4 address.
    reader.GeoIP_record_by_addr(u"8.8.8.8");
    const QString v4Country = reader.country(), v4Latitude = reader.latitude();
    reader.GeoIP_record_by_addr(u"::ffff:8.8.8.8");
    EXPECT_EQ(reader.country(), v4Country);
    EXPECT_EQ(reader.latitude(), v4Latitude);
}

TEST(Ipv6Lookup, WithoutIpv6DataIpv6IsUnlocatedAndIpv4Unchanged)
{
    const QString program = testsupport::programDir();
    const QString ipv4File = QDir(program).filePath(QStringLiteral("GeoLite2-City.mmdb"));
    if (!QFileInfo::exists(ipv4File))
        GTEST_SKIP() << "no staged City data in " << program.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::link(ipv4File, dir.filePath(QStringLiteral("GeoLite2-City.mmdb"))));

    // An IPv4-only MaxMind DB with nothing beside it.
    geoipcity mmdbOnly;
    ASSERT_TRUE(mmdbOnly.geoip_open(geoDataFile(dir.path()), QVariant(), program));
    mmdbOnly.GeoIP_record_by_addr(u"2001:4860:4860::8888");
    EXPECT_EQ(mmdbOnly.country(), u"unknown");
    EXPECT_FALSE(hasLocation(mmdbOnly.latitude(), mmdbOnly.longtude()));
    mmdbOnly.GeoIP_record_by_addr(u"8.8.8.8");
    EXPECT_TRUE(hasLocation(mmdbOnly.latitude(), mmdbOnly.longtude()));

    // A legacy file: IPv6 data beside it is not used.
    testgeo::LegacyCityBuilder builder;
    builder.add(0x08000000, 8, {225, "CA", "Mountain View", "", 2174000, 570000});
    QFile legacy(dir.filePath(QStringLiteral("geoipcity-532.dat")));
    ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
    legacy.write(builder.build(0, {true, 2}));
    legacy.close();
    ASSERT_TRUE(QFile::link(QDir(program).filePath(QStringLiteral("GeoLite2-City-IPv6.mmdb")),
                            dir.filePath(QStringLiteral("GeoLite2-City-IPv6.mmdb"))));
    geoipcity reader;
    ASSERT_TRUE(reader.geoip_open(geoDataFile(dir.path()), QVariant(), program));
    reader.GeoIP_record_by_addr(u"8.8.8.8");
    EXPECT_EQ(reader.city(), u"Mountain View");
    reader.GeoIP_record_by_addr(u"2001:4860:4860::8888");
    EXPECT_EQ(reader.country(), u"unknown");
    EXPECT_FALSE(hasLocation(reader.latitude(), reader.longtude()));
}
