#include "shell/ui/main_window.h"

#include "ingest/import_cycle_summary.h"
#include "base/console_options.h"
#include "base/quick_wakeups.h"
#include "base/ui/notice_box.h"
#include "shell/ui/history_window.h"
#include "shell/ui/main_commands.h"
#include "shell/ui/options_dialog.h"
#include "shell/ui/read_failure_notice.h"
#include "shell/ui/realtime_panel.h"
#include "shell/ui/status_window.h"
#include "store/ui/set_sql_database.h"
#include "view/activity_chart.h"
#include "view/colour_value.h"
#include "view/event_drill_down.h"
#include "view/event_list.h"
#include "view/ui/chart_drag.h"
#include "view/ui/event_list_view.h"
#include "view/ui/grid_surface.h"
#include "view/ui/picture_surface.h"
#include "view/ui/report_commands.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTwips = 15;                       // twips per logical pixel
constexpr int kClientWidth = 10740 / kTwips;     // 716
constexpr int kClientHeight = 8955 / kTwips;     // 597
const QString kCaption = QStringLiteral("Orvanta V1.40 report+");
const QString kHourLabels
    = QStringLiteral(" 時間別    4          8          12         16         20        24");

QFont gothic(int points, bool bold = false)
{
    QFont font;
    font.setFamilies({QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("sans-serif")});
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

QLabel* plainLabel(QWidget* parent, const QString& text, const char* name)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QLatin1String(name));
    return label;
}

QColor colourOf(qint64 value) { return colour_value::toColor(value); }

} // namespace

// Where a control sits at the design size, in twips, and how it follows a
// larger window: each factor is the share of the extra width (left, right
// edges) or extra height (top, bottom edges) by which that edge moves.
struct Form1::Placement {
    QWidget* widget;
    QRect twips;
    double left = 0, top = 0, right = 0, bottom = 0;
};

Form1::Form1(const QString& programDir, QWidget* parent)
    : QMainWindow(parent)
    , m_programDir(programDir)
    , m_console(programDir)
{
    setWindowTitle(kCaption);
    setObjectName(QStringLiteral("Form1"));
    // The window is built and run on this thread: it should get a core as
    // soon as it wakes, also while the link's storing thread is busy.
    quick_wakeups::preferForThisThread();
    buildControls();
    placeControls();
    m_autoReadFailures = new ReadFailureNotice(this, m_sidmsg);
    connect(&m_refresher, &ViewRefresher::refresh, this, &Form1::onRefresh);
    connectConsole();
    connectHistory();
    runStartup();
}

Form1::~Form1()
{
    // Closing during a read: the import is cancelled (and rolled back) when
    // the console goes; the pointer and the please-wait window are put back here.
    if (m_console.isReading()) {
        QApplication::restoreOverrideCursor();
        show_status(0, QString());
    }
}

// --- Layout -------------------------------------------------------------------

