// The record cache on its own: keys found again, and what a full cache does.

#include "geo/location_text_cache.h"

#include <gtest/gtest.h>

namespace {

using geo::LocationTextCache;
using geo::LocationTexts;

LocationTexts* insertCity(LocationTextCache& cache, quint64 key)
{
    LocationTexts* entry = cache.insert(key);
    entry->city = QString::number(key);
    return entry;
}

TEST(LocationTextCache, FindsWhatWasInsertedUnderAnyKey)
{
    LocationTextCache cache(64);
    EXPECT_EQ(cache.find(0), nullptr) << "nothing before the first insert";
    // Keys that share their low bits, the two files' offsets and key 0.
    const quint64 keys[] = { 0, 1, 1ull << 32, (1ull << 32) | 1, 1u << 24, 0xFFFFFFFFu, 12345 };
    for (quint64 key : keys)
        insertCity(cache, key);
    for (quint64 key : keys) {
        SCOPED_TRACE(key);
        const LocationTexts* found = cache.find(key);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->city, QString::number(key));
    }
    EXPECT_EQ(cache.find(2), nullptr);
    EXPECT_EQ(cache.find(2ull << 32), nullptr);
}

TEST(LocationTextCache, AFullCacheStartsOverAndReusesItsEntries)
{
    LocationTextCache cache(3);
    const LocationTexts* first = insertCity(cache, 10);
    insertCity(cache, 11);
    insertCity(cache, 12);
    EXPECT_EQ(cache.size(), 3);

    // The fourth record drops the three before it and takes the first entry.
    LocationTexts* fourth = cache.insert(13);
    EXPECT_EQ(fourth, first);
    EXPECT_EQ(fourth->city, "10") << "the caller overwrites what a reused entry held";
    fourth->city = "13";
    EXPECT_EQ(cache.size(), 1);
    for (quint64 dropped : { 10, 11, 12 })
        EXPECT_EQ(cache.find(dropped), nullptr) << dropped;
    EXPECT_EQ(cache.find(13), fourth);

    // Many rounds over more keys than it holds: every find is right or empty.
    for (quint64 key = 100; key < 400; ++key) {
        insertCity(cache, key);
        ASSERT_NE(cache.find(key), nullptr);
        EXPECT_EQ(cache.find(key)->city, QString::number(key));
        if (key > 100 && cache.size() > 1) {
            EXPECT_EQ(cache.find(key - 1)->city, QString::number(key - 1));
        }
    }
    cache.clear();
    EXPECT_EQ(cache.find(399), nullptr);
}

} // namespace
