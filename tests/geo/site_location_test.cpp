#include "geo/geoipcity.h"
#include "geo/site_location.h"
#include "store/event_store.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SiteLocation, CaptionSuffixRoundsDegreesDown)
{
    const struct {
        const char *country, *latitude, *longitude, *suffix;
    } cases[] = {
        {"JP", "35.685", "139.7514", "  | You are on JP 35 /139"},
        {"AR", "-0.5", "-56.5433", "  | You are on AR -1 /-57"},
        {"GH", "0", "0", "  | You are on GH 0 /0"},
        {"unknown", "", "", "  | You are on unknown 0 /0"},
    };
    for (const auto& c : cases) {
        const SiteLocation site {QString::fromLatin1(c.country), QString(), QString::fromLatin1(c.latitude),
                                 QString::fromLatin1(c.longitude)};
        EXPECT_EQ(siteCaptionSuffix(site), QString::fromLatin1(c.suffix)) << c.latitude;
    }
    EXPECT_EQ(siteCaptionSuffix(SiteLocation {}), QString());
}

TEST(SiteLocation, LooksTheOwnHostUpInTheBundledGeoData)
{
    geoipcity reader;
    const QString program = testsupport::programDir();
    QString error;
    ASSERT_TRUE(reader.geoip_open(geoDataFile(program), QVariant(), program, &error)) << error.toStdString();

    const SiteLocation tokyo = lookupSite(reader, QStringLiteral("133.242.0.1"));
    EXPECT_EQ(tokyo.country, QStringLiteral("JP"));
    EXPECT_EQ(siteCaptionSuffix(tokyo), QStringLiteral("  | You are on JP 35 /139"));

    // No address configured: nothing is looked up and nothing is shown.
    EXPECT_TRUE(lookupSite(reader, QString()).isEmpty());
    EXPECT_TRUE(lookupSite(reader, QStringLiteral("  ")).isEmpty());
}

TEST(SiteLocation, SetCityInfoUpdatesEveryRowOfOneAddressOnly)
{
    QTemporaryDir dir;
    QFile schema(testsupport::sourceDir() + QStringLiteral("/data/schema/log.sql"));
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    const QString path = dir.filePath(QStringLiteral("orvanta.db"));
    QString error;
    ASSERT_TRUE(EventStore::createFromSchema(path, QString::fromUtf8(schema.readAll()), &error)) << error.toStdString();
    EventStore store;
    ASSERT_TRUE(store.open(path, &error)) << error.toStdString();
    for (const char* sip : {"10.0.0.1", "10.0.0.1", "10.0.0.1", "10.0.0.2"})
        ASSERT_TRUE(store.exec(QStringLiteral("insert into log (sip, city, country, latitude, longitude) "
                                              "values (?, 'Old', 'XX', '1', '2')"),
                               {QString::fromLatin1(sip)}));

    // A city with a quote is stored as it is.
    ASSERT_TRUE(set_cityinfo(store, QStringLiteral("10.0.0.1"), QStringLiteral("O'Fallon"), QStringLiteral("US"),
                             QStringLiteral("38.59"), QStringLiteral("-89.91"), &error))
        << error.toStdString();
    ASSERT_TRUE(set_cityinfo(store, QStringLiteral("10.9.9.9"), QStringLiteral("Nowhere"), QStringLiteral("ZZ"),
                             QStringLiteral("0"), QStringLiteral("0"), &error));

    QStringList rows;
    store.query(QStringLiteral("select sip, city, country, latitude, longitude from log order by rowid"), {},
                [&](const QVariantList& r) {
                    QStringList cells;
                    for (const QVariant& v : r)
                        cells << v.toString();
                    rows << cells.join(QLatin1Char('|'));
                });
    EXPECT_EQ(rows, QStringList({QStringLiteral("10.0.0.1|O'Fallon|US|38.59|-89.91"),
                                 QStringLiteral("10.0.0.1|O'Fallon|US|38.59|-89.91"),
                                 QStringLiteral("10.0.0.1|O'Fallon|US|38.59|-89.91"),
                                 QStringLiteral("10.0.0.2|Old|XX|1|2")}));
}