void Form1::buildControls()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    m_client->setFont(gothic(9));
    // The design size is the smallest: a menu bar above it adds to the window.
    m_client->setMinimumSize(kClientWidth, kClientHeight);
    setCentralWidget(m_client);
    resize(kClientWidth, kClientHeight);

    m_toolbarArea = new QWidget(m_client);
    m_toolbarArea->setObjectName(QStringLiteral("Toolbar1Area"));

    m_frame1 = new QFrame(m_client);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setFrameShape(QFrame::NoFrame);
    m_label9 = plainLabel(m_frame1, QString(20, QChar(0x25A0)), "Label9");
    m_label9->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    m_label9->setGeometry(0, 0, 3855 / kTwips, 375 / kTwips);
    m_frame1->hide(); // shown while the realtime link runs

    m_label8 = plainLabel(m_client, QString(), "Label8");
    m_label8->setWordWrap(true);
    m_label8->setFont(gothic(8));

    for (int i = 0; i < 3; ++i) {
        m_picture3[size_t(i)] = new PictureSurface(m_client, i);
        m_picture3[size_t(i)]->setObjectName(QStringLiteral("Picture3_%1").arg(i));
        m_picture3[size_t(i)]->setCursor(Qt::PointingHandCursor);
        // Blends into the window until its image is loaded.
        m_picture3[size_t(i)]->canvas().setBackColor(palette().color(QPalette::Window));
    }

    m_label2 = plainLabel(m_client, QStringLiteral("自ホスト"), "Label2");
    m_label3 = plainLabel(m_client, QString(), "Label3");
    m_label3->setFrameShape(QFrame::StyledPanel);
    m_label3->setFrameShadow(QFrame::Sunken);
    m_logSel = plainLabel(m_client, QStringLiteral("ログ取得"), "log_sel");
    m_logDate = new QLineEdit(m_client);
    m_logDate->setObjectName(QStringLiteral("log_date"));
    m_logDate->hide();
    m_label4 = plainLabel(m_client, QString(), "Label4");
    // What the last read did with every address line, in the status bar. It
    // keeps two lines at any width, so the status bar never changes height:
    // the window neither grows after a read nor loses the chart beneath it.
    m_readSummary = new ElidedLabel(2, this);
    m_readSummary->setObjectName(QStringLiteral("readSummary"));
    statusBar()->addPermanentWidget(m_readSummary, 1);

    // Event names can be long: shown whole or cut with "…" and a tooltip.
    m_sidmsg = new ElidedLabel(1, m_client);
    m_sidmsg->setObjectName(QStringLiteral("sidmsg"));
    m_sidmsg->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
    // The realtime link's figures while it runs: right of the read summary,
    // the two sharing the status bar's width.
    m_linkStatus = new ElidedLabel(2, this);
    m_linkStatus->setObjectName(QStringLiteral("linkStatus"));
    m_linkStatus->hide();
    statusBar()->addPermanentWidget(m_linkStatus, 1);

    m_picture1 = new PictureSurface(m_client);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    m_label10 = plainLabel(m_picture1, QString(), "Label10");
    m_label10->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label10->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label10->setFont(gothic(8));

    m_label6 = plainLabel(m_client, kHourLabels, "Label6");
    m_label6->setFont(gothic(9, true));
    m_picture2 = new PictureSurface(m_client);
    m_picture2->setObjectName(QStringLiteral("Picture2"));
    m_label5 = plainLabel(m_client, QStringLiteral("クラック種別"), "Label5");
    m_grid = new GridSurface(m_client);
    m_grid->setObjectName(QStringLiteral("MSFlexGrid1"));

    // The icons lie above the activity bar and the auto-read label.
    for (PictureSurface* icon : m_picture3)
        icon->raise();

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    connect(m_timer1, &QTimer::timeout, this, &Form1::plottingTick);
    connect(m_picture1, &PictureSurface::resized, this, [this] { m_picture1->clear(); });
    connect(m_picture2, &PictureSurface::resized, this, &Form1::redrawChart);
    connect(m_grid, &GridSurface::clicked, this, &Form1::drill_down);

    // Design positions (twips) and how each control grows: the map takes the
    // extra width and most of the extra height; the chart and the event list
    // share the rest below it; the top-right controls keep to the right edge.
    const double mapY = 0.7, chartX = 0.68;
    m_placements = {
        {m_toolbarArea, {0, 0, 6480, 690}},
        {m_frame1, {6600, 120, 3855, 375}, 1, 0, 1, 0},
        {m_label8, {6600, 360, 1545, 360}, 1, 0, 1, 0},
        {m_picture3[2], {8160, 0, 750, 750}, 1, 0, 1, 0},
        {m_picture3[1], {8880, 0, 750, 750}, 1, 0, 1, 0},
        {m_picture3[0], {9600, 0, 750, 750}, 1, 0, 1, 0},
        {m_label2, {120, 720, 900, 255}},
        {m_label3, {1080, 705, 1455, 285}},
        {m_logSel, {2640, 720, 1500, 255}},
        {m_logDate, {4200, 660, 1500, 330}},
        {m_label4, {4200, 720, 2400, 255}},
        {m_sidmsg, {6720, 720, 3615, 255}, 1, 0, 1, 0},
        {m_picture1, {120, 960, 10455, 5415}, 0, 0, 1, mapY},
        {m_label10, {120, 120, 4200, 5175}, 0, 0, 0, mapY},
        {m_label6, {120, 6480, 7095, 255}, 0, mapY, chartX, mapY},
        {m_picture2, {120, 6720, 7095, 2175}, 0, mapY, chartX, 1},
        {m_label5, {7320, 6480, 3255, 255}, chartX, mapY, 1, mapY},
        {m_grid, {7320, 6720, 3255, 2175}, chartX, mapY, 1, 1},
    };
    // Label10 lies inside the map: its design rectangle is relative to it.
}

