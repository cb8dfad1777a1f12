#include "view/ui/report_window.h"

#include "base/ui/notice_box.h"
#include "net/ui/open_address.h"
#include "net/whois_page.h"
#include "view/report_query.h"
#include "view/report_table.h"
#include "view/ui/grid_surface.h"
#include "view/ui/picture_surface.h"
#include "view/ui/report_grid.h"
#include "view/ui/report_icons.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr int kTwips = 15; // twips per logical pixel
// The grid shows at least a handful of rows however small the window gets.
constexpr int kGridMinimumHeight = 160;

QRect twips(int left, int top, int width, int height)
{
    return QRect(left / kTwips, top / kTwips, width / kTwips, height / kTwips);
}

// The picture that hides the window: a plain button-like face.
QImage closeFace(const QSize& size, const QFont& font)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(236, 236, 236));
    QPainter painter(&image);
    painter.setPen(QColor(150, 150, 150));
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("閉じる"));
    return image;
}

QMargins frameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

// Hides a box on a click anywhere outside it, on Esc and when the
// application loses the focus, the way a context box goes away. It watches the
// whole application only while the box is shown.
class BoxDismissal final : public QObject {
public:
    explicit BoxDismissal(QWidget* box)
        : QObject(box)
        , m_box(box)
    {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_box) {
            watchApplication(event->type());
            return false;
        }
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (watched->isWidgetType() && !isInBox(static_cast<QWidget*>(watched)))
                m_box->hide();
            return false;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
                return false;
            m_box->hide();
            return true;
        case QEvent::ApplicationDeactivate:
            m_box->hide();
            return false;
        default:
            return false;
        }
    }

private:
    bool isInBox(QWidget* widget) const { return widget == m_box || m_box->isAncestorOf(widget); }

    void watchApplication(QEvent::Type type)
    {
        // From the next event on: the press that showed the box is no click
        // elsewhere.
        if (type == QEvent::Show)
            QTimer::singleShot(0, this, [this] {
                if (m_box->isVisible())
                    qApp->installEventFilter(this);
            });
        else if (type == QEvent::Hide)
            qApp->removeEventFilter(this);
    }

    QWidget* m_box;
};

} // namespace

ipt::ipt(EventStore& store, ReportTable& table, const QString& programDir, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_store(store)
    , m_table(table)
    , m_programDir(programDir)
{
    setObjectName(QStringLiteral("ipt"));
    setWindowTitle(QStringLiteral("レポート"));
    m_openAddress = [](QWidget* owner, const QUrl& url) { openAddressOrSay(owner, url); };
    buildControls();
    // Loading the window shows the report icons; the back icon waits for the
    // first event detail list.
    refresh_report_icons();
    m_picture1[5]->hide();
}

void ipt::buildControls()
{
    resize(11760 / kTwips, 7800 / kTwips);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(120 / kTwips, 0, 120 / kTwips, 120 / kTwips);
    layout->setSpacing(0);

    // The icon row along the top: report icons from the left, the back icon
    // and the close picture to the right.
    auto* iconRow = new QWidget(this);
    iconRow->setFixedHeight(720 / kTwips);
    layout->addWidget(iconRow);
    for (int i = 0; i < 6; ++i) {
        auto* picture = new PictureSurface(iconRow, i);
        picture->setObjectName(QStringLiteral("Picture1_%1").arg(i));
        picture->setCursor(Qt::PointingHandCursor);
        const QRect place = i < 5 ? twips(i * 1560, 240, 1500, 375) : twips(7920 - 120, 240, 1500, 375);
        picture->setGeometry(place);
        connect(picture, &PictureSurface::clicked, this, &ipt::Picture1_Click);
        m_picture1[size_t(i)] = picture;
    }
    QString error;
    if (!m_picture1[5]->loadBackground(QDir(m_programDir).filePath(QStringLiteral("images/back.gif")), &error))
        m_picture1[5]->canvas().setBackgroundImage(closeFace(QSize(100, 25), font()));
    m_picture1[5]->setToolTip(QStringLiteral("レポートに戻る"));

    m_picture2 = new PictureSurface(iconRow);
    m_picture2->setObjectName(QStringLiteral("Picture2"));
    m_picture2->setCursor(Qt::PointingHandCursor);
    m_picture2->setGeometry(twips(9960 - 120, 240, 1575, 375));
    m_picture2->canvas().setBackgroundImage(closeFace(m_picture2->size(), font()));
    connect(m_picture2, &PictureSurface::clicked, this, &ipt::Picture2_Click);
    // Every icon stays whole however small the window is made.
    iconRow->setMinimumWidth(m_picture2->geometry().right() + 1);

    m_grid = new GridSurface(this);
    m_grid->setObjectName(QStringLiteral("MSFlexGrid1"));
    m_grid->setMinimumHeight(kGridMinimumHeight);
    layout->addWidget(m_grid, 1);
    connect(m_grid, &GridSurface::clicked, this, &ipt::MSFlexGrid1_Click);
    connect(m_grid, &GridSurface::mouseDown, this, &ipt::MSFlexGrid1_MouseDown);
    connect(m_grid, &GridSurface::columnResized, this,
            [this](int col, int twips) { keptWidths()[col] = twips; });
    m_grid->table()->viewport()->installEventFilter(this);

    m_list1 = new QListWidget(m_grid);
    m_list1->setObjectName(QStringLiteral("List1"));
    m_list1->resize(1215 / kTwips, 1035 / kTwips);
    m_list1->hide();
    new BoxDismissal(m_list1);
}

void ipt::placeOverParent()
{
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible())
        return;
    // Before its first showing the window knows no frame of its own: it will
    // get one like the parent's.
    const QMargins margins = frameMargins(frameGeometry() == geometry() ? owner : this);
    QRect frame = geometry().marginsAdded(margins);
    frame.moveCenter(owner->frameGeometry().center());
    // Whole on the parent's screen, as far as it fits.
    const QRect screen = owner->screen()->availableGeometry();
    frame.moveLeft(std::max(screen.left(), std::min(frame.left(), screen.right() + 1 - frame.width())));
    frame.moveTop(std::max(screen.top(), std::min(frame.top(), screen.bottom() + 1 - frame.height())));
    move(frame.topLeft());
}

