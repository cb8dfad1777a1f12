/*
 * Builds the main window's menus, its toolbar (placed in a given area or on the window), the three
 * clickable icons and two timers, and sends every command to a hook that the window supplies.
 * Actions and menus are kept in name-keyed maps, so later code can find an entry by name and
 * change its caption. The settings dialog is made after the menus exist, because its signals
 * rename the server entries through those maps. Commands with no hook, load errors and failures
 * all go through tell(), which uses the message sink if one is set and otherwise shows a box over
 * the window.
 */
#include "shell/ui/main_commands.h"

#include "net/product_site.h"
#include "net/remote_login.h"
#include "net/ui/frm_about.h"
#include "base/ui/notice_box.h"
#include "net/ui/open_address.h"
#include "net/version_check.h"
#include "shell/ui/config_dialog.h"
#include "view/ui/picture_surface.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

namespace {

// The activity bar counts in twips and is shown in pixels at 15 twips each, so one step of 500
// twips widens it by 33 pixels every 200 ms.
constexpr int twipsPerPixel = 15;
constexpr int activityBarStep = 500; // twips
constexpr int activityBarTickMs = 200;

// A menu caption shown exactly as given: '&' would otherwise mark a shortcut.
QString plainCaption(const QString& text)
{
    // Each '&' is doubled so the text is not read as a shortcut marker; "A&B" becomes "A&&B" and
    // is shown as "A&B".
    QString caption = text;
    caption.replace(u'&', QStringLiteral("&&"));
    return caption;
}

// key does four jobs: it picks images/toolbar_<key>.png, it is the action's object name, it is the
// action's data, and it is the action's entry in m_actions.
struct ToolbarButton {
    const char* key;
    const char* description;
    const char* toolTip;
};

const ToolbarButton toolbarButtons[] = {
    { "snort", "ログの読み取り", "ログの読み取り" },
    { "excel", "レポートの書き出し", "レポートの書き出し" },
    { "report", "レポートの表示", "レポート表示" },
    { "plot", "時系列グラフの書き出し", "時系列グラフの書き出し" },
    { "realtime", "Snort Realtimeセンサー", "Snort リアルタイムセンサー" },
    { "history", "履歴", "履歴の表示" },
};

} // namespace

MainCommands::MainCommands(QMainWindow* window, Settings& record, const QString& programDir, Controls controls,
    Hooks hooks, ReportCommands* reports)
    : QObject(window)
    , m_window(window)
    , m_record(record)
    , m_programDir(programDir)
    , m_controls(std::move(controls))
    , m_hooks(std::move(hooks))
    , m_reports(reports)
{
    // No interval is set here; startAutoRead supplies AutoReadSchedule::tickMs. Timer3 is set up
    // here but never started or stopped in this file.
    m_timer2 = new QTimer(window);
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    connect(m_timer2, &QTimer::timeout, this, &MainCommands::autoReadTick);
    m_timer3 = new QTimer(window);
    m_timer3->setObjectName(QStringLiteral("Timer3"));
    m_timer3->setInterval(activityBarTickMs);
    connect(m_timer3, &QTimer::timeout, this, &MainCommands::activityBarTick);

    buildMenus();
    buildToolbar();
    connectIcons();
    // The dialog must come after buildMenus: its serverNamesChanged signal reaches setServerNames,
    // which looks up the svr_ actions by name. It is parented to the window but flagged as its own
    // top-level window.
    m_config = new config(m_record, QDir(m_programDir).filePath(QStringLiteral("orvanta.ini")), window);
    m_config->setWindowFlag(Qt::Window);
    connectConfig();
    window->installEventFilter(this);
}

QString MainCommands::generalDateTimeText(const QDateTime& when)
{
    // The hour is not zero-padded, so 9:05:07 in the morning gives "9:05:07", not "09:05:07".
    return when.toString(QStringLiteral("yyyy/MM/dd H:mm:ss"));
}

QAction* MainCommands::addAction(
    QMenu* menu, const char* name, const QString& caption, std::function<void()> run)
{
    // The action is registered under its object name; a second action with the same name replaces
    // the first in m_actions.
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    // An empty run leaves the action without a handler; the disabled statistics entries rely on
    // this.
    if (run)
        connect(a, &QAction::triggered, this, std::move(run));
    m_actions[a->objectName()] = a;
    return a;
}

QMenu* MainCommands::addMenu(QMenu* parent, const char* name, const QString& caption)
{
    // A null parent puts the menu on the window's menu bar; otherwise it becomes a submenu.
    QMenu* m = parent ? parent->addMenu(caption) : m_window->menuBar()->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    m_menus[m->objectName()] = m;
    return m;
}

