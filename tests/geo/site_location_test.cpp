#include "geo/geoipcity.h"
#include "geo/site_location.h"
#include "test_support.h"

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
