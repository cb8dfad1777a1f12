#include "base/ansi_text.h"
#include "shell/settings_file.h"
#include "shell/ui/config_dialog.h"
#include "shell_test_support.h"
#include "test_support.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A dialog on a record and an ini file in a temp folder, with what it tells
// the main window recorded.
class ConfigDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dialog = std::make_unique<config>(m_record, iniPath());
        m_dialog->setMessageSink([this](const QString& text) { messages << text; });
        QObject::connect(m_dialog.get(), &config::ownHostChanged, [this](const QString& a) { label3 = a; });
        QObject::connect(
            m_dialog.get(), &config::serverNamesChanged, [this](const QStringList& n) { menu = n; });
        QObject::connect(m_dialog.get(), &config::logSourceSelected, [this](LogSource s) { row = s; });
        QObject::connect(
            m_dialog.get(), &config::autoReadStarted, [this](const QString& t) { autoRead = t; });
        QObject::connect(
            m_dialog.get(), &config::autoReadStopped, [this] { autoRead = QStringLiteral("stopped"); });
        QObject::connect(m_dialog.get(), &config::applied, [this] { ++applied; });
    }

    QString iniPath() const { return m_dir.filePath(QStringLiteral("orvanta.ini")); }
    QByteArray iniBytes() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeIni(const Settings& s) { ASSERT_TRUE(writeSettings(iniPath(), s, nullptr)); }

    QTemporaryDir m_dir;
    Settings m_record;
    std::unique_ptr<config> m_dialog;
    QStringList messages;
    QString label3;
    QStringList menu;
    LogSource row = LogSource::Text;
    QString autoRead;
    int applied = 0;
};

TEST_F(ConfigDialog, SaveWritesReadsBackAndApplies)
{
    m_dialog->show();
    m_dialog->Text1()->setText(QStringLiteral("198.51.100.4"));
    m_dialog->Text2()->setText(QStringLiteral("http://sensor.example/alert.ids"));
    m_dialog->Text4()->setText(QStringLiteral("05"));
    m_dialog->Text5(3)->setText(QStringLiteral("R&D"));
    m_dialog->Text6(3)->setText(QStringLiteral("10.0.0.3"));
    m_dialog->Command1()->click();

    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(m_record.ownHostAddress, QStringLiteral("198.51.100.4"));
    EXPECT_EQ(m_record.logLocation, QStringLiteral("http://sensor.example/alert.ids"));
    EXPECT_EQ(m_record.readInterval, 5);
    EXPECT_EQ(m_record.servers[3], (ServerSlot { "R&D", "10.0.0.3", "" }));
    EXPECT_EQ(label3, QStringLiteral("198.51.100.4"));
    EXPECT_EQ(menu, (QStringList { "", "", "", "R&D", "" }));
    // The status shows the interval as typed, not the number read back.
    EXPECT_EQ(autoRead, QStringLiteral("05"));
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(iniBytes().contains("\r\n\"\",\"\",\"\"\r\n\"\",\"\",\"\"\r\n\"R&D\",\"10.0.0.3\",\"\"\r\n"));
}

TEST_F(ConfigDialog, SavedZeroIntervalStopsAutomaticReading)
{
    m_dialog->Text4()->setText(QStringLiteral("3"));
    ASSERT_TRUE(m_dialog->save());
    EXPECT_EQ(autoRead, QStringLiteral("3"));
    m_dialog->Text4()->setText(QStringLiteral("0"));
    ASSERT_TRUE(m_dialog->save());
    EXPECT_EQ(autoRead, QStringLiteral("stopped"));
    EXPECT_FALSE(m_record.autoReadOn());
}

TEST_F(ConfigDialog, RefusesWhatTheFileCannotHoldAndKeepsEverything)
{
    writeIni(Settings {});
    m_dialog->init_config();
    const QByteArray before = iniBytes();
    const Settings recordBefore = m_record;
    const std::function<void(config&)> edits[] = {
        [](config& d) { d.Text5(0)->setText(QStringLiteral("say \"hi\"")); },
        [](config& d) { d.Text8(4)->setText(QStringLiteral("/keys/\"a\"")); },
        [](config& d) { d.Text2()->setText(QStringLiteral("/var/log/a,b")); },
        [](config& d) { d.Text4()->setText(QStringLiteral("1.5")); },
        [](config& d) { d.Text4()->setText(QStringLiteral("ten")); },
    };
    for (const auto& edit : edits) {
        m_dialog->show();
        m_dialog->set_config_data();
        edit(*m_dialog);
        messages.clear();
        EXPECT_FALSE(m_dialog->save());
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(m_dialog->isVisible());
        EXPECT_EQ(iniBytes(), before);
        EXPECT_EQ(m_record, recordBefore);
    }
}

