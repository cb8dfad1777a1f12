#include "view/unlocated_sources.h"

#include <QHostAddress>

#include <gtest/gtest.h>

#include <iterator>

// Only an address, written as the store writes addresses, is tracked as one.
TEST(UnlocatedSources, TracksAddressesOnlyAndStopsTellingNewOnesApartWhenFull)
{
    const struct {
        const char* source;
        bool address;
    } cases[] = {
        { "10.0.0.5", true },
        { "2001:db8::1", true },
        { "::ffff:10.0.0.5", true }, // another text than 10.0.0.5 in the table
        { "", false },
        { "unknown", false },
        { "10.0.0.5:4711", false },
        { "010.0.0.5", false }, // not as the store writes it
        { "2001:DB8::1", false },
        { "fe80::1%eth0", false },
        { "300.1.1.1", false },
        { "0.0.0.0", true },
        { "255.255.255.255", true },
        { "10.0.0.05", false },
        { "1.2.3", false },
        { "1.2.3.4.", false },
        { " 1.2.3.4", false },
    };
    // An IPv4 key is the address's number, as QHostAddress gives it.
    const quint32 number = QHostAddress(QStringLiteral("198.51.100.7")).toIPv4Address();
    EXPECT_EQ(UnlocatedSources::addressKey(QStringLiteral("198.51.100.7")),
        QByteArray(reinterpret_cast<const char*>(&number), sizeof number));
    UnlocatedSources unlocated;
    qint64 addresses = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(!UnlocatedSources::addressKey(QString::fromLatin1(c.source)).isEmpty(), c.address);
        unlocated.add(QString::fromLatin1(c.source));
        unlocated.add(QString::fromLatin1(c.source)); // met twice, counted once
        addresses += c.address ? 1 : 0;
    }
    EXPECT_EQ(unlocated.count(), (UnlocatedCount { 2 * qint64(std::size(cases)), addresses }));
    unlocated.add(QString(30000, QLatin1Char('x')));
    EXPECT_EQ(unlocated.count().addresses, addresses);

    for (quint32 i = 0; i < UnlocatedSources::kMaxAddresses; ++i)
        unlocated.add(QHostAddress(0x0B000000u + i).toString());
    EXPECT_TRUE(unlocated.full());
    EXPECT_EQ(unlocated.count().addresses, UnlocatedSources::kMaxAddresses);
    unlocated.clear();
    EXPECT_EQ(unlocated.count(), UnlocatedCount {});
    EXPECT_FALSE(unlocated.full());
}
