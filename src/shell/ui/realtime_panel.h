#pragma once

// RealtimePanel: the main window's side of the realtime sensor link. It
// switches the link on and off (realtime_sencer, the toolbar button
// "Snort Realtimeセンサー") and shows what the link reports: each alert as a
// line of the live log (Label10) and a point on the map, the chart and the
// event list refreshed a few times a second at most, the activity bar
// (Frame1, moved by Timer3) while the link is on, and in sidmsg whether
// every sender is accepted or how many datagrams were refused.
//
// Both switches first empty the event table, the map, the chart, the point
// list and the event list. A port that cannot be bound is told in a box and
// the link stays off; the toolbar button is checked exactly while it is on.
// While a read runs the link is not switched on, and while the link runs the
// reads (button, icon, automatic) are declined and counted in sidmsg: a read
// rebuilds the whole table on a worker that holds it meanwhile.

#include "ingest/realtime_link.h"
#include "view/event_tally.h"
#include "view/live_log.h"
#include "view/view_refresher.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class Form1;
class QAction;

class RealtimePanel : public QObject {
    Q_OBJECT
public:
    explicit RealtimePanel(Form1& window);

    // Switches the link on when it is off, off when it is on.
    void realtime_sencer();
    bool running() const;

    // The UDP port to bind (RealtimeLink::kPort unless a test changes it).
    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }

    RealtimeLink& link() { return m_link; }
    const LiveLog& liveLog() const { return m_log; }
    // The link's state for sidmsg, after "Snortリアルタイムセンサーstarting...".
    QString linkStatusText() const;

    // Where the panel's messages go (default: a box over the main window).
    using MessageSink = std::function<void(const QString& text)>;
    void setMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }

private:
    void switchOn();
    void switchOff();
    void clearEverything();
    void setShownState(bool on);
    void onAlertsStored(const std::vector<RealtimeAlert>& alerts);
    void showLinkStatus();
    void refreshEventList();
    void tell(const QString& text);
    QAction* toolbarButton() const;

    Form1& m_window;
    RealtimeLink m_link;
    LiveLog m_log;
    // The event list while the link runs: the link is then the table's only
    // writer, so the tally of what it stored is the list the table gives.
    EventTally m_tally;
    // Sources the geo data had no place for: counted for the map's caption
    // instead of drawn at 0°N 0°E.
    qint64 m_unlocatedAlerts = 0;
    QSet<QString> m_unlocatedAddresses;
    ViewRefresher m_listRefresher;
    quint16 m_port = RealtimeLink::kPort;
    qint64 m_readsDeclined = 0; // reads asked for while the link ran
    QTimer m_statusTimer; // sidmsg follows the refused and dropped counts
    MessageSink m_messageSink;
};
