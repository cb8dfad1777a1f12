#pragma once

// The whois web page of an address: ARIN's web search of the registries'
// RDAP data, which takes an IPv4 or an IPv6 address and follows the referral
// to whichever regional registry holds it (ARIN, RIPE NCC, APNIC, LACNIC,
// AFRINIC), showing the answer as a readable page.
//
//   whoisUrl("192.0.2.1")   -> https://search.arin.net/rdap/?query=192.0.2.1
//   whoisUrl("2001:db8::1") -> https://search.arin.net/rdap/?query=2001:db8::1
//
// Pure text work, any thread; it never fails (an empty address gives the
// search page with an empty query).

#include <QString>
#include <QUrl>

namespace whois_page {

// The service's scheme and host; every page opens on this one host.
inline constexpr char kServiceBase[] = "https://search.arin.net";
// The search page and its query key.
inline constexpr char kSearchPath[] = "/rdap/";
inline constexpr char kQueryKey[] = "query";

// The search page with the address, blanks around it dropped, as the value of
// the query key. Everything but the letters, digits, "-._~" and the ":" of an
// IPv6 address is percent-encoded, so no text in the address ("&", "#", "=",
// blanks inside) can change the page or add a query key.
QUrl whoisUrl(const QString& address);

} // namespace whois_page
