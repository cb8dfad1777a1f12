#pragma once

// The whois web page of an address: one fixed whois service, the query page
// /whois/cgi/whois.html with the address in the query key q.

#include <QString>
#include <QUrl>

namespace whois_page {

// The whois service's scheme and host; every page opens on this one host.
inline constexpr char kServiceBase[] = "http://whois.orvanta.example";

// kServiceBase + "/whois/cgi/whois.html?q=" + the address percent-encoded,
// so no text in the address (":" of an IPv6 address, "&", "#", blanks) can
// change the page or add a query key. An empty address gives the query page
// with an empty query.
QUrl whoisUrl(const QString& address);

} // namespace whois_page
