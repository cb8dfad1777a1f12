#include "net/product_site.h"
#include "net/ui/open_address.h"
#include "base/ansi_text.h"
#include "shell/ui/main_commands.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMainWindow>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QMessageBox* visibleBox()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// A desktop that cannot open anything: the handler it names does not exist,
// so the request fails as it does when no browser is installed.
class RefusingDesktop {
public:
    RefusingDesktop()
    {
        for (const char* scheme : { "http", "https", "file" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_nobody, "noSuchHandler");
    }
    ~RefusingDesktop()
    {
        for (const char* scheme : { "http", "https", "file" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

private:
    QObject m_nobody;
};

TEST(OpenAddress, LinksHelpAndHomePageThatCannotOpenNameTheAddressInABox)
{
    QTemporaryDir dir;
    QStringList links { "Advisories", "http://advisories.example/list?id=1", "Empty", "" };
    testsupport::writeFile(
        dir.filePath("securitysite.txt"), ansi_text::encode(links.join("\r\n") + "\r\n").value());
    testsupport::writeFile(dir.filePath("help/index.html"), "<html></html>");
    const QString previousCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    QMainWindow window;
    Settings record;
    MainCommands commands(&window, record, dir.path(), {}, {});
    QStringList told;
    commands.setMessageSink([&](const QString& text, QMessageBox::Icon) { told << text; });
    commands.load_security_links();
    window.show();

    RefusingDesktop desktop;
    const std::pair<const char*, QString> cases[] = {
        { "slink_0", QStringLiteral("http://advisories.example/list?id=1") },
        { "homepage", product_site::homePageUrl().toString() },
        { "display_help_html", QDir::toNativeSeparators(dir.filePath("help/index.html")) },
    };
    for (const auto& [action, address] : cases) {
        SCOPED_TRACE(action);
        commands.action(QString::fromLatin1(action))->trigger();
        QMessageBox* box = visibleBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), cannotOpenAddressText(address));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
        box->close();
        ASSERT_TRUE(testsupport::spinUntil([] { return visibleBox() == nullptr; }, 5000));
    }
    EXPECT_TRUE(told.isEmpty());

    // Nothing to open at all: said too, naming what is missing.
    commands.action(QStringLiteral("slink_1"))->trigger();
    QFile::remove(dir.filePath("help/index.html"));
    commands.action(QStringLiteral("display_help_html"))->trigger();
    QDir::setCurrent(previousCurrent);
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[0].contains(QStringLiteral("securitysite.txt の 4 行目"))) << told[0].toStdString();
    EXPECT_TRUE(told[1].contains(QStringLiteral("help/index.html"))) << told[1].toStdString();
}

} // namespace
