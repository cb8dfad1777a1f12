#pragma once

// A message box that does not hold up the caller: shown window-modal over
// parent (or on its own without one), deleted when closed. Its text is shown
// as plain text, since it may carry outside text (file contents, addresses).

#include <QMessageBox>
#include <QString>

// Shows text with an OK button; returns the box (already open).
QMessageBox* showNotice(QWidget* parent, const QString& text, QMessageBox::Icon icon = QMessageBox::NoIcon);
