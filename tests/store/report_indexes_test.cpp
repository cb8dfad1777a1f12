/*
 * Checks that a new store already has the four indexes named by report_indexes::createStatements,
 * that drop removes them all inside a transaction, and that create rebuilds the same set after a
 * row is inserted and still succeeds when they exist.
 */
#include "store/report_indexes.h"
#include "store_fixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QStringList indexNames(EventStore& store)
{
    QStringList names;
    store.query(QStringLiteral("select name from sqlite_master where type='index' and tbl_name='log' order by name"), {},
                [&](const QVariantList& row) { names << row.value(0).toString(); });
    return names;
}

} // namespace

TEST(ReportIndexes, TheSchemaHasThemAndABulkLoadCanRebuildThem)
{
    QTemporaryDir dir;
    EventStore store;
    ASSERT_TRUE(store.open(storefixture::newStore(dir)));
    QStringList expected;
    // Takes the index name from between EXISTS and ON in each statement.
    static const QRegularExpression name(QStringLiteral("EXISTS (\\w+) ON"));
    for (const QString& statement : report_indexes::createStatements())
        expected << name.match(statement).captured(1);
    expected.sort();
    ASSERT_EQ(expected.size(), 4);
    EXPECT_EQ(indexNames(store), expected);

    ASSERT_TRUE(store.begin());
    ASSERT_TRUE(report_indexes::drop(store));
    EXPECT_TRUE(indexNames(store).isEmpty());
    // A row written while the indexes are gone, as in a bulk load.
    ASSERT_TRUE(store.exec(QStringLiteral("insert into log (sip, event) values ('192.0.2.1', 'e')")));
    ASSERT_TRUE(report_indexes::create(store));
    ASSERT_TRUE(store.commit());
    EXPECT_EQ(indexNames(store), expected);
    EXPECT_TRUE(report_indexes::create(store)); // again: nothing to do
}