void Form1::placeControls()
{
    const int dx = std::max(0, m_client->width() - kClientWidth);
    const int dy = std::max(0, m_client->height() - kClientHeight);
    auto share = [](double factor, int extra) { return int(std::lround(factor * extra)); };
    for (const Placement& p : m_placements) {
        const int left = p.twips.x() / kTwips + share(p.left, dx);
        const int top = p.twips.y() / kTwips + share(p.top, dy);
        const int right = (p.twips.x() + p.twips.width()) / kTwips + share(p.right, dx);
        const int bottom = (p.twips.y() + p.twips.height()) / kTwips + share(p.bottom, dy);
        p.widget->setGeometry(left, top, right - left, bottom - top);
    }
    fitHourLabels();
}

void Form1::fitHourLabels()
{
    // The hour numbers stand over their hour lines only when the caption
    // fills the chart's width: take the largest font that fits the label's
    // height and width, then spread the characters over what is left.
    QFont font = m_label6->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const int target = m_label6->width();
    const int tallest = std::max(6, m_label6->height() - 3);
    int size = 6;
    for (int candidate = 6; candidate <= tallest; ++candidate) {
        font.setPixelSize(candidate);
        if (QFontMetrics(font).horizontalAdvance(kHourLabels) > target)
            break;
        size = candidate;
    }
    font.setPixelSize(size);
    const int slack = target - QFontMetrics(font).horizontalAdvance(kHourLabels);
    font.setLetterSpacing(QFont::AbsoluteSpacing, std::max(0.0, double(slack) / kHourLabels.size()));
    m_label6->setFont(font);
}

void Form1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_client)
        placeControls();
}

// --- Start-up -----------------------------------------------------------------

bool Form1::fail(const QString& error)
{
    m_startupError = error;
    return false;
}

void Form1::runStartup()
{
    const QDir program(m_programDir);
    const QString where = QDir::toNativeSeparators(program.absolutePath());

    // 1. Network fetches time out after 120 seconds (the import cycle's and the
    //    version check's own setting).
    // 2. One console per folder, and a fresh, empty event store for this run.
    QString error;
    if (!m_console.prepareFolder(&error)) {
        fail(error);
        return;
    }

    // 3. HOOK(shell): menus, toolbar, icons and the shell's timers; the
    //    security links (securitysite.txt).
    installCommands();
    m_commands->load_security_links();

    // 4. The map and the chart keep their drawing (PictureSurface always does).
    // 5.-6. The event store connection and the geo reader.
    if (!m_console.openStoreAndReader(&error)) {
        fail(error);
        return;
    }
    if (!m_console.historyProblem().isEmpty())
        addStartupNotice(m_console.historyProblem());

    // 7. The event list: a hidden count column, the event texts, no header.
    setupEventListGrid(*m_grid);

    // 8. The map's lines start in their own colours.
    m_plotter.setFlashToggle(1);
    // 9. Timer1: the plotting tick, off until the first read.
    m_timer1->setInterval(500);
    m_timer1->stop();

    // 10. The world map.
    const QString mapFile = program.filePath(QStringLiteral("images/world2.gif"));
    if (!QFileInfo::exists(mapFile)) {
        fail(tr("地図の画像 images/world2.gif が見つかりません。\n探した場所: %1").arg(where));
        return;
    }
    if (!m_picture1->loadBackground(mapFile, &error)) {
        fail(tr("地図の画像 images/world2.gif を読み込めません。\n探した場所: %1\n%2").arg(where, error));
        return;
    }

    // 11. Map coordinates: longitude across, latitude up.
    map_plot::applyMapScale(m_picture1->canvas());
    // 12. Chart coordinates: minutes of the day across, alerts per minute up.
    m_chartCeiling = activity_chart::kCeiling;
    activity_chart::applyChartScale(m_picture2->canvas(), m_chartCeiling);
    m_picture2->canvas().setBackColor(Qt::white);

    // 13. Colours.
    m_colours.gridLine = colour_value::rgb(150, 150, 150);
    m_colours.chart = colour_value::rgb(0, 0, 255);
    m_colours.plot = 0;
    m_colours.nowLine = colour_value::rgb(0, 255, 0);
    m_colours.drillDown = 255;
    m_plotter.setGridLineColour(colourOf(m_colours.gridLine));
    m_chartColourShown = m_colours.chart;

    // 14. HOOK(shell): init_config here (reads orvanta.ini into settings(),
    //     fills the settings dialog, the server menu and Label3, starts auto
    //     read, builds the report table).
    m_commands->init_config();

    // 15.-17. Locate the own site behind the please-wait window.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    show_status(1, tr("あなたのサイト位置を取得中"));
    myip_local();
    show_status(0, tr("ＯＫ"));
    QApplication::restoreOverrideCursor();

    // 18. The activity bar's full width, for its animation.
    m_activityBarWidth = m_frame1->width() * kTwips;

    // 19. HOOK(shell): the version check, unless settings().skipVersionCheck.
    //     It runs in the background; a box tells of a newer release.
    if (m_console.settings().skipVersionCheck == 0)
        m_commands->check_for_new_version();

    // 20. HOOK(shell): the log-source row (the window's part is done here).
    setLogSourceRow(m_console.settings().logSource);
}