TEST_F(ConfigDialog, SourceChoiceSwapsPathAndSqlButton)
{
    m_dialog->show();
    EXPECT_TRUE(m_dialog->Text2()->isVisible());
    EXPECT_FALSE(m_dialog->sql_button()->isVisible());

    EXPECT_TRUE(m_dialog->log_browse()->isVisible());
    m_dialog->log_option(1)->click();
    EXPECT_FALSE(m_dialog->Text2()->isVisible());
    EXPECT_FALSE(m_dialog->log_browse()->isVisible());
    EXPECT_TRUE(m_dialog->sql_button()->isVisible());
    EXPECT_EQ(row, LogSource::Sql);
    EXPECT_EQ(m_record.logSource, LogSource::Text); // not saved yet

    // Closing without saving puts the screen back to the record.
    m_dialog->reject();
    EXPECT_TRUE(m_dialog->log_option(0)->isChecked());
    EXPECT_EQ(row, LogSource::Text);
}

TEST_F(ConfigDialog, BothSourceLinesFalseKeepTheSelection)
{
    Settings s;
    s.logSource = LogSource::Sql;
    writeIni(s);
    m_dialog->init_config();
    ASSERT_TRUE(m_dialog->log_option(1)->isChecked());

    QByteArray bytes = iniBytes();
    bytes.replace("\r\nFalse\r\nTrue\r\n", "\r\nFalse\r\nFalse\r\n");
    testsupport::writeFile(iniPath(), bytes);
    m_dialog->init_config();
    EXPECT_TRUE(m_dialog->loadError().isEmpty());
    EXPECT_TRUE(m_dialog->log_option(1)->isChecked());
    EXPECT_EQ(m_record.logSource, LogSource::Sql);
    EXPECT_EQ(row, LogSource::Sql);
}

TEST_F(ConfigDialog, UnusableFileStartsWithTheDesignValues)
{
    m_record.ownHostAddress = QStringLiteral("stale");
    m_dialog->init_config(); // no file yet
    EXPECT_FALSE(m_dialog->loadError().isEmpty());
    EXPECT_EQ(m_record, Settings {});
    EXPECT_EQ(m_dialog->Text4()->text(), QStringLiteral("0"));
    EXPECT_EQ(m_dialog->Text1()->text(), QString());
    EXPECT_FALSE(m_dialog->Check1()->isChecked());
    EXPECT_TRUE(m_dialog->log_option(0)->isChecked());
    EXPECT_EQ(autoRead, QStringLiteral("stopped"));
    EXPECT_EQ(applied, 1);
}

TEST_F(ConfigDialog, BrowseFillsTheKeyPathOrOrvantaWhenCancelled)
{
    const QString key = testsupport::writeFile(m_dir.filePath(QStringLiteral("id_ed25519")), "key");
    shelltest::whenShown<QFileDialog>([](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("データフォルダの指定"));
        d->reject();
    });
    m_dialog->Command2(2)->click();
    EXPECT_EQ(m_dialog->Text8(2)->text(), QStringLiteral("orvanta"));

    // The dialog opens in the current directory.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    shelltest::whenShown<QFileDialog>([](QFileDialog* d) {
        // Typed into the name field, as the user would.
        if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QStringLiteral("id_ed25519"));
        QMetaObject::invokeMethod(d, "accept");
    });
    m_dialog->Command2(4)->click();
    QDir::setCurrent(previous);
    EXPECT_EQ(m_dialog->Text8(4)->text().toStdString(), key.toStdString());
}

TEST_F(ConfigDialog, LogBrowseOpensAtThePathOnScreenAndFillsItCancelKeepsIt)
{
    const QString log = testsupport::writeFile(m_dir.filePath(QStringLiteral("logs/alert.ids")), "x");
    const QString folder = QFileInfo(log).absolutePath();
    m_dialog->show();
    // A file that is not there yet: the dialog still opens in its folder.
    const QString typed = QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("old.ids")));
    m_dialog->Text2()->setText(typed);
    QString openedIn;
    shelltest::whenShown<QFileDialog>([&](QFileDialog* d) {
        openedIn = d->directory().absolutePath();
        d->reject();
    });
    m_dialog->log_browse()->click();
    EXPECT_EQ(openedIn, folder);
    EXPECT_EQ(m_dialog->Text2()->text(), typed);

    shelltest::whenShown<QFileDialog>([](QFileDialog* d) {
        if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QStringLiteral("alert.ids"));
        QMetaObject::invokeMethod(d, "accept");
    });
    m_dialog->log_browse()->click();
    EXPECT_EQ(m_dialog->Text2()->text(), QDir::toNativeSeparators(log));

    // The chosen path is what saving writes.
    ASSERT_TRUE(m_dialog->save()) << messages.join('\n').toStdString();
    EXPECT_EQ(m_record.logLocation, QDir::toNativeSeparators(log));
}

TEST_F(ConfigDialog, ScreenshotAtDesignSize)
{
    Settings s;
    s.ownHostAddress = QStringLiteral("203.0.113.7");
    s.logLocation = QStringLiteral("/var/log/snort/alert.ids");
    s.readIntervalText = QStringLiteral("10");
    s.readInterval = 10;
    s.sensorAddress = QStringLiteral("192.168.0.2");
    s.servers[0] = { QStringLiteral("センサー"), QStringLiteral("192.168.0.2"),
        QStringLiteral("/home/op/.ssh/id_ed25519") };
    writeIni(s);
    m_dialog->init_config();
    m_dialog->show();
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("設定"));
    EXPECT_TRUE(shelltest::saveScreenshot(m_dialog.get(), QStringLiteral("config")));
}

} // namespace
