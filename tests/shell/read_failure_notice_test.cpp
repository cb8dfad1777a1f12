#include "shell/settings_file.h"
#include "shell/ui/main_commands.h"
#include "shell/ui/main_window.h"
#include "shell/ui/read_failure_notice.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

QList<QMessageBox*> visibleBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

void closeBox(QMessageBox* box)
{
    box->button(QMessageBox::Ok)->click();
    testsupport::spinUntil([] { return visibleBoxes().isEmpty(); }, 5000);
}

TEST(ReadFailureNotice, OneBoxCountsTheFailuresWhileItIsUp)
{
    QWidget window;
    QLabel status(&window);
    window.show();
    ReadFailureNotice notice(&window, &status);

    notice.report(QStringLiteral("ログ alert.ids を開けません"));
    for (int i = 0; i < 3; ++i)
        notice.report(QStringLiteral("other %1").arg(i));
    ASSERT_EQ(visibleBoxes().size(), 1);
    QMessageBox* box = visibleBoxes().constFirst();
    EXPECT_EQ(box, notice.box());
    EXPECT_TRUE(box->text().contains(QStringLiteral("ログ alert.ids を開けません"))) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QStringLiteral("さらに 3 回"))) << box->text().toStdString();
    EXPECT_TRUE(status.text().isEmpty());

    closeBox(box);
    EXPECT_EQ(notice.box(), nullptr);
    EXPECT_TRUE(status.text().contains(QStringLiteral("4 回"))) << status.text().toStdString();

    // The next failure opens a box of its own, counting afresh.
    notice.report(QStringLiteral("again"));
    ASSERT_EQ(visibleBoxes().size(), 1);
    EXPECT_FALSE(visibleBoxes().constFirst()->text().contains(QStringLiteral("さらに")));
    closeBox(visibleBoxes().constFirst());
}

TEST(ReadFailureNotice, AFailingAutomaticReadOnTheConsoleShowsOneBoxAtATime)
{
    testsupport::ProgramFolderCopy folder;
    ASSERT_TRUE(folder.ok());
    Settings s;
    s.logLocation = folder.filePath(QStringLiteral("no-such-folder"));
    s.readIntervalText = QStringLiteral("1");
    s.readInterval = 1;
    s.skipVersionCheck = 1;
    ASSERT_TRUE(writeSettings(folder.filePath(QStringLiteral("orvanta.ini")), s, nullptr));
    Form1 window(folder.path());
    ASSERT_TRUE(window.startupOk()) << window.startupError().toStdString();
    QStringList operatorMessages;
    window.setMessageSink([&](const QString&, const QString& text) { operatorMessages << text; });
    window.show();
    int failed = 0;
    QObject::connect(&window, &Form1::readFinished, [&](bool ok) { failed += ok ? 0 : 1; });

    // Interval 1: an automatic read on every third tick.
    for (int tick = 0; tick < 9; ++tick) {
        window.commands()->autoReadTick();
        ASSERT_TRUE(testsupport::spinUntil([&] { return !window.console().isReading(); }));
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return failed == 3; }));
    EXPECT_TRUE(operatorMessages.isEmpty());
    ASSERT_EQ(visibleBoxes().size(), 1);
    EXPECT_TRUE(visibleBoxes().constFirst()->text().contains(QStringLiteral("さらに 2 回")));

    closeBox(visibleBoxes().constFirst());
    EXPECT_TRUE(window.sidmsg()->text().contains(QStringLiteral("3 回"))) << window.sidmsg()->text().toStdString();

    // A read the operator asks for still answers in a box of its own.
    window.read_and_plot();
    ASSERT_TRUE(testsupport::spinUntil([&] { return failed == 4; }));
    EXPECT_EQ(operatorMessages.size(), 1);
}

} // namespace
