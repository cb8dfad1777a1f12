#include "ingest/minute_histogram.h"
#include "base/text_rules.h"

#include <gtest/gtest.h>

using namespace text_rules;

TEST(TextRules, FindCountsFromOneAndStartsAtFrom)
{
    const QString s = QStringLiteral("[**] [1:2:3] msg [**]");
    EXPECT_EQ(find(s, u"[**] ["), 1);
    EXPECT_EQ(find(s, u"[**]", 2), 18);
    EXPECT_EQ(find(s, u"zz"), 0);
    EXPECT_EQ(find(s, u"]", 100), 0);
    EXPECT_EQ(find(s, u""), 0);
}

TEST(TextRules, FindAgreesWithAPlainSearchFromEveryPosition)
{
    // Near matches that share the first character, matches at both ends,
    // patterns as long as or longer than the text, non-ASCII characters.
    const QString texts[] = { QStringLiteral("aaab"), QStringLiteral("[*] [**] [*[**] ["),
        QStringLiteral("12/13-10:22:33.1 1.2.3.4:80 -> 5.6.7.8:443 -> "), QStringLiteral("東京 -> 大阪 ->"),
        QStringLiteral("ab"), QString() };
    const QString patterns[] = { QStringLiteral("aab"), QStringLiteral("ab"), QStringLiteral("[**] ["),
        QStringLiteral(" -> "), QStringLiteral("->"), QStringLiteral("阪 ->"), QStringLiteral("aaab"),
        QStringLiteral("aaabb"), QStringLiteral("b"), QStringLiteral("[") };
    for (const QString& text : texts) {
        for (const QString& pattern : patterns) {
            for (qsizetype from = 1; from <= text.size() + 1; ++from) {
                const qsizetype at = from <= text.size() ? text.indexOf(pattern, from - 1) : -1;
                EXPECT_EQ(find(text, pattern, from), at + 1)
                    << text.toStdString() << " / " << pattern.toStdString() << " from " << from;
            }
        }
    }
}

TEST(TextRules, MidClipsToTheText)
{
    const QString s = QStringLiteral("abcdef");
    EXPECT_EQ(mid(s, 2, 3), u"bcd");
    EXPECT_EQ(mid(s, 4), u"def");
    EXPECT_EQ(mid(s, 5, 100), u"ef");
    EXPECT_TRUE(mid(s, 7).isEmpty());
}

TEST(TextRules, ValReadsTheLeadingNumber)
{
    struct Case { const char16_t* text; double expected; };
    const Case cases[] = {
        {u"3345 ", 3345}, {u" 1 ", 1}, {u"1 2 3", 123}, {u"\t-12.5x", -12.5}, {u"abc", 0},
        {u"", 0}, {u"10:23", 10}, {u"1e3", 1000}, {u"2.00\r\n", 2}, {u"1.5e", 1.5},
        {u".5", 0.5}, {u"-", 0}, {u"1.400", 1.4},
        // Plain digits, around the length read without strtod.
        {u"0", 0}, {u"4294967295", 4294967295.0}, {u"000000000000012", 12}, {u"999999999999999", 999999999999999.0},
        {u"1234567890123456", 1234567890123456.0}, {u"65535x", 65535}, {u"0065535 ", 65535},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(val(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST(TextRules, Utf8IntoWritesWhatToUtf8Gives)
{
    const QChar high(char16_t(0xd83d)), low(char16_t(0xde00));
    const QString cases[] = {
        QString(), QStringLiteral("10.0.0.1"), QStringLiteral("é東京ü"), QString(high) + low + QStringLiteral("x"),
        // Halves of a pair alone, at either end or between other characters.
        QString(high), QStringLiteral("ab") + high, QString(low) + QStringLiteral("x"), QString(high) + QStringLiteral("y"),
        QString(low) + high, QString(high) + high + low,
    };
    for (const QString& text : cases) {
        std::string out(std::size_t(text.size()) * 3, '\0');
        out.resize(std::size_t(utf8Into(out.data(), text) - out.data()));
        EXPECT_EQ(QByteArray::fromStdString(out).toHex(), text.toUtf8().toHex()) << text.toUtf8().toHex().constData();
    }
}

TEST(MinuteHistogram, CountsValidMinutesAndRefusesOthers)
{
    MinuteHistogram h;
    EXPECT_TRUE(h.count(0, 0));
    EXPECT_TRUE(h.count(23, 59));
    EXPECT_TRUE(h.count(10, 23));
    EXPECT_TRUE(h.count(10, 23));
    EXPECT_TRUE(h.countSlot(1440));
    EXPECT_FALSE(h.count(24, 1));
    EXPECT_FALSE(h.count(0, -1));
    EXPECT_EQ(h.at(0), 1);
    EXPECT_EQ(h.at(1439), 1);
    EXPECT_EQ(h.at(623), 2);
    EXPECT_EQ(h.total(), 5);
    h.clear();
    EXPECT_EQ(h.total(), 0);
}
