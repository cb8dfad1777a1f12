#include "net/ui/frm_about.h"

#include "net/product_site.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {

// The window is laid out in twips, 15 to a pixel.
QRect twips(int left, int top, int width, int height)
{
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& where)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(where);
    return l;
}

QFont gothic(int points, bool bold)
{
    QFont f;
    f.setFamilies(
        { QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP") });
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

} // namespace

frmAbout::frmAbout(const QString& iconPath, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(twips(0, 0, 5730, 3555).size());

    auto* icon = label(this, "picIcon", QString(), twips(240, 240, 480, 480));
    icon->setPixmap(QPixmap(iconPath));

    auto* title = label(this, "lblTitle", QStringLiteral("Orvanta report+"), twips(1080, 240, 4485, 720));
    title->setFont(gothic(12, true));

    m_version = label(this, "lblVersion", product_site::version(), twips(2520, 840, 1125, 705));
    QFont heavy;
    heavy.setFamilies({ QStringLiteral("Arial Black"), QStringLiteral("DejaVu Sans") });
    heavy.setPointSize(20);
    heavy.setWeight(QFont::Black);
    m_version->setFont(heavy);

    label(this, "lblDescription", QStringLiteral("更新　"), twips(1050, 1560, 1200, 255));
    label(this, "Label2", QStringLiteral("Mysqlサーバからログを取得する"), twips(1680, 2040, 3495, 255));

    // The geolocation data's licence asks for this attribution wherever the
    // product names itself.
    auto* dataCredit = label(this, "lblDataCredit",
        QStringLiteral("This product includes GeoLite2 Data created by MaxMind, available from "
                       "https://www.maxmind.com (CC BY-SA 4.0)."),
        twips(360, 2310, 5250, 420));
    dataCredit->setWordWrap(true);
    QFont tiny = dataCredit->font();
    tiny.setPointSize(7);
    dataCredit->setFont(tiny);

    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("Line1"));
    rule->setGeometry(twips(120, 2760, 5490, 15));
    rule->setStyleSheet(QStringLiteral("background-color: rgb(128,128,128);"));

    auto* credit = label(this, "lblDisclaimer", QStringLiteral("Orvanta 開発チーム  info@orvanta.example"),
        twips(360, 3120, 3735, 345));
    QFont small = credit->font();
    small.setPointSize(8);
    credit->setFont(small);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    m_ok->setGeometry(twips(4320, 3120, 1380, 345));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

void frmAbout::done(int result)
{
    // OK, Enter and Esc all end here: close and release the window.
    QDialog::done(result);
    close();
}
