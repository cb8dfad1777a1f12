#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace geo {

// Most names country.txt may hold.
constexpr int kMaxCountryNames = 400;

// Splits the text of a country list into its items: items are separated by
// commas or line ends (CR LF, LF or CR). An item that starts with a double
// quote runs to the next double quote and may hold commas and line ends; what
// follows the closing quote up to the next separator is dropped. Unquoted
// items lose surrounding blanks and tabs. Lines that are empty or blank hold
// no item.
QStringList splitCountryList(QStringView text);

// Reads the country name table from folder/country.txt (Shift-JIS, as cp932).
// The result has an empty slot 0 followed by the items in file order.
// Returns false with *error naming the file when it is missing or unreadable
// or holds more than kMaxCountryNames items; *names is then untouched.
bool readCountryList(const QString& folder, QStringList* names, QString* error);

} // namespace geo
