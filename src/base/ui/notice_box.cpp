#include "base/ui/notice_box.h"

QMessageBox* showNotice(QWidget* parent, const QString& text, QMessageBox::Icon icon)
{
    auto* box = new QMessageBox(icon, QStringLiteral("Orvanta"), text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("notice"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}
