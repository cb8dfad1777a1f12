#include "view/event_tally.h"

#include "view/event_list.h"
#include "../store/store_fixture.h"

#include <gtest/gtest.h>

// The tally of the alerts a live feed stored gives the rows the event list
// query gives for the same table, in the same order.
TEST(EventTally, MatchesTheEventListQueryOnTheSameAlerts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EventStore store;
    ASSERT_TRUE(store.open(storefixture::newStore(dir)));
    const QStringList events {QStringLiteral("b"), QStringLiteral("B"), QStringLiteral(" a"), QStringLiteral("攻撃"),
                              QStringLiteral("\U0001F600 emoji"), QStringLiteral("\uFF21 wide"), QString(),
                              QStringLiteral("b"), QStringLiteral("a,b"), QStringLiteral("b")};
    EventTally tally;
    for (const QString& e : events) {
        ASSERT_TRUE(store.exec(QStringLiteral("insert into log (sip, event) values ('192.0.2.1', ?)"), {e}));
        tally.add(e);
    }
    std::vector<EventCount> queried;
    ASSERT_TRUE(queryEventCounts(store, &queried));
    const std::vector<EventCount> tallied = tally.rows();
    ASSERT_EQ(tallied.size(), queried.size());
    for (size_t i = 0; i < queried.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tallied[i].event, queried[i].event);
        EXPECT_EQ(tallied[i].count, queried[i].count);
    }
    tally.clear();
    EXPECT_TRUE(tally.rows().empty());
}
