#include "shell/ui/realtime_panel.h"

#include "geo/geoipcity.h"
#include "net/ui/notice_box.h"
#include "shell/ui/main_commands.h"
#include "shell/ui/main_window.h"
#include "view/ui/event_list_view.h"
#include "view/ui/grid_surface.h"
#include "view/ui/picture_surface.h"

#include <QAction>
#include <QFrame>
#include <QLabel>

namespace {

const QString kStarting = QStringLiteral("Snortリアルタイムセンサーstarting...");
constexpr int kActivityTickMs = 200;
constexpr int kStatusMs = 500;

} // namespace

RealtimePanel::RealtimePanel(Form1& window)
    : QObject(&window)
    , m_window(window)
    , m_link(window.eventStore(), window.geoReader(), window.histogram())
{
    connect(&m_link, &RealtimeLink::alertsStored, this, &RealtimePanel::onAlertsStored);
    m_statusTimer.setInterval(kStatusMs);
    connect(&m_statusTimer, &QTimer::timeout, this, &RealtimePanel::showLinkStatus);
    connect(&m_listRefresher, &ViewRefresher::refresh, this, &RealtimePanel::refreshEventList);
    if (QAction* button = toolbarButton())
        button->setCheckable(true);
    // A read replaces the whole table from a worker that holds it for the
    // read's length; the link would wait on every batch meanwhile. While the
    // link runs, reads are declined: the operator's in a box, the timer's
    // counted in sidmsg.
    if (MainCommands* commands = window.commands()) {
        MainCommands::Hooks& hooks = commands->hooks();
        hooks.readAndPlot = [this, read = std::move(hooks.readAndPlot)] {
            if (!running()) {
                if (read)
                    read();
                return;
            }
            tell(tr("リアルタイムセンサーの受信中はログを読み取れません。"
                    "読み取るには、先に「Snort Realtimeセンサー」で受信を止めてください。"));
        };
        hooks.automaticRead = [this, read = std::move(hooks.automaticRead)] {
            if (!running()) {
                if (read)
                    read();
                return;
            }
            ++m_readsDeclined;
            showLinkStatus();
        };
    }
}

bool RealtimePanel::running() const { return m_link.isOpen(); }

QAction* RealtimePanel::toolbarButton() const
{
    return m_window.commands() ? m_window.commands()->action(QStringLiteral("realtime")) : nullptr;
}

void RealtimePanel::realtime_sencer()
{
    if (!m_window.realtimeRunning() && m_window.isReading()) {
        tell(tr("ログの読み取り中です。読み取りが終わってからリアルタイムセンサーを開始してください。"));
        if (QAction* button = toolbarButton())
            button->setChecked(false);
        return;
    }
    clearEverything();
    if (m_window.realtimeRunning())
        switchOff();
    else
        switchOn();
    if (QAction* button = toolbarButton())
        button->setChecked(m_window.realtimeRunning());
}

void RealtimePanel::clearEverything()
{
    m_window.histogram().clear();
    m_window.Picture1()->clear();
    m_window.Picture2()->clear();
    QString error;
    if (!m_window.eventStore().exec(QStringLiteral("delete from log"), {}, &error))
        tell(tr("イベント表を空にできません。\n(%1)").arg(error));
    m_window.pointList().clear();
    m_unlocatedAlerts = 0;
    m_unlocatedAddresses.clear();
    m_window.mapPlotter().setUnlocated({});
    m_window.MSFlexGrid1()->clear();
    m_tally.clear();
    // The last read's summary speaks of rows that are gone now.
    m_window.readSummary()->clear();
}

void RealtimePanel::setShownState(bool on)
{
    if (MainCommands* commands = m_window.commands()) {
        commands->Timer3()->setInterval(kActivityTickMs);
        if (on)
            commands->Timer3()->start();
        else
            commands->Timer3()->stop();
    }
    m_window.Frame1()->setVisible(on);
    m_window.setRealtimeRunning(on);
    if (on)
        m_statusTimer.start();
    else
        m_statusTimer.stop();
}

void RealtimePanel::switchOn()
{
    setShownState(true);
    QString error;
    if (!m_link.open(m_port, m_window.settings().sensorAddress, &error)) {
        setShownState(false);
        m_window.sidmsg()->clear();
        tell(error);
        return;
    }
    m_readsDeclined = 0;
    showLinkStatus();
}

void RealtimePanel::switchOff()
{
    setShownState(false);
    m_link.close();
    m_window.sidmsg()->clear();
    m_window.sidmsg()->setToolTip(QString());
}

void RealtimePanel::onAlertsStored(const std::vector<RealtimeAlert>& alerts)
{
    PointList& points = m_window.pointList();
    for (const RealtimeAlert& a : alerts) {
        m_log.log_udp(a.alert.sip, a.alert.message);
        if (a.stored)
            m_tally.add(a.alert.message);
        // An empty source stores nothing, so it has no place on the map
        // either; a source without a location is counted, not drawn.
        if (a.alert.sip.isEmpty())
            continue;
        if (hasLocation(a.latitude, a.longitude)) {
            points.append(QStringView(a.latitude), QStringView(a.longitude));
        } else {
            ++m_unlocatedAlerts;
            m_unlocatedAddresses.insert(a.alert.sip);
        }
    }
    m_window.mapPlotter().setUnlocated({m_unlocatedAlerts, qint64(m_unlocatedAddresses.size())});
    m_window.Label10()->setText(m_log.text());
    if (!m_window.Timer1()->isActive())
        m_window.Timer1()->start();
    m_window.refresher().request(ViewRefresher::Chart);
    m_listRefresher.request(ViewRefresher::EventList);
}

void RealtimePanel::refreshEventList()
{
    if (running())
        fillEventList(*m_window.MSFlexGrid1(), m_tally.rows());
}

QString RealtimePanel::linkStatusText() const
{
    QStringList parts;
    if (m_link.acceptsEverySender())
        parts << tr("全送信元を受付");
    else
        parts << tr("センサー以外から %L1 件拒否").arg(m_link.refused());
    const qint64 drops = m_link.kernelDrops();
    if (drops > 0)
        parts << tr("受信漏れ %L1 件").arg(drops);
    if (m_readsDeclined > 0)
        parts << tr("受信中のためログ読み取りを %L1 回見送り").arg(m_readsDeclined);
    if (m_link.storeFailures() > 0)
        parts << tr("保存できず %L1 件 (%2)").arg(m_link.storeFailures()).arg(m_link.lastStoreError());
    return QStringLiteral("（%1）").arg(parts.join(QStringLiteral("、")));
}

void RealtimePanel::showLinkStatus()
{
    if (!m_link.isOpen())
        return;
    const QString status = linkStatusText();
    m_window.sidmsg()->setText(kStarting + status);
    m_window.sidmsg()->setToolTip(status);
}

void RealtimePanel::tell(const QString& text)
{
    if (m_messageSink)
        m_messageSink(text);
    else
        showNotice(&m_window, text, QMessageBox::Warning);
}