void Form1::installCommands()
{
    MainCommands::Controls c;
    c.toolbarArea = m_toolbarArea;
    for (int i = 0; i < 3; ++i)
        c.icons[size_t(i)] = m_picture3[size_t(i)];
    c.label3 = m_label3;
    c.label4 = m_label4;
    c.label8 = m_label8;
    c.frame1 = m_frame1;
    c.activityBarWidth = [this] { return m_activityBarWidth; };
    MainCommands::Hooks h;
    h.readAndPlot = [this] { read_and_plot(); };
    h.automaticRead = [this] { read_and_plot(ReadTrigger::Automatic); };
    h.toggleRealtime = [this] { realtime_sencer(); };
    h.setLogSourceRow = [this](LogSource source) { setLogSourceRow(source); };
    h.buildReportTable = [this] { m_console.reportTable().fill(); };
    h.showSqlSettings = [this] { set_sql_database::showFor(this, m_console.settings().sql); };
    auto* reports = new ReportCommands(this, m_console.eventStore(), m_console.reportTable(), m_picture2, m_programDir);
    m_liveReports = reports;
    m_periodReports = new ReportCommands(this, m_console.period().store(), m_console.reportTable(), m_picture2,
                                         m_programDir);
    // A period's reports wait for its store, written just after the period is shown.
    h.showReports = [this] { m_console.period().whenStoreReady([this] { shownReports()->show_the_reports(); }); };
    h.saveReportCsv = [this] { m_console.period().whenStoreReady([this] { shownReports()->csv_save(); }); };
    h.saveTimeChart = [reports] { reports->time_chart_save(); };
    h.showHistory = [this] { showHistory(); };
    h.showOptions = [this] { showOptions(); };
    m_commands = new MainCommands(this, m_console.settings(), m_programDir, std::move(c), std::move(h), reports);
}

void Form1::connectConsole()
{
    connect(&m_console, &AlertConsole::fetchProgress, this, [](qint64 received, qint64) {
        show_status_progress(tr("ログを取得中 %L1 KB").arg(received / 1024));
    });
    connect(&m_console, &AlertConsole::importProgress, this, &Form1::onImportProgress);
    connect(&m_console, &AlertConsole::tableReplaced, this, &Form1::onTableReplaced);
    connect(&m_console, &AlertConsole::readFailed, this, &Form1::onReadFailed);
    connect(&m_console, &AlertConsole::readFinished, this, [this](bool ok) { Q_EMIT readFinished(ok); });
    connect(&m_console, &AlertConsole::tableCleared, this, &Form1::onTableCleared);
    connect(&m_console, &AlertConsole::alertsAppended, this, &Form1::onAlertsAppended);
    connect(&m_console, &AlertConsole::drillDownFinished, this, &Form1::showDrillDown);
}

