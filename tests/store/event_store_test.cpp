#include "store/event_store.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using storefixture::newStore;
using storefixture::rows;

TEST(EventStore, OpenRefusesWhatIsNotAnExistingStore)
{
    QTemporaryDir dir;
    EventStore store;
    QString error;
    const QString missing = dir.filePath("missing.db");
    EXPECT_FALSE(store.open(missing, &error));
    EXPECT_TRUE(error.contains(missing)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing)); // never created

    const QString junk = testsupport::writeFile(dir.filePath("junk.db"), QByteArray(4096, 'x'));
    EXPECT_FALSE(store.open(junk, &error));
    EXPECT_TRUE(error.contains("junk.db")) << error.toStdString();
    EXPECT_FALSE(store.isOpen());
}

TEST(EventStore, BoundValuesRoundTripUnchanged)
{
    QTemporaryDir dir;
    EventStore store;
    ASSERT_TRUE(store.open(newStore(dir)));
    const QString quoted = QStringLiteral("it's a ' test'); drop table log; --");
    const QVariantList values { quoted, QString(), 3345, qlonglong(1) << 40, QStringLiteral("日本"), 35.685,
        QVariant() };
    ASSERT_TRUE(
        store.exec("insert into log (sip,dip,sport,dport,event,wtime,city) values(?,?,?,?,?,?,?)", values));
    std::vector<QVariantList> got;
    QString error;
    ASSERT_TRUE(store.query(
        "select sip,dip,sport,dport,event,wtime,city from log where sip=?", { quoted },
        [&](const QVariantList& row) { got.push_back(row); }, &error))
        << error.toStdString();
    ASSERT_EQ(got.size(), 1u);
    const QVariantList& row = got[0];
    EXPECT_EQ(row[0].toString(), quoted);
    EXPECT_EQ(row[1].typeId(), QMetaType::QString); // empty text, not NULL
    EXPECT_EQ(row[2].typeId(), QMetaType::LongLong);
    EXPECT_EQ(row[2].toLongLong(), 3345);
    EXPECT_EQ(row[3].toLongLong(), qlonglong(1) << 40);
    EXPECT_EQ(row[4].toString(), QStringLiteral("日本"));
    EXPECT_EQ(row[5].toString(), QStringLiteral("35.685")); // a TEXT column keeps text
    EXPECT_FALSE(row[6].isValid());
}

TEST(EventStore, RejectsMisuseWithAMessage)
{
    QTemporaryDir dir;
    EventStore store;
    ASSERT_TRUE(store.open(newStore(dir)));
    const char* bad[] = {
        "insert into log (sip) values(?)", // one value missing
        "delete from log; drop table log", // two statements
        "select * from nowhere",
    };
    for (const char* sql : bad) {
        QString error;
        EXPECT_FALSE(store.exec(sql, {}, &error)) << sql;
        EXPECT_FALSE(error.isEmpty()) << sql;
    }
    EXPECT_EQ(rows(store.path(), "select count(*) from sqlite_master where name='log'")[0][0].toInt(), 1);
}

TEST(EventStore, RowCallbackCannotRestartItsOwnQuery)
{
    QTemporaryDir dir;
    EventStore store;
    ASSERT_TRUE(store.open(newStore(dir)));
    ASSERT_TRUE(store.exec("insert into log (sip) values('a'), ('b'), ('c')"));
    const QString sql = "select sip from log order by rowid";
    QStringList seen;
    int nestedFailures = 0;
    ASSERT_TRUE(store.query(sql, {}, [&](const QVariantList& row) {
        seen << row[0].toString();
        QString error;
        if (!store.query(
                sql, {}, [](const QVariantList&) {}, &error))
            ++nestedFailures;
        EXPECT_TRUE(store.exec("update log set city='x' where sip=?", { row[0] })); // another text is fine
    }));
    EXPECT_EQ(seen, (QStringList { "a", "b", "c" }));
    EXPECT_EQ(nestedFailures, 3);
    EXPECT_EQ(rows(store.path(), "select count(*) from log where city='x'")[0][0].toInt(), 3);
}

TEST(EventStore, ReaderSeesTheCommittedTableWhileAWriterWorks)
{
    QTemporaryDir dir;
    const QString path = newStore(dir);
    EventStore writer;
    ASSERT_TRUE(writer.open(path));
    ASSERT_TRUE(writer.exec("insert into log (sip) values('1.1.1.1')"));

    ASSERT_TRUE(writer.begin());
    ASSERT_TRUE(writer.exec("delete from log"));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writer.exec("insert into log (sip) values(?)", { QStringLiteral("2.2.2.%1").arg(i) }));
    // Another connection, mid-import: the old committed table, no lock error.
    const auto during = rows(path, "select sip from log");
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0][0].toString(), "1.1.1.1");

    ASSERT_TRUE(writer.rollback());
    EXPECT_EQ(rows(path, "select sip from log").size(), 1u);
    EXPECT_TRUE(writer.rollback()); // nothing open: harmless

    ASSERT_TRUE(writer.begin());
    ASSERT_TRUE(writer.exec("delete from log"));
    ASSERT_TRUE(writer.commit());
    EXPECT_TRUE(rows(path, "select sip from log").empty());
}

TEST(EventStore, CreateFromSchemaLeavesNothingBehindOnFailure)
{
    QTemporaryDir dir;
    QString error;
    const QString path = dir.filePath("bad.db");
    EXPECT_FALSE(EventStore::createFromSchema(path, "create table log (sip TEXT); this is not sql", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));

    const QString good = newStore(dir);
    EXPECT_FALSE(EventStore::createFromSchema(good, storefixture::schemaSql(), &error)); // exists already
    EXPECT_EQ(rows(good, "select count(*) from log")[0][0].toInt(), 0);
}

TEST(EventStore, ReplaceWithTemplateDropsTheOldJournalFiles)
{
    QTemporaryDir dir;
    const QString tmpl = newStore(dir, "orvanta_org.db");
    const QString path = newStore(dir);
    {
        EventStore store;
        ASSERT_TRUE(store.open(path));
        ASSERT_TRUE(store.exec("insert into log (sip) values('1.1.1.1')"));
    }
    testsupport::writeFile(path + "-wal", QByteArray(8192, '\x01'));
    testsupport::writeFile(path + "-shm", QByteArray(32768, '\x01'));

    QString error;
    ASSERT_TRUE(EventStore::replaceWithTemplate(tmpl, path, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
    EXPECT_FALSE(QFileInfo::exists(path + "-shm"));
    EXPECT_TRUE(rows(path, "select sip from log").empty());

    EXPECT_FALSE(EventStore::replaceWithTemplate(dir.filePath("none.db"), path, &error));
    EXPECT_TRUE(QFileInfo::exists(path)); // a missing template leaves the store alone
}
