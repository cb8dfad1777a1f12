#pragma once

// The security links menu: thirteen titles and addresses from
// securitysite.txt in the program folder, read once at start-up.
// The file holds pairs of lines (title, then address), CP932, CR LF; lines
// after the 26th are ignored.

#include <QString>
#include <QUrl>

#include <array>

struct SecurityLinks {
    static constexpr int count = 13;
    std::array<QString, count> titles;
    std::array<QString, count> addresses;
};

struct SecurityLinksLoad {
    SecurityLinks links;
    // Number of pairs the file held (title and address both present).
    int pairs = 0;
    // Set when the file is missing or unreadable (links then stay empty); a
    // short file loads the pairs present and is not an error.
    QString error;
};

SecurityLinksLoad loadSecurityLinks(const QString& path);

// What the desktop should open for a link address: a web address as it is; an
// absolute path, or a path relative to the current directory that exists, as
// a file URL; anything else as the web address it looks like. An empty (or
// blank) address gives an invalid URL: nothing to open.
QUrl securityLinkUrl(const QString& address);

// Asks the desktop to open the link address; false when there was nothing to
// open or the desktop refused. Reports nothing itself.
bool openSecurityLink(const QString& address);
