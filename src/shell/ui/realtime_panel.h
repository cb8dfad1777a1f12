#pragma once

// RealtimePanel: the main window's side of the realtime sensor link. It
// switches the console's link on and off (realtime_sencer, the toolbar button
// "Snort Realtimeセンサー") and shows what the link reports: each alert as a
// line of the live log (Label10, erased from the map when the link goes
// off), the event list refreshed a few times a
// second at most, the activity bar (Frame1, moved by Timer3) while the link
// is on, "Snortリアルタイムセンサーstarting..." in sidmsg when it switches on
// (sidmsg is otherwise the clicked event's), and in a status bar label of its
// own the link's figures twice a second: whether every sender is accepted or
// how many were refused, datagrams received, kernel drops, datagrams waiting
// for a running read, store failures and what went past the bounds of the
// event list. The map, the chart and the emptied views follow the console's
// own signals in the window.
//
// Both switches first empty the event table and everything drawn from it. A
// port that cannot be bound is told in a box and the link stays off; so is,
// once the answer comes, a sensor host name that does not resolve (the
// switch returns at once). The toolbar button is checked exactly while the
// link is on. The link may be switched
// on during a read: what arrives meanwhile waits for the read's table.
// Runs on the user-interface thread.

#include "shell/alert_console.h"
#include "view/live_log.h"
#include "view/view_refresher.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class GridSurface;
class QAction;
class QLabel;
class QTimer;
class QWidget;

class RealtimePanel : public QObject {
    Q_OBJECT
public:
    // The controls the panel shows the link in (any may be null but window).
    struct Controls {
        QWidget* window = nullptr; // boxes are shown over it
        QAction* button = nullptr; // the toolbar's switch
        QTimer* activityTimer = nullptr; // Timer3, moving the activity bar
        QWidget* frame1 = nullptr; // the activity bar
        QLabel* sidmsg = nullptr; // above the map: "starting..." when switched on
        QLabel* status = nullptr; // in the status bar: the link's figures, shown while it is on
        QLabel* label10 = nullptr; // the live log
        GridSurface* grid = nullptr; // the event list
    };

    RealtimePanel(AlertConsole& console, const Controls& controls, QObject* parent = nullptr);

    // Switches the link on when it is off, off when it is on.
    void realtime_sencer();
    bool running() const { return m_console.linkOn(); }

    const LiveLog& liveLog() const { return m_log; }
    // The link's figures for the status bar label.
    static QString linkStatusText(const LinkCounts& counts);

    // Where the panel's messages go (default: a box over the main window).
    using MessageSink = std::function<void(const QString& text)>;
    void setMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }

private:
    void onLinkSwitched(bool on);
    void onAlertsAppended(const std::vector<RealtimeAlert>& alerts);
    void showLinkStatus(const LinkCounts& counts);
    void refreshEventList();
    void tell(const QString& text);

    AlertConsole& m_console;
    Controls m_controls;
    LiveLog m_log;
    ViewRefresher m_listRefresher;
    MessageSink m_messageSink;
};
