#pragma once

#include <QStringView>
#include <QtGlobal>

namespace geo {

// Reads dotted IPv4 text into one 32-bit number, the first octet in the top
// byte. The text must hold exactly four parts separated by dots; each part is
// one or more decimal digits, optionally surrounded by blanks or tabs. A part
// above 255 contributes its low 8 bits only (300 acts as 44).
// Returns false, leaving *ipnum untouched, for anything else: empty text,
// fewer or more than four parts, an empty part, a sign, a letter.
bool parseIpv4(QStringView text, quint32* ipnum);

} // namespace geo
