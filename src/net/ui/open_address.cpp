#include "net/ui/open_address.h"

#include "base/ui/notice_box.h"

#include <QDesktopServices>

QString cannotOpenAddressText(const QString& address)
{
    return QStringLiteral("次のアドレスを開けませんでした。ブラウザーなどで開いてください。\n%1")
        .arg(address);
}

bool openAddressOrSay(QWidget* parent, const QUrl& url, const QString& shownAddress)
{
    if (url.isValid() && !url.isEmpty() && QDesktopServices::openUrl(url))
        return true;
    QString shown = shownAddress;
    if (shown.isEmpty())
        shown = url.isLocalFile() ? url.toLocalFile() : url.toString();
    QMessageBox* box = showNotice(parent, cannotOpenAddressText(shown), QMessageBox::Warning);
    box->setObjectName(QStringLiteral("cannotOpenAddress"));
    // The operator copies the address from the box to open it by hand.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return false;
}
