// The table of recent IPv4 outcomes on its own: an answer is the one
// remembered for that very address, or none.

#include "geo/recent_addresses.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using geo::LocationTexts;
using geo::RecentAddresses;

TEST(RecentAddresses, GivesOnlyWhatWasRememberedForTheSameAddress)
{
    RecentAddresses recent;
    EXPECT_EQ(recent.find(0), nullptr) << "nothing before the first outcome";

    // Far more addresses than places, so sets overflow and give places up.
    std::vector<LocationTexts> texts(7);
    std::mt19937 rng(3);
    std::vector<quint32> addresses = {0, 1, 0xFFFFFFFFu};
    for (int i = 0; i < 600000; ++i)
        addresses.push_back(quint32(rng()));
    const auto outcomeOf = [&](quint32 ipnum) { return &texts[ipnum % texts.size()]; };
    int found = 0;
    for (int round = 0; round < 2; ++round) {
        for (quint32 ipnum : addresses) {
            if (round == 0) {
                recent.remember(ipnum, int(ipnum & 1), outcomeOf(ipnum));
                ASSERT_NE(recent.find(ipnum), nullptr) << "just remembered";
            }
            const RecentAddresses::Outcome* known = recent.find(ipnum);
            if (!known)
                continue;
            ++found;
            ASSERT_EQ(known->ipnum, ipnum);
            ASSERT_EQ(known->result, int(ipnum & 1));
            ASSERT_EQ(known->texts, outcomeOf(ipnum));
        }
    }
    EXPECT_GT(found, int(addresses.size()) + 100000) << "the second round finds many of them";

    recent.clear();
    for (quint32 ipnum : {0u, 1u, 0xFFFFFFFFu, addresses.back()})
        EXPECT_EQ(recent.find(ipnum), nullptr) << ipnum;
}

} // namespace
