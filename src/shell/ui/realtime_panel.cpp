#include "shell/ui/realtime_panel.h"

#include "base/ui/notice_box.h"
#include "ingest/import_cycle_summary.h"
#include "ingest/realtime_link.h"
#include "view/ui/event_list_view.h"
#include "view/ui/grid_surface.h"

#include <QAction>
#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace {

const QString kStarting = QStringLiteral("Snortリアルタイムセンサーstarting...");
constexpr int kActivityTickMs = 200;

} // namespace

RealtimePanel::RealtimePanel(AlertConsole& console, const Controls& controls, QObject* parent)
    : QObject(parent)
    , m_console(console)
    , m_controls(controls)
{
    connect(&m_console, &AlertConsole::linkSwitched, this, &RealtimePanel::onLinkSwitched);
    connect(&m_console, &AlertConsole::alertsAppended, this, &RealtimePanel::onAlertsAppended);
    connect(&m_console, &AlertConsole::linkCountsChanged, this, &RealtimePanel::showLinkStatus);
    connect(&m_console, &AlertConsole::problem, this, &RealtimePanel::tell);
    connect(&m_listRefresher, &ViewRefresher::refresh, this, &RealtimePanel::refreshEventList);
    if (m_controls.button)
        m_controls.button->setCheckable(true);
}

void RealtimePanel::realtime_sencer()
{
    QString error;
    if (!m_console.switchLink(!running(), &error))
        tell(error);
}

void RealtimePanel::onLinkSwitched(bool on)
{
    if (m_controls.button)
        m_controls.button->setChecked(on);
    if (QTimer* timer = m_controls.activityTimer) {
        timer->setInterval(kActivityTickMs);
        if (on)
            timer->start();
        else
            timer->stop();
    }
    if (m_controls.frame1)
        m_controls.frame1->setVisible(on);
    if (m_controls.sidmsg)
        m_controls.sidmsg->setText(on ? kStarting : QString());
    if (m_controls.status) {
        m_controls.status->setVisible(on);
        if (on)
            showLinkStatus(m_console.linkCounts());
        else
            m_controls.status->clear();
    }
    if (on)
        return;
    // The live log's lines leave the map with the link (the log itself
    // keeps them for the next alert).
    if (m_controls.label10)
        m_controls.label10->clear();
}

void RealtimePanel::onAlertsAppended(const std::vector<RealtimeAlert>& alerts)
{
    for (const RealtimeAlert& a : alerts)
        m_log.log_udp(a.alert.sip, a.alert.message);
    if (m_controls.label10)
        m_controls.label10->setText(m_log.text());
    m_listRefresher.request(ViewRefresher::EventList);
}

void RealtimePanel::refreshEventList()
{
    // While the link runs it is the table's only writer after the last read,
    // so the console's tally is the list the table would give.
    // A shown period or narrowed minutes keep their own list.
    if (running() && m_controls.grid && !m_console.period().drawsPoints())
        fillEventList(*m_controls.grid, m_console.tally().rows());
}

QString RealtimePanel::linkStatusText(const LinkCounts& counts)
{
    QStringList parts;
    if (counts.resolving)
        parts << tr("センサー %1 のアドレスを問い合わせ中").arg(counts.sensorAddress);
    else if (counts.acceptsEverySender)
        parts << tr("全送信元を受付");
    else
        parts << tr("センサー以外から %L1 件拒否").arg(counts.refused);
    parts << tr("受信 %L1 件").arg(counts.received);
    if (!counts.perSensor.isEmpty())
        parts << perSensorText(counts.perSensor);
    if (counts.kernelDrops >= 0)
        parts << tr("受信漏れ %L1 件").arg(counts.kernelDrops);
    // Drops with a buffer the system cut short: the operator can raise the cap.
    if (counts.kernelDrops > 0 && counts.receiveBufferBytes > 0
        && counts.receiveBufferBytes < RealtimeLink::kReceiveBufferBytes)
        parts << tr("受信バッファが OS の上限 net.core.rmem_max により %L1 KB に制限されています")
                     .arg(counts.receiveBufferBytes / 1024);
    if (counts.held > 0)
        parts << (counts.holding ? tr("ログ読み取り中のため %L1 件が保存待ち").arg(counts.held)
                                 : tr("保存が追いつかず %L1 件が保存待ち").arg(counts.held));
    if (counts.heldDropped > 0)
        parts << tr("保存待ちが満杯で %L1 件を破棄").arg(counts.heldDropped);
    if (counts.storeFailures > 0)
        parts << tr("保存できず %L1 件（%2）").arg(counts.storeFailures).arg(counts.lastStoreError);
    if (counts.leftOutOfList > 0)
        parts << tr("イベント一覧に載らない警告 %L1 件").arg(counts.leftOutOfList);
    if (counts.unlocatedFull)
        parts << tr("位置不明のアドレスは %L1 件まで数えます").arg(UnlocatedSources::kMaxAddresses);
    return tr("リアルタイム: %1").arg(parts.join(QStringLiteral("、")));
}

void RealtimePanel::showLinkStatus(const LinkCounts& counts)
{
    if (counts.on && m_controls.status)
        m_controls.status->setText(linkStatusText(counts));
}

void RealtimePanel::tell(const QString& text)
{
    if (m_messageSink)
        m_messageSink(text);
    else
        showNotice(m_controls.window, text, QMessageBox::Warning);
}
