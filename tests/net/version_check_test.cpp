#include "net/product_site.h"
#include "net/version_check.h"
#include "test_support.h"

#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    bool fetched = false;
    QStringList announced;
};

Outcome runCheck(const QUrl& url = {})
{
    VersionCheck check;
    Outcome o;
    bool done = false;
    QEventLoop loop;
    QObject::connect(&check, &VersionCheck::newerVersion, [&](const QString& v) { o.announced << v; });
    QObject::connect(&check, &VersionCheck::finished, [&](bool fetched) {
        o.fetched = fetched;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    check.start(url);
    EXPECT_TRUE(check.running());
    loop.exec();
    EXPECT_TRUE(done);
    EXPECT_FALSE(check.running());
    return o;
}

class VersionCheckOverHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = std::make_unique<testsupport::LoopbackHttpServer>(m_root.path());
        ASSERT_TRUE(m_server->started());
        product_site::setSiteBase(m_server->url(QString()));
    }
    void TearDown() override { product_site::setSiteBase(QStringLiteral("http://orvanta.example")); }
    void publish(const QByteArray& body)
    {
        testsupport::writeFile(m_root.filePath(QStringLiteral("orvanta/version.txt")), body);
    }
    QTemporaryDir m_root;
    std::unique_ptr<testsupport::LoopbackHttpServer> m_server;
};

TEST_F(VersionCheckOverHttp, AnnouncesOnlyALaterRelease)
{
    ASSERT_EQ(product_site::version(), QStringLiteral("1.40"));
    const std::pair<QByteArray, QStringList> cases[] = {
        { "1.40", {} },
        { "1.5", { "1.5" } },
        { "1.400", {} },
        { "1.39\r\n", {} },
        { "2.00\r\n", { "2.00\r\n" } },
        { "  1.41 beta", { "  1.41 beta" } },
        { "latest", {} },
        { "", {} },
    };
    for (const auto& [body, announced] : cases) {
        SCOPED_TRACE(body.toStdString());
        publish(body);
        const Outcome o = runCheck();
        EXPECT_TRUE(o.fetched);
        EXPECT_EQ(o.announced, announced);
    }
}

TEST_F(VersionCheckOverHttp, FailedFetchMeansNoNewerVersion)
{
    // Nothing published: 404.
    Outcome o = runCheck();
    EXPECT_FALSE(o.fetched);
    EXPECT_TRUE(o.announced.isEmpty());

    // Nobody listening.
    m_server.reset();
    o = runCheck();
    EXPECT_FALSE(o.fetched);
    EXPECT_TRUE(o.announced.isEmpty());
}

TEST(VersionRules, LeadingNumberAndMessage)
{
    const std::pair<const char*, double> numbers[] = {
        { "1.40", 1.4 },
        { " \t2.5x", 2.5 },
        { "1.2.3", 1.2 },
        { "x1", 0 },
        { "", 0 },
        { ".5", 0.5 },
        { "-1", 0 },
    };
    for (const auto& [text, value] : numbers)
        EXPECT_DOUBLE_EQ(version_rules::leadingNumber(QString::fromLatin1(text)), value) << text;
    EXPECT_EQ(version_rules::announcement(QStringLiteral("2.00\r\n")),
        QStringLiteral("新しいバージョン 2.00\r\n がリリースされました"));
}

TEST(ProductSite, VersionFileAndHomePageShareTheHost)
{
    product_site::setSiteBase(QStringLiteral("http://127.0.0.1:9/"));
    EXPECT_EQ(product_site::versionFileUrl(), QUrl(QStringLiteral("http://127.0.0.1:9/orvanta/version.txt")));
    EXPECT_EQ(product_site::homePageUrl().host(), QStringLiteral("127.0.0.1"));
    product_site::setSiteBase(QStringLiteral("http://orvanta.example"));
    EXPECT_EQ(product_site::homePageUrl(), QUrl(QStringLiteral("http://orvanta.example/orvanta/")));
}

} // namespace
