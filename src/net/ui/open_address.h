#pragma once

// Opening a web page or file with the desktop's program for it. When nothing
// can open it (no browser, no handler for the scheme, an invalid address) the
// operator is told in a box that names the address, so it can be copied and
// opened by hand.

#include <QString>
#include <QUrl>

class QWidget;

// Asks the desktop to open url; on failure shows a box over parent naming
// shownAddress (or url itself when shownAddress is empty). Returns whether the
// desktop took it.
bool openAddressOrSay(QWidget* parent, const QUrl& url, const QString& shownAddress = {});

// The text of that box, for the address as the operator should read it.
QString cannotOpenAddressText(const QString& address);
