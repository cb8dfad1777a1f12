#include "net/whois_page.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

// The page a click on an alert opens: a real public service over https that
// takes both address families, and an address that can only ever be the one
// query value.
TEST(WhoisPage, EveryAddressBecomesTheOneQueryOfTheSearchPage)
{
    const struct {
        const char* address;
        const char* url;
    } cases[] = {
        { "192.0.2.1", "https://search.arin.net/rdap/?query=192.0.2.1" },
        { "2001:db8::1", "https://search.arin.net/rdap/?query=2001:db8::1" },
        { "::ffff:192.0.2.1", "https://search.arin.net/rdap/?query=::ffff:192.0.2.1" },
        { " 203.0.113.9 ", "https://search.arin.net/rdap/?query=203.0.113.9" },
        { "1.2.3.4&query=evil#x", "https://search.arin.net/rdap/?query=1.2.3.4%26query%3Devil%23x" },
        { "a b/c?d", "https://search.arin.net/rdap/?query=a%20b%2Fc%3Fd" },
        { "", "https://search.arin.net/rdap/?query=" },
    };
    for (const auto& c : cases) {
        const QString address = QString::fromLatin1(c.address);
        const QUrl url = whois_page::whoisUrl(address);
        ASSERT_TRUE(url.isValid()) << c.address;
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromLatin1(c.url)) << c.address;
        const QUrlQuery query(url);
        EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 1) << c.address;
        EXPECT_EQ(query.queryItemValue(QString::fromLatin1(whois_page::kQueryKey), QUrl::FullyDecoded),
                  address.trimmed())
            << c.address;
    }
}
