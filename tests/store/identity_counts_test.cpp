#include "store/identity_counts.h"

#include <gtest/gtest.h>

namespace {

TEST(IdentityCounts, CountsSurviveGrowingAndForgetOnlyWhatIsOlder)
{
    IdentityCounts seen;
    // Keys alike in their low bits, and the hash 0, which marks nothing as free.
    std::vector<quint64> keys { 0 };
    for (quint64 i = 1; i < 5000; ++i)
        keys.push_back(i << 40);
    for (size_t i = 0; i < keys.size(); ++i) {
        IdentityCounts::Entry& e = seen.find(keys[i]);
        ASSERT_EQ(e.count, 0) << i;
        e.instantUs = qint64(i);
        e.count = qint64(i % 3) + 1;
    }
    EXPECT_EQ(seen.size(), qsizetype(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(seen.find(keys[i]).count, qint64(i % 3) + 1) << i;

    seen.forgetBefore(4000);
    EXPECT_EQ(seen.size(), 1000);
    EXPECT_EQ(seen.find(keys[4321]).count, 4321 % 3 + 1);
    EXPECT_EQ(seen.find(keys[10]).count, 0); // forgotten: met anew
}

} // namespace