void Form1::setLogSourceRow(LogSource source)
{
    const bool sql = source == LogSource::Sql;
    if (sql) {
        m_logSel->setText(QStringLiteral("SQLログ取得日 "));
        // The day the operator entered stays (saving the settings comes here
        // too); only an empty field starts at today.
        if (m_logDate->text().isEmpty())
            m_logDate->setText(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    }
    m_logDate->setVisible(sql);
    m_label4->setVisible(!sql);
}

void Form1::showMessage(const QString& title, const QString& text)
{
    if (m_messageSink) {
        m_messageSink(title, text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// --- Own site -----------------------------------------------------------------

void Form1::myip_local()
{
    const SiteLocation& site = m_console.locateOwnSite(m_label3->text());
    if (!site.isEmpty())
        setWindowTitle(windowTitle() + siteCaptionSuffix(site));
}

// --- Realtime sensor link -------------------------------------------------------

RealtimePanel* Form1::realtimePanel()
{
    if (!m_realtime && startupOk()) {
        RealtimePanel::Controls c;
        c.window = this;
        c.button = m_commands->action(QStringLiteral("realtime"));
        c.activityTimer = m_commands->Timer3();
        c.frame1 = m_frame1;
        c.sidmsg = m_sidmsg;
        c.status = m_linkStatus;
        c.label10 = m_label10;
        c.grid = m_grid;
        m_realtime = new RealtimePanel(m_console, c, this);
    }
    return m_realtime;
}

void Form1::realtime_sencer()
{
    if (RealtimePanel* panel = realtimePanel())
        panel->realtime_sencer();
}

// --- Reads ----------------------------------------------------------------------

bool Form1::read_and_plot(ReadTrigger trigger)
{
    if (!startupOk())
        return false;
    if (!m_console.read(m_logDate->text(), colourOf(m_colours.plot), trigger == ReadTrigger::Automatic)) {
        const QString busy = tr("前の読み取りがまだ終わっていないため、読み取りを始めませんでした。\n"
                                "待てないときは「お待ちください」の画面の「中止」を押してください。");
        if (trigger == ReadTrigger::Automatic)
            m_autoReadFailures->report(busy);
        else
            showMessage(tr("ログの読み取り"), busy);
        return false;
    }
    m_trigger = trigger;
    m_readDay = m_console.settings().logSource == LogSource::Sql ? m_logDate->text() : QString();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    show_status(1, tr("ログを読み取り中"));
    show_status_cancel([this] { m_console.cancelRead(); });
    return true;
}

void Form1::onImportProgress(qint64 alertsRead, qint64 bytesDone, qint64 bytesTotal)
{
    const int percent = bytesTotal > 0 ? int(100 * bytesDone / bytesTotal) : 0;
    show_status_progress(tr("%L1 件の警告を読み取り済み（%2%）").arg(alertsRead).arg(percent));
}

void Form1::endPleaseWait()
{
    QApplication::restoreOverrideCursor();
    show_status(0, QStringLiteral("OK"));
}

void Form1::onReadFailed(const QString& error)
{
    endPleaseWait();
    if (m_trigger == ReadTrigger::Automatic)
        m_autoReadFailures->report(error);
    else
        showMessage(tr("ログの読み取り"), error);
}

void Form1::onTableReplaced(const ReadReport& report)
{
    endPleaseWait();
    if (m_console.period().drawsPoints()) {
        // A period (or narrowed minutes) stays on show; the live view is
        // drawn afresh when the operator goes back to it.
        m_readSummary->setText(readSummaryText(report.counts));
        return;
    }
    // The new table is committed: now swap everything drawn from it.
    m_picture1->clear();
    m_picture2->clear();
    m_label4->setText(MainCommands::generalDateTimeText(report.started));
    // A day of the database without a single alert is said in so many words.
    const bool emptyDay = !m_readDay.isEmpty() && report.counts.found == 0;
    m_readSummary->setText(emptyDay
            ? tr("SQLログ取得日 %1 の警告はデータベースにありません（0 件）").arg(m_readDay)
            : readSummaryText(report.counts));
    m_plotter.setUnlocated(m_console.unlocated());
    fillEventList(*m_grid, report.eventCounts);
    // The list holds at most 50,000 locations; say so when more were stored.
    m_sidmsg->setText(report.distinctLocations > PointList::kCapacity
                          ? tr("地図には %L1 地点のうち先頭の %L2 地点を表示しています")
                                .arg(report.distinctLocations)
                                .arg(PointList::kCapacity)
                          : QString());
    m_picture1->canvas().setLineWidth(1);
    m_timer1->start();
    drawChart(m_colours.chart);
    if (!report.notice.isEmpty())
        showMessage(tr("ログの読み取り"), report.notice);
}

void Form1::onTableCleared()
{
    m_picture1->clear();
    m_picture2->clear();
    m_plotter.setUnlocated({});
    m_grid->clear();
    // The last read's summary speaks of rows that are gone now.
    m_readSummary->clear();
}

void Form1::onAlertsAppended()
{
    m_plotter.setUnlocated(m_console.unlocated());
    if (!m_timer1->isActive())
        m_timer1->start();
    m_refresher.request(ViewRefresher::Chart);
}

// --- Drawing --------------------------------------------------------------------

void Form1::drawChart(qint64 colour)
{
    m_chartColourShown = colour;
    m_chartDrawn = true;
    activity_chart::Colours colours;
    colours.gridLine = colourOf(m_colours.gridLine);
    colours.nowLine = colourOf(m_colours.nowLine);
    colours.chart = colourOf(m_colours.chart);
    colours.drillDown = colourOf(m_colours.drillDown);
    PeriodSession& period = m_console.period();
    // While a replay runs the now-line stands at the replay's time.
    const QTime now = period.replaying()
        ? QTime::fromMSecsSinceStartOfDay(period.replay().positionMinute() * 60000)
        : QTime::currentTime();
    activity_chart::drawActivityChart(m_picture2->canvas(), m_console.shownHistogram(), colourOf(colour), now,
                                      colours, m_chartCeiling);
}

void Form1::drill_down()
{
    const QString event = m_grid->textAt(m_grid->row(), 1);
    m_console.period().clearNarrowing();
    m_sidmsg->setText(event);
    m_console.startDrillDown(event, colourOf(m_colours.drillDown));
}

void Form1::showDrillDown(const QString& event, const DrillDownResult& result)
{
    if (!result.ok) {
        showMessage(tr("イベントの絞り込み"), result.error);
        return;
    }
    // The point list holds the first 50,000 locations; say how many more the
    // event has, as after a read.
    if (result.leftOut > 0)
        m_sidmsg->setText(tr("%1\n地図には %L2 地点のうち先頭の %L3 地点を表示しています（%L4 地点は表示していません）")
                              .arg(event)
                              .arg(PointList::kCapacity + result.leftOut)
                              .arg(PointList::kCapacity)
                              .arg(result.leftOut));
    m_picture1->clear();
    m_plotter.setUnlocated({result.locations.unlocatedRows, result.locations.unlocatedAddresses});
    m_picture2->clear();
    drawChart(m_colours.drillDown);
    // The map draws the new points on its next tick, the same way as after a read.
    m_picture1->canvas().setLineWidth(1);
    m_timer1->start();
}

void Form1::redrawChart()
{
    if (!m_chartDrawn)
        return;
    m_picture2->clear();
    drawChart(m_chartColourShown);
}

void Form1::plottingTick()
{
    const SiteLocation& site = m_console.ownSite();
    // A replay's lines fade as the live link's do.
    m_plotter.plotting_tick(m_picture1->canvas(), m_console.shownPoints(), site.latitude, site.longitude,
                            m_console.linkOn() || m_console.period().replaying());
}

void Form1::onRefresh(int views)
{
    // Live batches redraw only the chart here; the realtime panel keeps the
    // event list from the console's tally.
    if (views & ViewRefresher::Chart)
        drawChart(m_colours.chart);
}

// --- History --------------------------------------------------------------------

QString Form1::optionsPath() const { return QDir(m_programDir).filePath(consoleOptionsFileName()); }

ReportCommands* Form1::shownReports()
{
    return m_console.period().isShown() ? m_periodReports : m_liveReports;
}

void Form1::connectHistory()
{
    PeriodSession& period = m_console.period();
    connect(&period, &PeriodSession::periodShown, this, &Form1::onPeriodShown);
    connect(&period, &PeriodSession::liveShown, this, &Form1::onLiveShown);
    connect(&period, &PeriodSession::shownChanged, this, &Form1::onShownChanged);
    m_replayTimer = new QTimer(this);
    m_replayTimer->setObjectName(QStringLiteral("replayTimer"));
    m_replayTimer->setInterval(ReplayPlayer::kTickMs);
    connect(m_replayTimer, &QTimer::timeout, this, &Form1::replayTick);
    connect(&period, &PeriodSession::playingChanged, this, [this](bool playing) {
        if (playing) {
            m_replayTimer->start();
            m_timer1->start();
        } else {
            m_replayTimer->stop();
        }
    });
    m_chartDrag = new ChartDrag(m_picture2);
    connect(m_chartDrag, &ChartDrag::minutesPicked, this, &Form1::onChartMinutes);
    // A click on the chart (no drag) shows the whole again.
    connect(m_picture2, &PictureSurface::clicked, this, [this] { m_console.period().clearNarrowing(); });
}

HistoryWindow* Form1::historyWindow()
{
    if (!m_history)
        m_history = new HistoryWindow(m_console, m_periodReports, m_console.options().historyKeepDays, this);
    return m_history;
}

void Form1::showHistory()
{
    HistoryWindow* window = historyWindow();
    window->setKeepDays(m_console.options().historyKeepDays);
    window->show();
    window->raise();
    window->showWholeRange();
}

OptionsDialog* Form1::showOptions()
{
    const ConsoleOptionsLoad load = loadConsoleOptions(optionsPath());
    auto* dialog = new OptionsDialog(optionsPath(), load.options, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &OptionsDialog::saved, this, [this](const ConsoleOptions& options) {
        if (!m_console.reloadOptions())
            showMessage(tr("履歴と時刻の設定"), tr("読み取りの途中のため、保存した設定は次回の起動から使います。"));
        if (m_history)
            m_history->setKeepDays(options.historyKeepDays);
    });
    dialog->open();
    if (!load.problems.isEmpty())
        showNotice(dialog, load.problems, QMessageBox::Warning);
    return dialog;
}

void Form1::onPeriodShown()
{
    const PeriodView& view = m_console.period().view();
    m_picture1->clear();
    m_picture2->clear();
    m_plotter.setUnlocated(m_console.shownUnlocated());
    fillEventList(*m_grid, m_console.period().eventCounts());
    m_sidmsg->setText(leftOutCaption(view.leftOut));
    m_picture1->canvas().setLineWidth(1);
    m_timer1->start();
    m_chartDrawn = true;
    drawChart(m_colours.chart);
}

void Form1::onLiveShown()
{
    m_picture1->clear();
    m_picture2->clear();
    m_sidmsg->clear();
    m_plotter.setUnlocated(m_console.unlocated());
    std::vector<EventCount> rows;
    if (m_console.linkOn())
        rows = m_console.tally().rows();
    else if (QString error; !queryEventCounts(m_console.eventStore(), &rows, &error))
        showMessage(tr("履歴"), error);
    fillEventList(*m_grid, rows);
    if (m_chartDrawn)
        drawChart(m_colours.chart);
}

void Form1::onShownChanged()
{
    PeriodSession& period = m_console.period();
    if (!period.drawsPoints()) {
        onLiveShown();
        return;
    }
    m_picture1->clear();
    m_picture2->clear();
    m_plotter.setUnlocated(m_console.shownUnlocated());
    fillEventList(*m_grid, period.eventCounts());
    if (!period.isNarrowed())
        m_sidmsg->setText(leftOutCaption(period.view().leftOut));
    if (m_chartDrawn)
        drawChart(m_chartColourShown);
}

void Form1::replayTick()
{
    PeriodSession& period = m_console.period();
    if (!period.replaying())
        return;
    period.tick();
    // The new lines are drawn at once, in the colours of the flash on show;
    // the plotting tick alone turns the flash over.
    const SiteLocation& site = m_console.ownSite();
    m_plotter.setUnlocated(m_console.shownUnlocated());
    m_plotter.setFlashToggle(-m_plotter.flashToggle());
    m_plotter.plotting_tick(m_picture1->canvas(), m_console.shownPoints(), site.latitude, site.longitude, true);
    m_picture2->clear();
    drawChart(m_chartColourShown);
}

void Form1::onChartMinutes(int fromMinute, int toMinute)
{
    QString error;
    if (!m_console.period().narrowToMinutes(m_console.shownStore(), fromMinute, toMinute,
                                            colourOf(m_colours.drillDown), &error)) {
        showMessage(tr("時間帯の絞り込み"), error);
        return;
    }
    m_sidmsg->setText(tr("%1:%2 ～ %3:%4 の警告 %L5 件")
                          .arg(fromMinute / 60, 2, 10, QLatin1Char('0'))
                          .arg(fromMinute % 60, 2, 10, QLatin1Char('0'))
                          .arg(toMinute / 60, 2, 10, QLatin1Char('0'))
                          .arg(toMinute % 60, 2, 10, QLatin1Char('0'))
                          .arg(m_console.period().narrowedAlerts()));
    m_timer1->start();
}
