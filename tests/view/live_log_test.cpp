#include "view/live_log.h"

#include <gtest/gtest.h>

TEST(LiveLog, GrowsToTwentyLinesThenToTwentyOneNewestOnTop)
{
    LiveLog log;
    for (int i = 1; i <= 20; ++i)
        log.log_udp(QStringLiteral("10.0.0.%1").arg(i), QStringLiteral("m%1").arg(i));
    EXPECT_EQ(log.text().count(QStringLiteral("\r\n")), 20);
    EXPECT_TRUE(log.text().startsWith(QStringLiteral("10.0.0.20:m20\r\n10.0.0.19:m19\r\n")));

    // The 21st line empties it and stands alone.
    log.log_udp(QStringLiteral("10.0.0.21"), QStringLiteral("m21"));
    EXPECT_EQ(log.text(), QStringLiteral("10.0.0.21:m21\r\n"));

    // From then on it holds 21 lines before the next emptying.
    for (int i = 22; i <= 41; ++i)
        log.log_udp(QStringLiteral("a"), QStringLiteral("m%1").arg(i));
    EXPECT_EQ(log.text().count(QStringLiteral("\r\n")), 21);
    EXPECT_TRUE(log.text().endsWith(QStringLiteral("10.0.0.21:m21\r\n")));
    log.log_udp(QString(), QStringLiteral("m42"));
    EXPECT_EQ(log.text(), QStringLiteral(":m42\r\n"));
}

TEST(LiveLog, AHugeAddressOrMessageShowsItsBeginningOnly)
{
    LiveLog log;
    const QString longText(30000, QLatin1Char('x'));
    const QString cut = QString(LiveLog::kMaxFieldChars, QLatin1Char('x')) + QChar(0x2026);
    log.log_udp(longText, QStringLiteral("m"));
    log.log_udp(QStringLiteral("10.0.0.1"), longText);
    EXPECT_EQ(log.text(),
        QStringLiteral("10.0.0.1:") + cut + QStringLiteral("\r\n") + cut + QStringLiteral(":m\r\n"));
    // A text of exactly the limit stays whole.
    log.log_udp(QString(LiveLog::kMaxFieldChars, QLatin1Char('y')), QString());
    EXPECT_TRUE(
        log.text().startsWith(QString(LiveLog::kMaxFieldChars, QLatin1Char('y')) + QStringLiteral(":\r\n")));
}
