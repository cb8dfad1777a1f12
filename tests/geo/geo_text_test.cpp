// Address split, degree text and the country name list.

#include "test_support.h"

#include "geo/country_list.h"
#include "geo/degree_text.h"
#include "geo/ipv4_text.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ParseIpv4, AcceptsFourDecimalParts)
{
    const struct {
        const char* text;
        quint32 expected;
    } cases[] = {
        {"192.0.2.10", 0xC000020Au},
        {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"300.1.2.256", 0x2C010200u},        // low 8 bits: 300 -> 44, 256 -> 0
        {"010.001.0.9", 0x0A010009u},        // leading zeros are decimal
        {" 10.0.0.1 ", 0x0A000001u},          // blanks around parts
        {"10 .\t0. 0 .1", 0x0A000001u},
        {"99999999999999999999.0.0.1", 0xFF000001u}, // any length, low 8 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        quint32 ipnum = 0;
        EXPECT_TRUE(geo::parseIpv4(QString::fromLatin1(c.text), &ipnum));
        EXPECT_EQ(ipnum, c.expected);
    }
}

TEST(ParseIpv4, RejectsAnythingElse)
{
    for (const char* text : {"", "1.2.3", "1.2.3.4.5", "1..2.3", ".1.2.3", "1.2.3.", "a.b.c.d", "-1.2.3.4",
                             "+1.2.3.4", "1.2.3.4x", "1.2.3.0x4", "1.2.3.4/24", "1 2.3.4.5", "::1", "1.2.3. "}) {
        SCOPED_TRACE(text);
        quint32 ipnum = 7;
        EXPECT_FALSE(geo::parseIpv4(QString::fromLatin1(text), &ipnum));
        EXPECT_EQ(ipnum, 7u);
    }
    quint32 ipnum = 0;
    EXPECT_FALSE(geo::parseIpv4(QString::fromUtf8("１.2.3.4"), &ipnum)); // full-width digit
}

TEST(DegreeText, FifteenSignificantDigitsPlainDecimal)
{
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {2156850 / 10000.0 - 180, "35.685"},
        {3197514 / 10000.0 - 180, "139.7514"},
        {0 / 10000.0 - 180, "-180"},
        {1800000 / 10000.0 - 180, "0"},
        {16777215 / 10000.0 - 180, "1497.7215"},
        // the double nearest 180.0001 minus 180, to 15 digits
        {1800001 / 10000.0 - 180, "0.00010000000000332"},
        {1e-7, "0.0000001"},
        {-0.5, "-0.5"},
        {123456789.123456789, "123456789.123457"},
        {1e20, "100000000000000000000"},
        {0.1 + 0.2, "0.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(geo::degreeText(c.value), c.expected);
    }
    EXPECT_EQ(geo::degreeText(std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(geo::degreeText(-std::numeric_limits<double>::infinity()), "");
}

TEST(DegreeText, MatchesCorrectlyRoundedPrintingOverTheCoordinateRange)
{
    // Every legacy coordinate near zero, where the double carries noise
    // digits, a stride over the whole 24-bit range, and values across the
    // decades, against Qt's correctly rounded 15-digit printing.
    const auto same = [](double v) { return geo::degreeText(v) == QString::number(v, 'g', 15); };
    for (quint32 raw = 1800000 - 20000; raw <= 1800000 + 20000; ++raw)
        ASSERT_TRUE(same(raw / 10000.0 - 180)) << raw;
    for (quint32 raw = 0; raw < (1u << 24); raw += 97)
        ASSERT_TRUE(same(raw / 10000.0 - 180)) << raw;
    for (double v = 1e-4; v < 1e14; v *= 1.0137)
        ASSERT_TRUE(same(v) && same(-v) && same(std::nextafter(v, 0.0))) << v;
    for (double v : {9.999999999999999, 99.99999999999997, 0.000999999999999999, 1e14 - 0.5})
        EXPECT_TRUE(same(v)) << v;
}

TEST(DegreeText, FloatsUseTheirShortestForm)
{
    EXPECT_EQ(geo::floatDegreeText(35.683701f), "35.6837");
    EXPECT_EQ(geo::floatDegreeText(-97.822f), "-97.822");
    EXPECT_EQ(geo::floatDegreeText(0.0f), "0");
    EXPECT_EQ(geo::floatDegreeText(1e-6f), "0.000001");
}

TEST(CountryList, SplitsAtCommasAndLineEnds)
{
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"Japan,Korea\r\nUnited States\r\n", {"Japan", "Korea", "United States"}},
        {"\"Korea, Republic of\",Japan", {"Korea, Republic of", "Japan"}},
        {"Korea, Republic of", {"Korea", "Republic of"}},
        {"  Japan  ,\tChina\t\n", {"Japan", "China"}},
        {"a,,b\n", {"a", "", "b"}},
        {"a,\nb", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"\r\n\r\n  \nJapan\n\n", {"Japan"}},
        {"\"x\" junk,y", {"x", "y"}},
        {"\"unterminated, to the end", {"unterminated, to the end"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(geo::splitCountryList(QString::fromLatin1(c.text)), c.expected);
    }
}

TEST(CountryList, ReadsShiftJisIntoSlotsFromOne)
{
    QTemporaryDir dir;
    testsupport::writeFile(dir.filePath("country.txt"), "\x93\xfa\x96\x7b,\"Korea, Republic of\"\r\n");
    QStringList names;
    QString error;
    ASSERT_TRUE(geo::readCountryList(dir.path(), &names, &error)) << error.toStdString();
    EXPECT_EQ(names, (QStringList{"", QString::fromUtf8("日本"), "Korea, Republic of"}));
}

TEST(CountryList, HoldsAtMostFourHundredNames)
{
    QTemporaryDir dir;
    const auto listOf = [](int count) {
        QByteArray text;
        for (int i = 1; i <= count; ++i)
            text += "Country" + QByteArray::number(i) + (i % 7 && i < count ? "," : "\r\n");
        return text;
    };
    QStringList names;
    QString error;
    testsupport::writeFile(dir.filePath("country.txt"), listOf(400));
    ASSERT_TRUE(geo::readCountryList(dir.path(), &names, &error)) << error.toStdString();
    EXPECT_EQ(names.size(), 401);
    EXPECT_EQ(names.at(400), "Country400");

    testsupport::writeFile(dir.filePath("country.txt"), listOf(401));
    const QStringList before = names;
    EXPECT_FALSE(geo::readCountryList(dir.path(), &names, &error));
    EXPECT_TRUE(error.contains("country.txt") && error.contains("400")) << error.toStdString();
    EXPECT_EQ(names, before);
}

TEST(CountryList, MissingFileIsAnErrorNamingIt)
{
    QTemporaryDir dir;
    QStringList names;
    QString error;
    EXPECT_FALSE(geo::readCountryList(dir.path(), &names, &error));
    EXPECT_TRUE(error.contains("country.txt")) << error.toStdString();
}

} // namespace
