#include "view/event_tally.h"

#include "view/event_list.h"
#include "../store/store_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// A sender controls the texts: what the tally keeps is bounded, and every
// alert it does not list is counted.
TEST(EventTally, KeepsItsBoundsAndCountsWhatItLeavesOut)
{
    const QString atLimit(EventTally::kMaxTextBytes, QLatin1Char('a'));
    const struct {
        const char* name;
        QString text;
        bool listed;
    } cases[] = {
        { "ASCII at the limit", atLimit, true },
        { "one byte over", atLimit + QLatin1Char('b'), false },
        // 1,366 three-byte characters: fewer characters than the limit, more bytes.
        { "multi-byte over in UTF-8", QString(EventTally::kMaxTextBytes / 3 + 1, QChar(0x653B)), false },
        { "30,000 characters", QString(30000, QLatin1Char('x')), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventTally tally;
        EXPECT_EQ(tally.add(c.text, 2), c.listed);
        EXPECT_EQ(tally.add(c.text), c.listed);
        EXPECT_EQ(tally.rows().size(), c.listed ? 1u : 0u);
        EXPECT_EQ(tally.leftOut(), c.listed ? 0 : 3);
    }

    // The number of distinct texts: a known text still counts once full.
    EventTally many;
    for (int i = 0; i < EventTally::kMaxEvents; ++i)
        ASSERT_TRUE(many.add(QString::number(i)));
    EXPECT_FALSE(many.add(QStringLiteral("new")));
    EXPECT_TRUE(many.add(QStringLiteral("7"), 5));
    EXPECT_EQ(many.events(), EventTally::kMaxEvents);
    EXPECT_EQ(many.leftOut(), 1);
    const std::vector<EventCount> rows = many.rows();
    const auto seven
        = std::find_if(rows.begin(), rows.end(), [](const EventCount& r) { return r.event == "7"; });
    ASSERT_NE(seven, rows.end());
    EXPECT_EQ(seven->count, 6);

    // The bytes of text in all.
    EventTally large;
    int kept = 0;
    for (int i = 0; i < 2 * EventTally::kMaxTotalBytes / EventTally::kMaxTextBytes; ++i)
        kept += large.add(QString::number(i).leftJustified(EventTally::kMaxTextBytes, QLatin1Char('.'))) ? 1
                                                                                                         : 0;
    EXPECT_EQ(kept, EventTally::kMaxTotalBytes / EventTally::kMaxTextBytes);
    EXPECT_EQ(large.leftOut(), kept);

    // Clearing starts afresh, the count of left-out alerts too.
    large.clear();
    EXPECT_EQ(large.leftOut(), 0);
    EXPECT_TRUE(large.add(QStringLiteral("again")));
}
