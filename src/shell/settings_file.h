#pragma once

// The settings file orvanta.ini: 19 lines without keys, the meaning of a line
// being its position, in CP932 with CR LF line ends.
//
//   1      own host address                 whole line
//   2      log location                     input field
//   3      read interval (minutes)          input field, a whole number
//   4      sensor address                   whole line
//   5      skip version check, " 0 "/" 1 "  input field, a whole number
//   6-10   server slots 0-4                 three quoted fields: name,address,key
//   11     text source selected            True / False
//   12     SQL source selected              True / False
//   13-19  SQL fields 0-6                   one quoted field each
//
// An input field is read this way:
// leading blanks skipped; a field opening with a double quote runs to the next
// double quote; otherwise it runs to the next comma or line end, trailing
// blanks dropped. A field ending at a comma is followed by the next field of
// the same line. Quoted fields are written without escaping, so a value holding a
// double quote (or a comma in line 2) cannot be stored: settingsFileProblem()
// names such values before anything is written.

#include "base/settings.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct SettingsLoad {
    // True when every line read well.
    bool ok = false;
    // The settings read. A line that does not read (a line 3 or 5 that is not
    // a whole number, a server row with fewer than three fields, a line the
    // file does not reach) leaves the design value of what it holds (empty
    // texts, interval 0, version check on, SQL defaults); every other line is
    // read as it stands. A missing or unreadable file gives the design values.
    Settings settings;
    // For the user: why the file could not be read, or the line numbers that
    // did not read and what was wrong with each; empty when ok.
    QString error;
};

// Reads orvanta.ini at path, each line by its position (a line's fields never
// spill into the next line). When neither line 11 nor line 12 reads True, the
// log source of current is kept.
SettingsLoad loadSettings(const QString& path, LogSource current = LogSource::Text);

// The bytes of orvanta.ini for s (CP932, CR LF). Line 3 holds
// s.readIntervalText as typed. Nothing when a text has no CP932 form; call
// settingsFileProblem() first to know why.
std::optional<QByteArray> settingsFileBytes(const Settings& s);

// Writes s to path, replacing the file only once the whole file is written,
// readable and writable by its owner only (it holds the SQL password).
// Refuses (false, error) values settingsFileProblem() objects to, and reports
// any file error; the previous file then stays as it was.
bool writeSettings(const QString& path, const Settings& s, QString* error);

// Empty when every value survives the file layout; otherwise a message for the
// user naming the first value that would read back as something else or shift
// the values after it: a double quote in a quoted field, a comma in the log
// location (or a double quote opening it), a line break anywhere, a character
// without CP932 form, or a read interval that is not a whole number of
// minutes (0 or more). Blanks around the log location and the interval are
// dropped on reading, which changes nothing that matters, and are allowed.
QString settingsFileProblem(const Settings& s);

// The whole number of minutes in an interval text (blanks around it allowed),
// or nothing.
std::optional<int> parseReadInterval(const QString& text);
