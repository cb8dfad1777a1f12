#pragma once

// ipt, the report window (caption "レポート"): one statistics report at a time
// in its grid, a row of five report icons, the back icon and a picture that
// hides the window.
//
// Two views, told apart by the report table's report number: 1 to 5, a
// report; 10, the event detail list behind one report row. A click on a
// report row lists that row's alerts (newest first, at most 1,000); a click on
// an alert opens the whois page of its source address; the back icon returns
// to the report the list came from, rebuilt from the table. Everything runs
// on the user-interface thread, on the window's event store connection.
// Problems (a failing query, a missing icon picture, an address the desktop
// cannot open) are told in a box, never silently dropped.
//
// The window opens over its parent (the main window), cannot be made so
// small that an icon is cut, and keeps the column widths the operator drags,
// one set for the reports and one for the detail list, for as long as it
// lives. Over the detail list a tooltip shows the whois address a click
// opens. The right-button box goes away on a click anywhere else, on Esc and
// when the window closes.

#include <QHash>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>

class EventStore;
class GridSurface;
class PictureSurface;
class QListWidget;
class ReportTable;

class ipt : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDetailListNumber = 10;

    // programDir: where the icon pictures are (images/); the flag pictures are
    // taken from images/flags under the current directory.
    ipt(EventStore& store, ReportTable& table, const QString& programDir, QWidget* parent = nullptr);

    // Shows the window (non-modal) on report 1.
    void show_the_reports();
    // Fills the grid with the report of the report number (refreshing the icons).
    void fill_report_grid();
    void refresh_report_icons();

    // Handlers, also called by the tests.
    void MSFlexGrid1_Click();
    void MSFlexGrid1_MouseDown(int button, QPoint pos);
    void Picture1_Click(int index);
    void Picture2_Click();

    int reportNumber() const;
    int savedReportNumber() const { return m_savedReportNumber; }

    GridSurface* MSFlexGrid1() const { return m_grid; }
    // 0 to 4 the report icons, 5 the back icon.
    PictureSurface* Picture1(int index) const { return m_picture1.at(size_t(index)); }
    PictureSurface* Picture2() const { return m_picture2; }
    QListWidget* List1() const { return m_list1; }

    // How an address is opened (default: the desktop's browser, or a box
    // naming the address when that fails). Tests replace it.
    using AddressOpener = std::function<void(QWidget* parent, const QUrl& url)>;
    void setAddressOpener(AddressOpener opener) { m_openAddress = std::move(opener); }
    // Where problems are told (default: a box over this window).
    using MessageSink = std::function<void(const QString& text)>;
    void setMessageSink(MessageSink sink) { m_tell = std::move(sink); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    void placeOverParent();
    void openEventDetail(int row);
    void tell(const QString& text);
    bool showsDetailList() const;
    QHash<int, int>& keptWidths();
    void applyKeptWidths();
    bool showWhoisTip(const QPoint& pos, const QPoint& globalPos);

    EventStore& m_store;
    ReportTable& m_table;
    QString m_programDir;
    int m_savedReportNumber = 0;
    bool m_iconProblemTold = false;
    AddressOpener m_openAddress;
    MessageSink m_tell;
    // The operator's column widths (column -> twips): reports, detail list.
    std::array<QHash<int, int>, 2> m_keptWidths;

    GridSurface* m_grid = nullptr;
    std::array<PictureSurface*, 6> m_picture1 {};
    PictureSurface* m_picture2 = nullptr;
    QListWidget* m_list1 = nullptr;
};