void MainCommands::buildMenus()
{
    QMenu* f = addMenu(nullptr, "f", QStringLiteral("ファイル"));
    QMenu* e1 = addMenu(f, "e1", QStringLiteral("書き出し"));
    addAction(e1, "time_chart_save", QStringLiteral("時系列図保存"), [this] { run(m_hooks.saveTimeChart); });
    addAction(e1, "csv_save", QStringLiteral("レポートCSV保存"), [this] { run(m_hooks.saveReportCsv); });
    // Separators get design names but are not registered, so menu() and action() cannot find them.
    f->addSeparator()->setObjectName(QStringLiteral("d9"));
    addAction(f, "e", QStringLiteral("終了"), [this] { quit(); });

    QMenu* ed = addMenu(nullptr, "ed", QStringLiteral("編集"));
    addAction(ed, "setconfig", QStringLiteral("設定"), [this] { showConfig(); });
    addAction(ed, "setoptions", QStringLiteral("履歴と時刻の設定"), [this] { run(m_hooks.showOptions); });

    QMenu* view = addMenu(nullptr, "view", QStringLiteral("表示"));
    addAction(view, "display_history", QStringLiteral("履歴"), [this] { run(m_hooks.showHistory); });

    QMenu* eip = addMenu(nullptr, "eip", QStringLiteral("ツール"));
    // Runs the same import as the toolbar button, as its caption says.
    addAction(eip, "traceip", QStringLiteral("ログ読みとりとプロット"), [this] { run(m_hooks.readAndPlot); });
    eip->addSeparator()->setObjectName(QStringLiteral("d2"));
    addAction(eip, "display_report", QStringLiteral("レポート"), [this] { run(m_hooks.showReports); });
    eip->addSeparator()->setObjectName(QStringLiteral("d6"));
    QMenu* login = addMenu(eip, "login", QStringLiteral("サーバログイン"));
    // Server entries svr_0 up to svr_(serverCount-1) start with no caption; setServerNames fills
    // them in when the settings dialog reports names.
    for (int i = 0; i < Settings::serverCount; ++i) {
        const QByteArray name = QStringLiteral("svr_%1").arg(i).toLatin1();
        addAction(login, name.constData(), QString(), [this, i] { open_server_login(i); });
    }

    QMenu* cstatus = addMenu(nullptr, "cstatus", QStringLiteral("統計"));
    // Neither statistics entry has a handler, and both are disabled.
    addAction(cstatus, "data_save", QStringLiteral("現在のデータ保存"), {})->setEnabled(false);
    cstatus->addSeparator()->setObjectName(QStringLiteral("d7"));
    addAction(cstatus, "status", QStringLiteral("統計表示"), {})->setEnabled(false);

    QMenu* wlink = addMenu(nullptr, "wlink", QStringLiteral("セキュリティリンク"));
    for (int k = 0; k < SecurityLinks::count; ++k) {
        const QByteArray name = QStringLiteral("slink_%1").arg(k).toLatin1();
        addAction(wlink, name.constData(), QString(), [this, k] { open_security_link(k); });
    }

    QMenu* help = addMenu(nullptr, "help", QStringLiteral("ヘルプ"));
    addAction(help, "display_help_html", QStringLiteral("ヘルプ"), [this] { display_help_html(); });
    addAction(help, "version", QStringLiteral("バージョン"), [this] { showAbout(); });
    addAction(help, "homepage", QStringLiteral("最新情報"), [this] { homepage(); });
}

void MainCommands::buildToolbar()
{
    // The toolbar is parented to the toolbar area when one is given; otherwise it is parented to
    // the window and added to it later in this method.
    m_toolbar = new QToolBar(m_controls.toolbarArea ? m_controls.toolbarArea : m_window);
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(QSize(32, 32));
    const QDir images(QDir(m_programDir).filePath(QStringLiteral("images")));
    for (const ToolbarButton& b : toolbarButtons) {
        const QString key = QString::fromLatin1(b.key);
        QAction* a = m_toolbar->addAction(QIcon(images.filePath(QStringLiteral("toolbar_%1.png").arg(key))),
            QString::fromUtf8(b.description));
        a->setObjectName(key);
        // Toolbar actions store their key as data and are dispatched through toolbarClicked,
        // whereas menu actions carry their own lambdas.
        a->setData(key);
        a->setToolTip(QString::fromUtf8(b.toolTip));
        m_actions[key] = a;
    }
    connect(m_toolbar, &QToolBar::actionTriggered, this,
        [this](QAction* a) { toolbarClicked(a->data().toString()); });
    if (m_controls.toolbarArea) {
        auto* layout = new QHBoxLayout(m_controls.toolbarArea);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_toolbar);
        layout->addStretch(1);
    } else {
        m_window->addToolBar(m_toolbar);
    }
}

