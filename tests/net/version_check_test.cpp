#include "net/product_site.h"
#include "net/version_check.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    bool fetched = false;
    QStringList announced;
};

Outcome runCheck(const QUrl& url = {}, int deadlineMs = VersionCheck::timeoutMs)
{
    VersionCheck check;
    check.setDeadline(deadlineMs);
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

TEST_F(VersionCheckOverHttp, AnOversizedAnswerIsNoNewerVersion)
{
    // Starts like a newer release, but no version file is this long.
    const QByteArray cases[] = {
        "9.99\r\n" + QByteArray(VersionCheck::maxReplyBytes, ' '),
        "9.99" + QByteArray(4 * 1024 * 1024, 'x'),
    };
    for (const QByteArray& body : cases) {
        SCOPED_TRACE(body.size());
        publish(body);
        const Outcome o = runCheck();
        EXPECT_FALSE(o.fetched);
        EXPECT_TRUE(o.announced.isEmpty());
    }
    publish("9.99\r\n" + QByteArray(VersionCheck::maxReplyBytes - 6, ' '));
    EXPECT_EQ(runCheck().announced.size(), 1);
}

// An HTTP server on loopback that answers with a newer version one byte at a
// time, never falling silent long enough for an inactivity time-out.
class TricklingServer {
public:
    TricklingServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            auto* tick = new QTimer(socket);
            auto sent = std::make_shared<qsizetype>(0);
            const QByteArray body = "9.99" + QByteArray(200, ' ');
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n");
            QObject::connect(tick, &QTimer::timeout, socket, [socket, body, sent] {
                if (*sent < body.size())
                    socket->write(body.mid((*sent)++, 1));
            });
            tick->start(100);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/orvanta/version.txt").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
};

TEST(VersionCheckDeadline, ATricklingAnswerIsAbandonedAtTheDeadline)
{
    TricklingServer server;
    QElapsedTimer clock;
    clock.start();
    const Outcome o = runCheck(server.url(), 1500);
    EXPECT_FALSE(o.fetched);
    EXPECT_TRUE(o.announced.isEmpty());
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_LT(clock.elapsed(), 10000);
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
