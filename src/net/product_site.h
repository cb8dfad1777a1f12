#pragma once

// The product's own statement of its version, and its web site: the version
// file and the home page both live on one host.

#include <QString>
#include <QUrl>

namespace product_site {

// The running version, "1.40"; the About box shows it and the version check
// compares the newest release with it.
QString version();

// Scheme and host (and port) of the product web site, "http://orvanta.example"
// unless changed; tests point it at a loopback server.
QString siteBase();
void setSiteBase(const QString& base);

// siteBase() + "/orvanta/version.txt": the number of the newest release.
QUrl versionFileUrl();
// siteBase() + "/orvanta/": the home page.
QUrl homePageUrl();

} // namespace product_site