bool ipt::showsDetailList() const { return m_table.reportNumber() >= 6; }

QHash<int, int>& ipt::keptWidths() { return m_keptWidths[showsDetailList() ? 1 : 0]; }

void ipt::applyKeptWidths()
{
    const QHash<int, int>& widths = keptWidths();
    for (auto it = widths.cbegin(); it != widths.cend(); ++it)
        m_grid->setColWidth(it.key(), it.value());
}

bool ipt::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip && watched == m_grid->table()->viewport() && showsDetailList()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        return showWhoisTip(help->pos(), help->globalPos());
    }
    return QWidget::eventFilter(watched, event);
}

bool ipt::showWhoisTip(const QPoint& pos, const QPoint& globalPos)
{
    QWidget* viewport = m_grid->table()->viewport();
    const int row = m_grid->table()->rowAt(pos.y());
    const QString address = row >= 0 ? m_grid->textAt(row + 1, 1).trimmed() : QString();
    if (address.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(globalPos,
                       QStringLiteral("クリックすると whois のページを開きます:\n%1")
                           .arg(whois_page::whoisUrl(address).toString()),
                       viewport);
    return true;
}

void ipt::hideEvent(QHideEvent* event)
{
    // The right-button box does not come back with the window.
    m_list1->hide();
    QWidget::hideEvent(event);
}

int ipt::reportNumber() const { return m_table.reportNumber(); }

void ipt::tell(const QString& text)
{
    if (m_tell)
        m_tell(text);
    else
        showNotice(this, text, QMessageBox::Warning);
}

void ipt::show_the_reports()
{
    if (!isVisible())
        placeOverParent();
    show();
    raise();
    activateWindow();
    m_table.setReportNumber(1);
    fill_report_grid();
}

void ipt::refresh_report_icons()
{
    std::array<PictureSurface*, 5> icons {};
    for (int i = 0; i < 5; ++i)
        icons[size_t(i)] = m_picture1[size_t(i)];
    QString error;
    if (!refreshReportIcons(icons, m_programDir, m_table.reportNumber(), &error) && !m_iconProblemTold) {
        // Once is enough: the icons still work without their pictures.
        m_iconProblemTold = true;
        tell(QStringLiteral("レポートのアイコンを表示できません。(%1)").arg(error));
    }
    for (PictureSurface* icon : icons)
        icon->setVisible(true);
}

void ipt::fill_report_grid()
{
    refresh_report_icons();
    const int number = m_table.reportNumber();
    report_query::ReportRows rows;
    QString error;
    if (!report_query::runReport(m_store, m_table, number, &rows, &error)) {
        tell(QStringLiteral("レポートを表示できません。(%1)").arg(error));
        return;
    }
    fillReportGrid(*m_grid, m_table.report(number), std::move(rows), QDir::currentPath());
    applyKeptWidths();
}

void ipt::MSFlexGrid1_Click()
{
    const int row = m_grid->row();
    if (row < 1) // the header row holds no data
        return;
    if (showsDetailList()) {
        m_openAddress(this, whois_page::whoisUrl(m_grid->textAt(row, 1)));
        return;
    }
    openEventDetail(row);
}

void ipt::openEventDetail(int row)
{
    const int number = m_table.reportNumber();
    const QString key = m_grid->textAt(row, 2);
    std::vector<QStringList> alerts;
    QString error;
    if (!report_query::runEventDetail(m_store, number, key, &alerts, &error)) {
        tell(QStringLiteral("イベントの一覧を表示できません。(%1)").arg(error));
        return;
    }
    for (int i = 0; i < 5; ++i)
        m_picture1[size_t(i)]->hide();
    m_picture1[5]->show();
    fillDetailGrid(*m_grid, std::move(alerts));
    m_savedReportNumber = number;
    m_table.setReportNumber(kDetailListNumber);
    applyKeptWidths();
}

void ipt::MSFlexGrid1_MouseDown(int button, QPoint pos)
{
    if (button != 2)
        return;
    m_list1->move(pos);
    m_list1->show();
    m_list1->raise();
}

void ipt::Picture1_Click(int index)
{
    int number = index + 1;
    if (number == 6)
        number = m_savedReportNumber;
    if (number < ReportTable::kFirstReport || number > ReportTable::kLastReport)
        number = ReportTable::kFirstReport;
    m_table.setReportNumber(number);
    refresh_report_icons();
    fill_report_grid();
}

void ipt::Picture2_Click() { hide(); }
