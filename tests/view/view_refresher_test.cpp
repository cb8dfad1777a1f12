#include "view/view_refresher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace {

// Runs the event loop until the spy has n signals (or a generous deadline).
bool waitFor(const std::vector<int>& spy, size_t n)
{
    QDeadlineTimer deadline(10000);
    while (spy.size() < n && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return spy.size() >= n;
}

} // namespace

TEST(ViewRefresher, ManyRequestsGiveOneRefreshWithEveryViewAskedFor)
{
    ViewRefresher refresher(100);
    std::vector<int> spy;
    QObject::connect(&refresher, &ViewRefresher::refresh, [&](int views) { spy.push_back(views); });
    for (int i = 0; i < 5000; ++i)
        refresher.request(i % 2 ? ViewRefresher::Map : ViewRefresher::Chart);
    refresher.request(ViewRefresher::EventList);
    EXPECT_TRUE(spy.empty()); // never inside the caller
    ASSERT_TRUE(waitFor(spy, 1));
    EXPECT_EQ(spy[0], int(ViewRefresher::All));
    EXPECT_EQ(refresher.pending(), 0);

    // Requests right after a refresh wait for the interval, then come as one.
    refresher.request(ViewRefresher::Map);
    refresher.request(ViewRefresher::Map);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.size(), 1u);
    ASSERT_TRUE(waitFor(spy, 2));
    EXPECT_EQ(spy[1], int(ViewRefresher::Map));

    // flush() serves a pending request at once; nothing pending, nothing sent.
    refresher.request(ViewRefresher::Chart);
    refresher.flush();
    EXPECT_EQ(spy.size(), 3u);
    refresher.flush();
    EXPECT_EQ(spy.size(), 3u);
}
