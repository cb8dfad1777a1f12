#include "net/security_links.h"
#include "base/ansi_text.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray linkFile(int lines, const QString& eol = QStringLiteral("\r\n"))
{
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << (i % 2 == 0 ? QStringLiteral("リンク%1").arg(i / 2)
                            : QStringLiteral("http://site%1.example/").arg(i / 2));
    return ansi_text::encode(text.join(eol) + eol).value();
}

TEST(SecurityLinks, ReadsThirteenPairsAndIgnoresTheRest)
{
    QTemporaryDir dir;
    const QString path = testsupport::writeFile(dir.filePath("securitysite.txt"), linkFile(30));
    const SecurityLinksLoad r = loadSecurityLinks(path);
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(r.pairs, 13);
    EXPECT_EQ(r.links.titles[0], QStringLiteral("リンク0"));
    EXPECT_EQ(r.links.titles[12], QStringLiteral("リンク12"));
    EXPECT_EQ(r.links.addresses[12], QStringLiteral("http://site12.example/"));
}

TEST(SecurityLinks, EmptyTitleKeepsItsAddress)
{
    QTemporaryDir dir;
    QByteArray bytes = linkFile(26);
    bytes.replace(ansi_text::encode(QStringLiteral("リンク3\r\n")).value(), "\r\n");
    const SecurityLinksLoad r = loadSecurityLinks(testsupport::writeFile(dir.filePath("s.txt"), bytes));
    EXPECT_EQ(r.links.titles[3], QString());
    EXPECT_EQ(r.links.addresses[3], QStringLiteral("http://site3.example/"));
    EXPECT_EQ(r.links.titles[4], QStringLiteral("リンク4"));
}

TEST(SecurityLinks, ShortOrMissingFileLoadsWhatIsThere)
{
    QTemporaryDir dir;
    const SecurityLinksLoad shortFile
        = loadSecurityLinks(testsupport::writeFile(dir.filePath("s.txt"), linkFile(5, QStringLiteral("\n"))));
    EXPECT_TRUE(shortFile.error.isEmpty());
    EXPECT_EQ(shortFile.pairs, 2);
    EXPECT_EQ(shortFile.links.titles[2], QStringLiteral("リンク2"));
    EXPECT_EQ(shortFile.links.addresses[2], QString());
    EXPECT_EQ(shortFile.links.titles[3], QString());

    const SecurityLinksLoad missing = loadSecurityLinks(dir.filePath("none.txt"));
    EXPECT_EQ(missing.pairs, 0);
    EXPECT_TRUE(missing.error.contains(QStringLiteral("none.txt")));
    EXPECT_EQ(missing.links.titles[0], QString());
}

TEST(SecurityLinks, AddressesBecomeWhatTheDesktopOpens)
{
    QTemporaryDir dir;
    testsupport::writeFile(dir.filePath("docs/page.html"), "x");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    EXPECT_EQ(securityLinkUrl(QStringLiteral("http://www.jpcert.or.jp/")), QUrl("http://www.jpcert.or.jp/"));
    EXPECT_EQ(securityLinkUrl(QStringLiteral("docs/page.html")),
        QUrl::fromLocalFile(dir.filePath("docs/page.html")));
    EXPECT_EQ(securityLinkUrl(QStringLiteral("/usr/share")), QUrl::fromLocalFile("/usr/share"));
    EXPECT_FALSE(securityLinkUrl(QStringLiteral("  ")).isValid());
    EXPECT_FALSE(openSecurityLink(QString()));
    QDir::setCurrent(previous);
}

} // namespace