void MainCommands::connectIcons()
{
    // Position in this list matches the icon index that iconClicked receives: 0 quits, 1 reads, 2
    // shows the reports.
    const char* pictures[] = { "icon_quit.gif", "icon_read.gif", "icon_report.gif" };
    const QDir images(QDir(m_programDir).filePath(QStringLiteral("images")));
    for (int i = 0; i < 3; ++i) {
        PictureSurface* icon = m_controls.icons[size_t(i)];
        // Icon slots the window left null are skipped, both here and for the tooltips below.
        if (!icon)
            continue;
        icon->setIndex(i);
        // A missing picture leaves the icon blank; it still works.
        icon->loadBackground(images.filePath(QString::fromLatin1(pictures[i])));
        connect(icon, &PictureSurface::clicked, this, &MainCommands::iconClicked);
    }
    const char* tips[] = { "終了", "ログの読み取り", "レポートの表示" };
    for (int i = 0; i < 3; ++i) {
        if (m_controls.icons[size_t(i)])
            m_controls.icons[size_t(i)]->setToolTip(QString::fromUtf8(tips[i]));
    }
}

void MainCommands::connectConfig()
{
    connect(m_config, &config::ownHostChanged, this, [this](const QString& address) {
        if (m_controls.label3)
            m_controls.label3->setText(address);
    });
    connect(m_config, &config::serverNamesChanged, this, &MainCommands::setServerNames);
    connect(m_config, &config::logSourceSelected, this, [this](LogSource source) {
        if (m_hooks.setLogSourceRow)
            m_hooks.setLogSourceRow(source);
    });
    connect(m_config, &config::autoReadStarted, this, &MainCommands::startAutoRead);
    connect(m_config, &config::autoReadStopped, this, &MainCommands::stopAutoRead);
    connect(m_config, &config::sqlSettingsRequested, this, [this] { run(m_hooks.showSqlSettings); });
    // Unlike run(), an empty buildReportTable hook is skipped without any message.
    connect(m_config, &config::applied, this, [this] {
        if (m_hooks.buildReportTable)
            m_hooks.buildReportTable();
    });
}

void MainCommands::setServerNames(const QStringList& names)
{
    // names.value(i) returns an empty string when i is out of range, so a shorter list blanks the
    // remaining server captions.
    for (int i = 0; i < Settings::serverCount; ++i)
        action(QStringLiteral("svr_%1").arg(i))->setText(plainCaption(names.value(i)));
}

void MainCommands::load_security_links()
{
    // The titles are applied even when loading reported an error, and the error text gets a note
    // appended saying the menu will be empty.
    const SecurityLinksLoad load
        = loadSecurityLinks(QDir(m_programDir).filePath(QStringLiteral("securitysite.txt")));
    m_links = load.links;
    for (int k = 0; k < SecurityLinks::count; ++k)
        action(QStringLiteral("slink_%1").arg(k))->setText(plainCaption(m_links.titles[size_t(k)]));
    if (!load.error.isEmpty())
        tell(load.error + QStringLiteral("セキュリティリンクのメニューは空になります。"),
            QMessageBox::Warning);
}

void MainCommands::init_config()
{
    m_config->init_config();
    if (!m_config->loadError().isEmpty())
        tell(m_config->loadError(), QMessageBox::Warning);
}

void MainCommands::check_for_new_version()
{
    // The checker is created and connected only once, so calling this again restarts the same
    // fetch and does not add a second announcement handler.
    if (!m_versionCheck) {
        m_versionCheck = new VersionCheck(this);
        connect(m_versionCheck, &VersionCheck::newerVersion, this, [this](const QString& newest) {
            tell(version_rules::announcement(newest), QMessageBox::NoIcon);
        });
    }
    m_versionCheck->start();
}

void MainCommands::toolbarClicked(const QString& key)
{
    // Keys that match no branch are ignored.
    if (key == QLatin1String("snort"))
        run(m_hooks.readAndPlot);
    else if (key == QLatin1String("excel"))
        run(m_hooks.saveReportCsv);
    else if (key == QLatin1String("report"))
        run(m_hooks.showReports);
    else if (key == QLatin1String("plot"))
        run(m_hooks.saveTimeChart);
    else if (key == QLatin1String("realtime"))
        run(m_hooks.toggleRealtime);
    else if (key == QLatin1String("history"))
        run(m_hooks.showHistory);
}

void MainCommands::iconClicked(int index)
{
    // Label4 is stamped with the click time before dispatch, for every index including ones that
    // do nothing.
    if (m_controls.label4)
        m_controls.label4->setText(generalDateTimeText(QDateTime::currentDateTime()));
    switch (index) {
    case 0:
        quit();
        break;
    case 1:
        run(m_hooks.readAndPlot);
        break;
    case 2:
        run(m_hooks.showReports);
        break;
    default:
        break;
    }
}

void MainCommands::open_security_link(int index)
{
    if (index < 0 || index >= SecurityLinks::count)
        return;
    const QString& address = m_links.addresses[size_t(index)];
    if (address.trimmed().isEmpty()) {
        tell(QStringLiteral("このセキュリティリンクにはアドレスがありません（securitysite.txt の %1 行目）。")
                 .arg(2 * index + 2),
            QMessageBox::Warning);
        return;
    }
    // The raw address goes along with the URL so that a failure message can quote what the file
    // actually said.
    openAddressOrSay(m_window, securityLinkUrl(address), address);
}

void MainCommands::open_server_login(int index)
{
    if (index < 0 || index >= Settings::serverCount)
        return;
    QString error;
    // This calls the free function of the same name, not this method; that function fills error
    // when it returns false.
    if (!::open_server_login(m_record.servers[size_t(index)], &error))
        tell(error, QMessageBox::Warning);
}

void MainCommands::display_help_html()
{
    // Relative to the current directory, like the other names given without
    // a folder. The desktop would fail on a missing file without a word.
    const QString page = QDir::current().absoluteFilePath(QStringLiteral("help/index.html"));
    if (!QFileInfo::exists(page)) {
        tell(QStringLiteral("ヘルプのページ %1 がありません。").arg(QDir::toNativeSeparators(page)),
            QMessageBox::Warning);
        return;
    }
    openAddressOrSay(m_window, QUrl::fromLocalFile(page), QDir::toNativeSeparators(page));
}

void MainCommands::homepage() { openAddressOrSay(m_window, product_site::homePageUrl()); }

void MainCommands::showAbout()
{
    // m_about is a QPointer, so it becomes null if the box is destroyed and a new box is built on
    // the next call; otherwise the same modeless box is shown again.
    if (!m_about) {
        m_about
            = new frmAbout(QDir(m_programDir).filePath(QStringLiteral("images/orvanta_32.png")), m_window);
        m_about->setModal(false);
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void MainCommands::showConfig()
{
    // The dialog is created in the constructor, so it always exists here and keeps its state
    // between showings.
    m_config->show();
    m_config->raise();
    m_config->activateWindow();
}

void MainCommands::quit()
{
    if (m_hooks.quit)
        m_hooks.quit();
    else
        QCoreApplication::quit();
}

bool MainCommands::eventFilter(QObject* watched, QEvent* event)
{
    // Qt ends the event loop only when the last primary window closes; the
    // please-wait window is one too, so a close during a read would leave the
    // process running without a window.
    if (watched == m_window && event->type() == QEvent::Close)
        quit();
    // The close event still goes on to the window; the filter only adds the quit.
    return QObject::eventFilter(watched, event);
}

void MainCommands::startAutoRead(const QString& intervalText)
{
    // The schedule is reset before the timer starts, so the first read is counted from now.
    m_schedule.restart();
    m_timer2->start(AutoReadSchedule::tickMs);
    if (m_controls.label8)
        m_controls.label8->setText(
            QStringLiteral("LOG 自動読み取り中 間隔 = ") + intervalText + QStringLiteral("分"));
}

void MainCommands::stopAutoRead()
{
    m_timer2->stop();
    if (m_controls.label8)
        m_controls.label8->clear();
}

void MainCommands::autoReadTick()
{
    // Each tick asks the schedule whether a read is due, using the interval held in the settings;
    // automaticRead is used when set, and readAndPlot otherwise.
    if (m_schedule.tick(m_record.readInterval))
        run(m_hooks.automaticRead ? m_hooks.automaticRead : m_hooks.readAndPlot);
}

void MainCommands::activityBarTick()
{
    if (m_controls.frame1)
        m_controls.frame1->resize(m_barPosition / twipsPerPixel, m_controls.frame1->height());
    m_barPosition += activityBarStep;
    const int width = m_controls.activityBarWidth ? m_controls.activityBarWidth() : 0;
    if (m_barPosition > width)
        m_barPosition = 0;
}

QAction* MainCommands::action(const QString& name) const
{
    // Unknown names give null; callers such as setServerNames assume the name was registered.
    const auto it = m_actions.find(name);
    return it == m_actions.end() ? nullptr : it->second;
}

QMenu* MainCommands::menu(const QString& name) const
{
    const auto it = m_menus.find(name);
    return it == m_menus.end() ? nullptr : it->second;
}

void MainCommands::tell(const QString& text, QMessageBox::Icon icon)
{
    // A sink takes the place of the box entirely, which lets messages be sent elsewhere.
    if (m_messageSink)
        m_messageSink(text, icon);
    else
        showNotice(m_window, text, icon);
}

void MainCommands::run(const std::function<void()>& hook)
{
    // A command with nothing behind it says so rather than doing nothing.
    if (hook)
        hook();
    else
        tell(tr("この機能はこのコンソールでは使えません。"), QMessageBox::Information);
}
